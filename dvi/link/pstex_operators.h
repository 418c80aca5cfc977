// The operators of the typesetting module PSTeX in code order, with the rows of its two builds:
// T(code, name, handler, access) rows drive the TeX engine and exist only in the build with the
// typesetting link (Velora's); W(...) rows are the window operators every editor keeps, and
// E(X, code, name, handler, remnant handler, access) rows run another handler in the remnant
// build of a program without page views (Carvex's), whose codes close up over the T rows. The
// remnant build names only the editor's handlers (editor/tex_window.h), so it links none of
// the typesetting link.
#pragma once

#include "editor/tex_window.h"

#define PSTEX_OPERATORS(T, W, E)                                                                   \
    T(kProcessor, "tex.processor", Processor, Host)                                                \
    T(kStart, "tex.start", Start, Host)                                                            \
    T(kRestart, "tex.restart", Restart, Host)                                                      \
    T(kContinue, "tex.continue", Continue, Host)                                                   \
    T(kSetupTcx, "tex.setuptcx", SetupTcx, Host)                                                   \
    T(kTouch, "tex.touch", Touch, Host)                                                            \
    T(kErrorSource, "texerrorsource", ErrorSource, Host)                                           \
    E(W, kShowSourceWindow, "showsourcewindow", TeXWindow_Check, TeXWindow_Show, Host)             \
    T(kCheckCS, "checktexcs", CheckCS, Host)                                                       \
    W(kSetWindowConf, "setwindowconf", TeXWindow_SetConf, Host)                                    \
    W(kCurrentWindowConf, "currentwindowconf", TeXWindow_CurrentConf, Doc)                         \
    W(kSourceDock, "SourceDock-Window", TeXWindow_Dock, Doc)                                       \
    W(kConsoleDock, "ConsoleDock-Window", TeXWindow_Dock, Doc)                                     \
    W(kSelectVisibleSource, "selectvisiblesourcewindow", TeXWindow_Unregistered, Host)

// The build with the typesetting link.
#define PSTEX_LINK_ROW(X, code, name, handler, remnant_handler, access)                            \
    X(code, name, handler, access)
#define PSTEX_LINK_OPERATORS(X) PSTEX_OPERATORS(X, X, PSTEX_LINK_ROW)

// The remnant build: its own codes and table, and its module record.
#define PSTEX_NO_ROW(code, name, handler, access)
#define PSTEX_REMNANT_ROW(X, code, name, handler, remnant_handler, access)                         \
    X(code, name, remnant_handler, access)
#define PSTEX_REMNANT_OPERATORS(X) PSTEX_OPERATORS(PSTEX_NO_ROW, X, PSTEX_REMNANT_ROW)

namespace pstex_remnant {

#define PSTEX_REMNANT_CODE(code, name, handler, access) kRemnant##code,
enum Code : int { PSTEX_REMNANT_OPERATORS(PSTEX_REMNANT_CODE) kCount };
#undef PSTEX_REMNANT_CODE
#define PSTEX_REMNANT_TABLE_ROW(code, name, handler, access) {kRemnant##code, name, kPS##access},
inline constexpr PSOperatorEntry kRows[] = {
    PSTEX_REMNANT_OPERATORS(PSTEX_REMNANT_TABLE_ROW){0, nullptr}};
#undef PSTEX_REMNANT_TABLE_ROW
static_assert(PS_misfitrow(kRows) < 0);
inline constexpr ps::Handler kHandlers[] = {PSTEX_REMNANT_OPERATORS(PS_OPERATOR_HANDLER)};

inline PSNameId Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kHandlers, code, node, op);
}

} // namespace pstex_remnant

// Carvex's PSTeX: the window operators alone, no module name, nothing to start.
inline PSOperatorModule PSTeX_RemnantModule() {
    return {pstex_remnant::kRows, nullptr, pstex_remnant::Dispatch, nullptr, nullptr, nullptr};
}
