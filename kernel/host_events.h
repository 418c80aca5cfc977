// What a windowed host shares between its windows and the interpreter: the hook through which
// windows send engine events, the frame's status fields, the lockouts that refuse events, the
// parameter of unbound keys and the GUI module's text mappings of controls.
#pragma once

#include <cstdint>

struct EditView;

// Engine events: the shell's dispatcher installs its ScrEvent; kind 2 events pass their strings
// in a1 and a2. Until then an event is only logged and key codes stay as the toolkit gives them.
struct EngineEventHooks {
    int32_t (*send)(EditView *view, const char *name, int32_t spec, intptr_t a1, intptr_t a2,
                    int32_t a3, int32_t a4);
    int32_t (*translateKey)(int32_t key); // the engine key code of a toolkit key code
};
extern EngineEventHooks EngineEventHook;

// A status field (301 caret, 303 buffer state, 305 link text, 306 page indicator, 307 pointer
// position) of control bar 1000; empty for another bar. The frame installs the hooks; without a
// frame the fields are kept as texts (a host may read them).
void SetControlText(int bar, int control, const char *text);
const char *GetControlText(int bar, int control);
struct StatusFieldHooks {
    void (*set)(int control, const char *text);
    const char *(*get)(int control); // the field's text, valid until the next call
};
void SetStatusFieldHooks(const StatusFieldHooks &hooks);

// Above 0 while events are refused: the start-up file runs, or a document's OpenDoc.
extern int32_t PaintNesting;
extern int32_t PrintingFlag; // 1 while an export job runs

// The GUI module's text mapping of controls: 256 UTF-16 values, the mode word and a spare.
// Table B maps bytes into controls and the lexer's words (the identity at start).
struct ControlTextMappingTable {
    uint16_t map[258];
};
extern ControlTextMappingTable ControlTextMappingA, ControlTextMappingB;
// The packed key of a key the "KeyDown" procedure did not bind (the integer parameter).
extern int32_t UndefinedKey;
// Registers UndefinedKey and fills both mappings with the identity.
void GUI_Parameters_Init();
