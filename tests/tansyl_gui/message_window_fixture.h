// A Tansyl of its own for each test (see tests/tansyl), the window classes
// registered over it, and a frame that holds the message window on the
// virtual screen.
#pragma once

#include "tansyl/gui/message_colors.h"
#include "tansyl/gui/message_window.h"
#include "tests/tansyl/tansyl_fixture.h"
#include "tests/tansyl_gui/event_pump.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

// The font the tests draw with: big enough for solid strokes in every colour.
inline constexpr const char *kTestFontSettings = "[Messages]\n"
                                                 "FontName=DejaVu Sans Mono\n"
                                                 "FontHeight=18\n"
                                                 "FontWeight=700\n";

class MessageWindowTest : public TansylTest {
  protected:
    void SetUp() override {
        TansylTest::SetUp();
        std::filesystem::create_directories(root_ + "/appdata/Tarnel TeX");
        write_file(user_profile(), kTestFontSettings + profile_extra());
        ASSERT_TRUE(attach());
        ASSERT_EQ(RegisterMessageWindowClass(nullptr), 1);
        frame_ = new wxFrame(nullptr, wxID_ANY, "messages", wxPoint(0, 0), wxSize(700, 400));
    }

    void TearDown() override {
        frame_->Destroy();
        pump(0);
        UnregisterMessageWindowClass();
        TansylTest::TearDown();
    }

    virtual std::string profile_extra() { return ""; }

    // A message window filling the frame, shown and painted.
    MessageWindow *open(const wxSize &size = wxSize(700, 400)) {
        frame_->SetClientSize(size);
        wxWindow *window = TNSCreateWindow(kMessageWindowClass, frame_);
        frame_->Show();
        frame_->Layout();
        window->SetSize(frame_->GetClientSize());
        pump(300);
        window->Update();
        return dynamic_cast<MessageWindow *>(window);
    }

    static void command(wxWindow *window, int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    // The view drawn by the paint code into a bitmap.
    static wxImage rendered(MessageWindow *window) {
        wxBitmap bitmap(window->GetClientSize());
        {
            wxMemoryDC dc(bitmap);
            window->PaintMessages(dc);
        }
        return bitmap.ConvertToImage();
    }

    // The window's client area as the X server shows it, read by ImageMagick.
    wxImage on_screen(wxWindow *window) {
        wxPoint at = window->ClientToScreen(wxPoint(0, 0));
        wxSize size = window->GetClientSize();
        std::string file = root_ + "/screen.png";
        std::string crop = std::to_string(size.x) + "x" + std::to_string(size.y) + "+" +
                           std::to_string(at.x) + "+" + std::to_string(at.y);
        platform::ProcessOutput output;
        int spawned = platform::run_process({"import", "-window", "root", "-crop", crop, file},
                                            nullptr, &output);
        EXPECT_TRUE(spawned == 0 && output.exit_code == 0) << "import: " << output.err;
        wxImage image;
        image.LoadFile(file, wxBITMAP_TYPE_PNG);
        return image;
    }

    // Pixels of exactly that colour in rows top to bottom - 1.
    static int pixels(const wxImage &image, const wxColour &colour, int top, int bottom) {
        int count = 0;
        top = std::max(top, 0);
        bottom = std::min(bottom, image.GetHeight());
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                    image.GetBlue(x, y) == colour.Blue())
                    count++;
        return count;
    }

    // Line k from the bottom of the view (0 = the newest message's line).
    static std::pair<int, int> line_rows(MessageWindow *window, int k) {
        const MessageWindowRecord &r = window->Record();
        int bottom = r.client_height - k * r.line_height;
        return {bottom - r.line_height, bottom};
    }

    static unsigned char kind_byte(const char *text) {
        return static_cast<unsigned char>(text[-1]);
    }

    wxFrame *frame_ = nullptr;
};
