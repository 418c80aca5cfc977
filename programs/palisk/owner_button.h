// Palisk's owner-drawn push buttons ("QOR:Button" items and owner-drawn "Button" items): the
// button paints its whole rectangle, the toolkit's themed push button (or a classic edge) under
// a face that its label names, and keeps Palisk's pressed, hover and check states.
#pragma once

#include "shell/qor_button.h"

#include <wx/control.h>

#include <cstdint>

class OwnerButton : public wxControl, public OwnerDrawnFace {
  public:
    // qorClass: a "QOR:Button" (right clicks give 500 then id + 500, flat looks apply), else an
    // owner-drawn "Button" (Space clicks it, hover shows it). templateStyle: the item's style.
    OwnerButton(wxWindow *parent, wxWindowID id, const wxString &spec, const wxPoint &position,
                const wxSize &size, uint32_t templateStyle, bool qorClass);
    ~OwnerButton() override;

    void SetLabelSpec(const wxString &spec) override;
    wxString GetLabelSpec() const override { return labelSpec; }
    void SetCheck(int32_t state) override;
    int32_t GetCheck() const override { return checked ? 1 : 0; }
    bool AcceptsFocus() const override { return true; }
    uint32_t TemplateStyle() const { return templateStyle; }

    // The flat look of "QOR:Button" items (setcontrolappearance).
    static bool FlatButtons;
    // Whether faces beginning with a capital letter are drawn over the toolkit's themed button.
    static bool ThemesOn;
    // The screen rectangle of the button released last inside itself (pop-up menus and dialogs
    // open below it).
    static wxRect Released;

  protected:
    wxSize DoGetBestSize() const override { return GetSize(); }

  private:
    // The state draw_owner_button draws: -1 pressed, 1 normal, 0 flat.
    int PaintState() const;
    void OnPaint(wxPaintEvent &event);
    void OnMouse(wxMouseEvent &event);
    void OnKey(wxKeyEvent &event);
    void Click(bool right);

    wxString labelSpec;
    uint32_t templateStyle;
    bool qorClass;
    bool pressed = false, tracking = false, checked = false, hovered = false;
};

// Draws the button's face for a state (-1 pressed, 1 normal, 0 flat) over its whole rectangle:
// 1 drawn, 0 for a face it does not know (logged).
int draw_owner_button(wxDC &dc, OwnerButton &button, int state);

// Turns the toolkit's themed buttons on, with the log lines of a program that has them.
void visual_styles_check();
