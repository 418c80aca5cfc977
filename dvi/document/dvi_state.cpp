// The DVI reader's state record and its one reset.
#include "dvi/document/dvi_internal.h"

#include <memory>

DviState Dvi;

void DVI_Reset_State() {
    DVI_Free_Documents();
    DviState::Kept kept = Dvi.kept;
    std::destroy_at(&Dvi);
    std::construct_at(&Dvi);
    Dvi.kept = kept;
}
