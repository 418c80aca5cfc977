// Where a program's main frame was left.
#include "platform/wx/frame_place.h"

#include <wx/config.h>

namespace platform {

void write_main_frame_place(const wxRect &rect) {
    wxConfigBase *config = wxConfigBase::Get();
    config->Write("/MainFrame/x", long(rect.x));
    config->Write("/MainFrame/y", long(rect.y));
    config->Write("/MainFrame/w", long(rect.width));
    config->Write("/MainFrame/h", long(rect.height));
}

} // namespace platform
