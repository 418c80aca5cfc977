// The status bar, the splash screen, the progress dialog, the message box of windowed
// programs and the enumeration of installed font faces.
#include "shell/status_bar.h"

#include "kernel/kernel.h"
#include "platform/message_box.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/shell.h"
#include "tansyl/tansyl.h"

#include <wx/app.h>
#include <wx/fontenum.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <cstring>

// Shows the program's state to the user: status fields, splash screen, progress dialog and message
// boxes, and also runs a procedure for each installed font face. The bar lays out text fields
// first, then one field per added control, so adding or removing a control recomputes the widths
// and then moves the controls. One progress dialog exists at a time, shared through wxTheProgress:
// it is opened, updated and finished in that order, though an update opens it if needed. Message
// boxes pass through MessageBoxAnswer, which can answer without a window.
wxIMPLEMENT_DYNAMIC_CLASS(MyStatusBar, wxStatusBar);

// clang-format off
wxBEGIN_EVENT_TABLE(MyStatusBar, wxStatusBar)
    EVT_SIZE(MyStatusBar::OnSize)
    EVT_BUTTON(wxID_ANY, MyStatusBar::OnAlarmButton)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    constexpr int kProgressRange = 210;
    constexpr int kFieldWidthFirst = 20, kFieldWidthSeventh = 120, kFieldWidth = 70;
    constexpr int kCaretFieldId = 301; // the status control of the caret's line and column
    wxProgressDialog *wxTheProgress = nullptr;

} // namespace

MyStatusBar::MyStatusBar(wxWindow *parent, int count, int minimumHeight)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE | wxFULL_REPAINT_ON_RESIZE) {
    // At least one text field must exist, because SetWidths indexes field textFields - 1. The
    // fields are then created before their texts are set.
    textFields = std::clamp(count, 1, kStatusTextFields);
    SetWidths();
    for (int i = 0; i < textFields; ++i)
        SetStatusText(wxGetTranslation("---"), i);
    SetStatusText(wxGetTranslation(" * "), 0);
    SetStatusText(wxGetTranslation(""), textFields - 1);
    SetMinHeight(minimumHeight);
}

void MyStatusBar::SetWidths() {
    // With 8 text fields and 2 controls there are 11 fields: 0 to 7 for text, 8 and 9 for the
    // controls, and 10 as a last field of width 0.
    int n = textFields + controlCount + 1;
    std::vector<int> widths(size_t(n), kFieldWidth), styles(size_t(n), wxSB_RAISED);
    widths[0] = kFieldWidthFirst;
    if (textFields > 6) widths[6] = kFieldWidthSeventh;
    // A width of -1 makes the last text field take the space left over. It is set after the fixed
    // widths, so it wins when that field is also field 0 or 6.
    widths[size_t(textFields - 1)] = -1;
    for (int i = 0; i < controlCount; ++i)
        widths[size_t(textFields + i)] = controls[controlCount - 1 - i]->GetSize().GetWidth();
    widths[size_t(n - 1)] = 0;
    SetFieldsCount(n, widths.data());
    SetStatusStyles(n, styles.data());
}

void MyStatusBar::PlaceControls() {
    for (int i = 0; i < controlCount; ++i) {
        wxRect field;
        if (!GetFieldRect(textFields + controlCount - 1 - i, field)) continue;
        wxSize size = controls[i]->GetSize();
        // The control is centred: 50 pixels wide in a field of 70, it starts 10 pixels in. Field
        // positions are relative to the bar, so the control should be its child.
        controls[i]->Move(field.x + (field.width - size.GetWidth()) / 2,
                          field.y + (field.height - size.GetHeight()) / 2);
    }
}

int MyStatusBar::AddFieldControl(wxWindow *window) {
    // A null window or a full table gives 0; otherwise the new number of controls is returned.
    if (!window || controlCount >= kStatusControls) return 0;
    controls[controlCount++] = window;
    SetWidths();
    PlaceControls();
    return controlCount;
}

int MyStatusBar::RemoveFieldControl(int id) {
    for (int i = 0; i < controlCount; ++i) {
        if (controls[i]->GetId() != id) continue;
        controls[i]->Destroy();
        // The later controls move down one slot, keeping their order. This has to precede
        // SetWidths, which asks each listed control for its size and must not meet the destroyed
        // one.
        std::copy(controls + i + 1, controls + controlCount, controls + i);
        controls[--controlCount] = nullptr;
        SetWidths();
        PlaceControls();
        return 1;
    }
    return 0;
}

void MyStatusBar::OnSize(wxSizeEvent &event) {
    PlaceControls();
    // Skip lets wxStatusBar handle the size event as well.
    event.Skip();
}

// The caret's field changes at every key: it is painted with the frame's next paint instead
// of at once, which would paint the bar before the key's character. The others show at once,
// before the work they announce ("TeXing").
void MyStatusBar::DoUpdateStatusText(int number) {
    wxRect field;
    // When the field has no rectangle there is nothing to invalidate, so the base class updates it
    // instead.
    if (number != StatusField(kCaretFieldId) || !GetFieldRect(number, field))
        return wxStatusBar::DoUpdateStatusText(number);
    Refresh(true, &field);
}

void MyStatusBar::OnAlarmButton(wxCommandEvent &event) {
    // The event table accepts any button id, so the id is passed on to tell the buttons apart.
    ScrEvent(nullptr, "$AlarmButton", 1, event.GetId(), 0, 0, 0);
}

int StatusField(int id) {
    // The order is not the numeric one: 301 gives field 1, 302 gives 4 and 305 gives 7.
    static const int fields[] = {1, 4, 2, 3, 7, 5, 6};
    return id >= 301 && id <= 307 ? fields[id - 301] : 0;
}

void SetStatusFieldText(int id, char *buffer, int length) {
    MyStatusBar *bar = wxTheFrame ? wxTheFrame->StatusBar() : nullptr;
    int field = StatusField(id);
    // A field the bar does not have falls back to field 0, for reading and writing alike.
    if (bar && field >= bar->GetFieldsCount()) field = 0;
    if (length > 0) {
        std::string text = bar ? LocalBytes(bar->GetStatusText(field)) : std::string();
        // One byte is kept for the closing 0: with a length of 4, "TeXing" is read as "TeX".
        // Without a bar the result is an empty string.
        size_t n = std::min(text.size(), size_t(length - 1));
        memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    } else if (bar) {
        bar->SetStatusText(LocalText(buffer, strlen(buffer)), field);
    }
}

Splash_Screen::Splash_Screen(const char *logo, const char *text)
    : wxDialog(nullptr, wxID_ANY, "Initialization Progress", wxDefaultPosition, wxDefaultSize, 0) {
    wxImage image;
    if (const char *path = TNSearch("Logo", logo)) {
        image.LoadFile(LocalText(path, strlen(path)), wxBITMAP_TYPE_ANY);
        // In a .bmp file light grey (192, 192, 192) is taken as transparent. The length check
        // keeps the suffix comparison inside a short path.
        size_t n = strlen(path);
        if (image.IsOk() && n >= 4 && strcasecmp(path + n - 4, ".bmp") == 0)
            image.SetMaskColour(192, 192, 192);
    } else {
        LogMessage("ERROR: not found splash image: ", logo);
    }
    wxSize digit = GetTextExtent("2");
    // Margins scale with the dialog's font: a digit of 8 by 16 pixels gives side gaps of 16 and a
    // row height of at least 22.
    int w = digit.GetWidth(), h = int(digit.GetHeight() * 1.4);
    auto *column = new wxBoxSizer(wxVERTICAL);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(w, 2 * w);
    row->Add(2 * w, h);
    if (image.IsOk()) {
        row->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(image)), 0, wxALIGN_CENTER_VERTICAL);
        row->Add(2 * w, h);
    }
    row->Add(new wxStaticText(this, wxID_ANY, LocalText(text, strlen(text))), 0,
             wxALIGN_CENTER_VERTICAL);
    row->Add(2 * w, h);
    column->Add(row, 1, wxEXPAND | wxALL, 2);
    column->Add(w, 2 * w);
    SetSizerAndFit(column);
    Centre(wxBOTH);
    Show();
    // Update paints the window now, without waiting for an event loop to deliver the paint.
    Update();
}

namespace {

// Whether the open dialog offers Cancel, and whether the user pressed it.
bool ProgressCancellable = false, ProgressStopped = false;

int OpenProgress(const char *title, bool cancellable) {
    // An open dialog is left as it is and 0 is returned, so a nested start keeps the outer title
    // and Cancel setting.
    if (wxTheProgress) return 0;
    long style = wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH | (cancellable ? wxPD_CAN_ABORT : 0);
    wxTheProgress = new wxProgressDialog(LocalText(title, strlen(title)), "Starting ...",
                                         kProgressRange, wxTheFrame, style);
    ProgressCancellable = cancellable;
    ProgressStopped = false;
    wxTheProgress->Show();
    wxTheProgress->Refresh();
    // Yielding lets the dialog paint, but it also runs other pending events before the caller goes
    // on.
    wxYield();
    return 1;
}

} // namespace

int ProgressStart(const char *title) {
    return OpenProgress(title, false);
}

int ProgressStartJob(const char *title) {
    return OpenProgress(title, true);
}

int ProgressCancelled() {
    return ProgressStopped ? 1 : 0;
}

int ProgressUpdate(const char *text, int value) {
    LogMessage(wxTheProgress ? "Progress: " : "progress: ", text);
    // Updates stop at 209 of 210, because reaching the maximum would make the dialog hide itself;
    // only ProgressFinish goes there. A value of 500 becomes 209, and a negative one keeps the
    // current position.
    value = std::min(value, kProgressRange - 1);
    // A dialog opened this way has no Cancel button and takes the text as its title.
    if (!wxTheProgress) ProgressStart(text ? text : "");
    if (!wxTheProgress) return 0;
    if (value < 0) value = wxTheProgress->GetValue();
    wxString message = text && *text ? LocalText(text, strlen(text)) : wxString();
    // Update returns false once the dialog is cancelled. A cancellable job learns of it through
    // ProgressCancelled, not from this function's result; otherwise the dialog is resumed.
    if (!wxTheProgress->Update(value, message)) {
        if (ProgressCancellable)
            ProgressStopped = true;
        else
            wxTheProgress->Resume();
    }
    wxTheProgress->Refresh();
    wxYield();
    return 0;
}

int ProgressFinish() {
    if (!wxTheProgress) return 0;
    if (!wxTheProgress->Update(kProgressRange, "Completed.")) wxTheProgress->Resume();
    wxTheProgress->Destroy();
    wxTheProgress = nullptr;
    // This clears the cancel state, so ProgressCancelled must be asked before finishing.
    ProgressCancellable = ProgressStopped = false;
    return 1;
}

namespace {

bool BoxesOnConsole = false;

} // namespace

void MessageBoxes_On_Console() {
    BoxesOnConsole = true;
}

int MessageBoxAnswer(const wxString &text, const wxString &caption, long flags) {
    const char *test = getenv(platform::kTestAnswerVariable);
    if (BoxesOnConsole || (test && *test)) {
        fprintf(stderr, "%s: %s\n", LocalBytes(caption).c_str(), LocalBytes(text).c_str());
        if (!test) test = "";
        // An answer counts only if the box offers it: "yes" for a box with just OK falls through
        // to wxID_OK, and "cancel" for a plain question gives wxID_NO.
        if (strcmp(test, "yes") == 0 && (flags & wxYES_NO)) return wxID_YES;
        if (strcmp(test, "no") == 0 && (flags & wxYES_NO)) return wxID_NO;
        if (strcmp(test, "cancel") == 0 && (flags & wxCANCEL)) return wxID_CANCEL;
        return (flags & wxYES_NO) ? wxID_NO : wxID_OK;
    }
    wxMessageDialog box(nullptr, text, caption, flags);
    return box.ShowModal();
}

namespace {

int ShowBox(const char *text, const char *caption, int yesno, int cancel, int icon) {
    long flags = (yesno ? wxYES_NO : wxOK) | (cancel ? wxCANCEL : 0);
    flags |= icon == 1   ? wxICON_ERROR
             : icon == 2 ? wxICON_QUESTION
             : icon == 3 ? wxICON_EXCLAMATION
             : icon == 4 ? wxICON_INFORMATION
                         : 0;
    int answer =
        MessageBoxAnswer(LocalText(text ? text : "", text ? strlen(text) : 0),
                         LocalText(caption ? caption : "", caption ? strlen(caption) : 0), flags);
    // Yes and OK give 1, Cancel gives -1, and No gives 0.
    return answer == wxID_YES || answer == wxID_OK ? 1 : answer == wxID_CANCEL ? -1 : 0;
}

} // namespace

void MessageBox_Install() {
    kernel::set_message_box_hook(ShowBox);
}

PSNameId FontFaceForAll(bool fixed, const PSObject &procedure, ps::OperatorCall &call) {
    wxArrayString faces = wxFontEnumerator::GetFacenames(wxFONTENCODING_SYSTEM, fixed);
    const PSObject held[] = {procedure};
    for (const wxString &face : faces) {
        char name[256];
        // A face name longer than 255 bytes is cut to fit.
        snprintf(name, sizeof name, "%s", LocalBytes(face).c_str());
        if (PSNameId error = ps::push_string(name, true)) return error;
        PSNameId result = 0;
        // Each name is pushed before the procedure runs. When ends returns true the loop stops and
        // its result is passed up; a failed push also stops it.
        if (call.ends(procedure, held, 1, &result)) return result;
    }
    return 0;
}
