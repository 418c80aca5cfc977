// The main frame's status bar with its text fields and controls, the splash screen, the one
// progress dialog, the program's message box and the enumeration of font faces.
#pragma once

#include "kernel/operands.h"

#include <wx/dialog.h>
#include <wx/statusbr.h>

#include <cstdint>

class MyStatusBar : public wxStatusBar {
  public:
    MyStatusBar() = default;
    MyStatusBar(wxWindow *parent, int count, int minimumHeight);
    int AddFieldControl(wxWindow *window);
    int RemoveFieldControl(int id);
    int TextFields() const { return textFields; }

  protected:
    void DoUpdateStatusText(int number) override;

  private:
    void OnSize(wxSizeEvent &event);
    void OnAlarmButton(wxCommandEvent &event);
    void SetWidths();
    void PlaceControls();

    int textFields = 0;
    int controlCount = 0;
    wxWindow *controls[32] = {};
    wxDECLARE_DYNAMIC_CLASS(MyStatusBar);
    wxDECLARE_EVENT_TABLE();
};

inline constexpr int kStatusTextFields = 16, kStatusControls = 32;

// Length above 0: reads the field of the control id into buffer (at most length - 1 bytes and
// a 0); otherwise sets the field from buffer.
void SetStatusFieldText(int id, char *buffer, int length);
// The field a status control id (301-307) addresses; 0 for any other.
int StatusField(int id);

class Splash_Screen : public wxDialog {
  public:
    Splash_Screen(const char *logo, const char *text);
};

int ProgressStart(const char *title);
// A job's progress dialog, with a Cancel button; whether the user pressed it since it opened
// (the job then ends at its next step, and ProgressFinish closes the dialog).
int ProgressStartJob(const char *title);
int ProgressCancelled();
int ProgressUpdate(const char *text, int value);
int ProgressFinish();

// A message box of the toolkit's flags (wxOK, wxYES_NO, wxCANCEL, icons): the toolkit's answer
// id. With TARNEL_TEST_MSGBOX set the text goes to standard error and that answer is taken.
int MessageBoxAnswer(const wxString &text, const wxString &caption, long flags);
// From now on every box writes its caption and text to standard error and takes its default
// answer (OK, or No for a question): a program that runs without a window.
void MessageBoxes_On_Console();
// Installs the program-wide message box (ShowMessageBox) of windowed programs.
void MessageBox_Install();

PSNameId FontFaceForAll(bool fixed, const PSObject &procedure, ps::OperatorCall &call);
