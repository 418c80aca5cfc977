#include "platform/wx/print_dialog.h"

#include "platform/printing.h"

#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/printdlg.h>

namespace platform {

namespace {

// The set-up is the print dialog without a page range: the toolkit's dialog chooses the printer
// and copies there.
bool show_dialog(PrintSettings *settings, PrintRange *range, bool) {
    wxPrintDialogData data;
    data.GetPrintData().SetPrinterName(wxString::FromUTF8(settings->printer));
    data.SetNoCopies(settings->copies > 0 ? settings->copies : 1);
    data.EnableSelection(false);
    if (range) {
        data.EnablePageNumbers(true);
        data.SetMinPage(range->min);
        data.SetMaxPage(range->max);
        data.SetFromPage(range->from);
        data.SetToPage(range->to);
        data.SetAllPages(false);
    }
    wxWindow *owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxPrintDialog dialog(owner, &data);
    if (dialog.ShowModal() != wxID_OK) return false;
    wxPrintDialogData &chosen = dialog.GetPrintDialogData();
    settings->printer = chosen.GetPrintData().GetPrinterName().utf8_string();
    settings->copies = chosen.GetNoCopies() > 0 ? chosen.GetNoCopies() : 1;
    if (range) {
        if (chosen.GetAllPages()) {
            range->from = kAllPagesFrom, range->to = kAllPagesTo;
        } else {
            range->from = chosen.GetFromPage(), range->to = chosen.GetToPage();
        }
    }
    return true;
}

} // namespace

void install_print_dialog() {
    set_print_dialog_hook(show_dialog);
}

} // namespace platform
