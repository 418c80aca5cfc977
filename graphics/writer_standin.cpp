// Stand-in for the PDF, SVG and PostScript writer: no document is ever being written, so
// object numbers are 0 and SVG marks and frames write nothing. Goes when the writer lands.
#include "graphics/graphics_internal.h"

void Outline_Init() {}

int32_t PDFWrite_PageObject(int32_t) {
    return 0;
}

int32_t PDFWrite_SaveObject(const PSObject *) {
    return 0;
}

void PDFWrite_RegisterAnnotation(int32_t, int32_t) {}

PSNameId SVGWrite_Mark(PSNameId, const PSObject *, int32_t, int, const PSExecNode *) {
    return 0;
}

void SVGWrite_StartFrames() {}
void SVGWrite_NextFrame() {}
void SVGWrite_EndFrames() {}

void SVGWrite_FrameParams(PSNameId, const PSObject *) {}
