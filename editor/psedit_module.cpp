// PSEdit: the editor's operators for PostScript. The editor has no commands of its own; key
// bindings, menus and editing commands are procedures of the start-up files that work on the
// current buffer and view through these operators. This file holds the module's one table, its
// start and its dispatch; the operators live in the psedit_*.cpp files by concern.
#include "editor/psedit_internal.h"

#include <cstring>
#include <memory>

namespace {

using namespace psedit;

// Codes without an operator.
PSNameId Unregistered(int, ps::OperatorCall &) {
    return PSErr.unregistered;
}

static_assert(kPSEditOperatorCount == 119);
PS_OPERATOR_TABLES(PSEDIT_OPERATORS, kPSEditOperators, kPSEditHandlers);

// The six integer parameters, registered once for the process.
void RegisterParameters() {
    struct Parameter {
        const char *name;
        int32_t *variable;
    };
    const Parameter parameters[] = {
        {"BackupCopies", &BackupCopies},
        {"SpellTarget", &SpellTarget},
        {"SpellHighlighting", &SpellHighlighting},
        {"SpellMinWordLen", &SpellMinWordLen},
        {"SpellHandleAbbrevs", &SpellHandleAbbrevs},
        {"SpellComments", &SpellComments},
    };
    for (const Parameter &p : parameters)
        if (OptParam_Find(PS_nameid(p.name, kPSNameKeep)) == OptParamCount)
            PS_registeroptint(p.name, p.variable);
}

int PSEdit_Init() {
    EditorState::Module &m = Editor.module;
    std::destroy_at(&m);
    std::construct_at(&m);
    m.viewport_type = PS_nameid("viewporttype", kPSNameKeep);
    m.buffer_type = PS_nameid("buffertype", kPSNameKeep);
    std::memset(EditCategory, kCatOther, sizeof EditCategory);
    for (int c = 'A'; c <= 'Z'; ++c)
        EditCategory[c] = EditCategory[c + 'a' - 'A'] = kCatLetter;
    EditCategory[int(' ')] = EditCategory[int('\t')] = kCatSpace;
    EditCategory[int('\\')] = kCatEscape;
    EditCategory[int('%')] = kCatComment;
    for (int c = 0; c < 256; ++c)
        PasteMapping[c] = CopyMapping[c] = uint16_t(c);
    PasteMapping[256] = CopyMapping[256] = 0;
    for (int c = 0; c < 65536; ++c)
        EditUpperCase[c] = EditLowerCase[c] = uint16_t(c);
    RegisterParameters();
    return 0;
}

PSNameId PSEdit_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kPSEditHandlers, code, node, op);
}

// The tables PostScript gave live in VM: what a restore releases is forgotten.
void PSEdit_Restore(int level) {
    EditorState::Module &m = Editor.module;
    for (PSObject *object : {&m.highlight_list, &m.spell_dictionary, &m.syntax_dictionary,
                             &m.accents_dictionary, &m.shortcuts, &m.correction_procedure})
        if (PS_isnewer(object, level)) *object = PS_makeobject(kNullType);
}

} // namespace

PSOperatorModule PSEdit_Module() {
    return {kPSEditOperators, PSEdit_Init, PSEdit_Dispatch, nullptr, PSEdit_Restore, "PSEdit"};
}
