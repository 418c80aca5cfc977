// Dialog templates and icon specs as the GUI operators get them: the input becomes a
// PostScript string in VM, whose bytes and length go to the template reader (the header and
// every item it claims), to the plan of a template dialog's controls and to the icon spec
// parser. A read past the string is a crash under
// AddressSanitizer: the string is copied into a block of exactly its length first.
#include "fuzz_interpreter.h"
#include "shell/dialog_template.h"
#include "shell/icon_spec.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, "fuzz-dialog-template", &folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > size_t(kPSMaxLength) || !fuzz::Interpreter(64)) return 0;
    PSObject string = PS_newstring(int32_t(size));
    if (PS_type(string) != kStringType) return 0;
    if (size) memcpy(string.value.string, data, size);
    std::unique_ptr<unsigned char[]> exact(new unsigned char[string.length]);
    memcpy(exact.get(), string.value.string, string.length);
    DialogTemplateHeader header;
    size_t at = 0;
    if (ReadDialogTemplateHeader(exact.get(), string.length, &header, &at)) {
        ControlPlanState state;
        for (int i = 0; i < header.itemCount; ++i) {
            DialogTemplateItem item;
            size_t next = 0;
            if (!ReadDialogTemplateItem(exact.get(), string.length, header.extended, at, &item,
                                        &next))
                break;
            if (next <= at || next > string.length) __builtin_trap();
            at = next;
            ControlPlan plan = PlanControl(item, &state);
            if (plan.kind == ControlKind::kTooltip && (plan.target <= 0 || plan.target == plan.id))
                __builtin_trap();
            if (plan.kind == ControlKind::kPage && !state.notebook) __builtin_trap();
        }
    }
    for (const IconElement &e :
         ParseIconSpec(reinterpret_cast<const char *>(exact.get()), string.length))
        if (e.text.size() > kIconSpecMax || e.radius < 0 || e.radius > kIconBlurMax)
            __builtin_trap();
    return 0;
}
