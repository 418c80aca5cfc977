// Colour-space parsing for the shading dictionaries until the colour-space part of the engine
// comes: the device spaces, as a name or a one-name array.
#include "graphics/graphics_internal.h"

#include <cstring>

PSNameId Parse_ColorSpace(const PSObject *object, ColorSpace *space, int level) {
    if (level != 0) return PSErr.unregistered;
    const PSObject *name = object;
    if (PS_type(*object) == kArrayType) {
        if (object->length == 0) return PSErr.rangecheck;
        name = &object->value.array[0];
    }
    if (PS_type(*name) != kNameType) {
        LogMessage("Parse_ColorSpace ERROR: ", "unsupported type of color space");
        return PSErr.typecheck;
    }
    static const char *const kDevice[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    const char *text = PS_nametext(name->value.name);
    for (int i = 0; i < 3; ++i) {
        if (strcmp(text, kDevice[i]) == 0) {
            ColorSpace_SetDevice(space, kFamilyDeviceGray + i);
            space->Object = *object;
            return 0;
        }
    }
    return PSErr.unregistered;
}
