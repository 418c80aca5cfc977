// The progress window as a user works it: its texts, the Start and Cancel buttons, the bar,
// and the parent window's notification.
#include "programs/fetchet/frame.h"
#include "programs/fetchet/parent_window.h"
#include "tests/fetchet/fetchet_test.h"
#include "tests/tansyl_gui/event_pump.h"

#include <atomic>
#include <memory>
#include <thread>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/ipc.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace {

// The size is a whole number of kilobytes, so the figures the window shows come out exact: 300 KB
// in all, and 100 KB at the stall of the first test.
constexpr size_t kFileSize = 300 * 1024;

// A test makes its window with open(), drives it with click() and reads it back through text(),
// shown() and gauge(), pumping events in between so that the window can react. The fixture owns
// the Download and the result it reports into, and TearDown gets rid of the windows before those
// members are destroyed.
class FrameTest : public FetchetTest {
  protected:
    void TearDown() override {
        // Windows a failed test left open.
        for (wxWindow *window : wxTopLevelWindows)
            window->Destroy();
        // Destroy() on a top-level window only queues it for deletion. The events pumped here let
        // that happen while download_ still exists and before the base fixture cleans up.
        pump(100);
        FetchetTest::TearDown();
    }

    // The frame belongs to wxWidgets and goes away when its window closes, so the returned pointer
    // must not be used after that. A second call in one test would replace download_ under the
    // first frame.
    fetchet::MyFrame *open(const fetchet::Options &options) {
        fetchet::Job job;
        job.options = options;
        download_ = std::make_unique<fetchet::Download>(job, &result_);
        auto *frame = new fetchet::MyFrame(*download_);
        frame->Show();
        pump(300);
        return frame;
    }

    // Asks the toolkit's window list and not the frame, whose pointer may already dangle when this
    // is polled.
    static bool closed() { return wxTopLevelWindows.empty(); }

    // Moves the real pointer to a spot just inside the button's top left corner. The move is
    // pumped before the click so that the button has seen the pointer arrive; the click itself is
    // not pumped, so the caller has to do that next.
    static void click(wxWindow *frame, int id) {
        wxWindow *button = frame->FindWindow(id);
        wxUIActionSimulator user;
        user.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(8, 6));
        pump(50);
        user.MouseClick();
    }
    // A label as it reads, its wrapped lines joined.
    static std::string text(wxWindow *frame, int id) {
        wxString label = static_cast<wxStaticText *>(frame->FindWindow(id))->GetLabel();
        label.Replace("\n", " ");
        return label.utf8_string();
    }
    static bool shown(wxWindow *frame, int id) { return frame->FindWindow(id)->IsShown(); }
    static int gauge(wxWindow *frame) {
        return static_cast<wxGauge *>(frame->FindWindow(fetchet::kIdProgress))->GetValue();
    }

    // Starts as kResultNotStarted, so a later check for kResultDownloaded proves that the download
    // wrote it. It is atomic because the address is handed to the Download.
    std::atomic<int> result_{fetchet::kResultNotStarted};
    std::unique_ptr<fetchet::Download> download_;
};

TEST_F(FrameTest, StartShowsTheProgressAndTheFileArrives) {
    std::string file = body(kFileSize);
    // The server stops after 102400 of the 307200 bytes until release(), which gives the test a
    // steady state to look at halfway.
    TestServer server(
        std::vector<Route>{{.path = "/dir/big.bin", .body = file, .stall_after = 100 * 1024}});
    fetchet::Options options;
    options.url = server.url("/dir/big.bin");
    options.output_file = folder_ + "/big.bin";
    options.expected_size = kFileSize;
    wxWindow *frame = open(options);
    EXPECT_EQ(static_cast<wxTopLevelWindow *>(frame)->GetTitle(),
              "Downloading Files from Internet");
    EXPECT_EQ(text(frame, fetchet::kIdDownloadingCaption), "Downloading:");
    EXPECT_EQ(text(frame, fetchet::kIdFileName),
              "big.bin from 127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(text(frame, fetchet::kIdStartHint), "To start downloading click [Start] button.");
    EXPECT_TRUE(shown(frame, fetchet::kIdStartHint));
    EXPECT_FALSE(shown(frame, fetchet::kIdTransferredCaption));
    EXPECT_FALSE(shown(frame, fetchet::kIdTransferred));

    click(frame, fetchet::kIdStart);
    EXPECT_TRUE(pump_until([&] {
        return text(frame, fetchet::kIdTransferred) == "100 KB of 300 KB";
    })) << text(frame, fetchet::kIdTransferred);
    // 102400 of 307200 bytes is 33.3 percent, shown as a whole 33.
    EXPECT_EQ(gauge(frame), 33);
    EXPECT_EQ(text(frame, fetchet::kIdTransferredCaption), "Transfered:");
    EXPECT_TRUE(shown(frame, fetchet::kIdTransferred));
    EXPECT_FALSE(shown(frame, fetchet::kIdStartHint));
    EXPECT_FALSE(frame->FindWindow(fetchet::kIdStart)->IsEnabled());
    // The output name must stay free while the transfer is unfinished; the server is still holding
    // back the last 200 KB here.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/big.bin"));

    server.release();
    // Nobody clicks anything now: the window has to close by itself once the file is complete.
    EXPECT_TRUE(pump_until(closed, 5000));
    EXPECT_EQ(result_, fetchet::kResultDownloaded);
    EXPECT_EQ(read_file(folder_ + "/big.bin"), file);
}

TEST_F(FrameTest, CancelDuringATransferKeepsTheOldFile) {
    // The stall at 1000 bytes keeps the transfer open for the Cancel click. It is also less than
    // one kilobyte, which is why the text below reads 0 KB while the bar is already at 100. This
    // test does not call release(); the server's destructor ends the wait.
    TestServer server(
        std::vector<Route>{{.path = "/big.bin", .body = body(kFileSize), .stall_after = 1000}});
    write_file(folder_ + "/big.bin", "old");
    fetchet::Options options;
    options.url = server.url("/big.bin");
    options.output_file = folder_ + "/big.bin";
    options.label = "Fonts";
    wxWindow *frame = open(options);
    // With a label the three texts stay until Start.
    EXPECT_EQ(text(frame, fetchet::kIdFileName), "Fonts");
    for (int id : {fetchet::kIdTransferredCaption, fetchet::kIdTransferred, fetchet::kIdStartHint})
        EXPECT_TRUE(shown(frame, id)) << id;
    EXPECT_EQ(text(frame, fetchet::kIdTransferred), "Initializing ...");
    click(frame, fetchet::kIdStart);
    // The first figures can come before the first bytes: wait for the 1000 bytes. Without a
    // size the bar shows the bytes, held to its end.
    EXPECT_TRUE(pump_until([&] {
        return text(frame, fetchet::kIdTransferred) == "0 KB" && gauge(frame) == 100;
    })) << text(frame, fetchet::kIdTransferred)
        << " " << gauge(frame);
    // The temporary file beside the output appears with the first bytes written.
    EXPECT_TRUE(pump_until([&] { return files().size() == 2u; })) << files().size();
    click(frame, fetchet::kIdCancel);
    EXPECT_TRUE(pump_until(closed, 3000));
    // The same value result_ started with: a cancelled transfer counts as not started.
    EXPECT_EQ(result_, fetchet::kResultNotStarted);
    // The temporary file is gone again and the earlier file has kept its content.
    EXPECT_EQ(files(), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(read_file(folder_ + "/big.bin"), "old");
}

// The parent window's service, as a window of the suite offers it.
class ParentConnection : public wxConnection {
  public:
    explicit ParentConnection(std::vector<std::string> *seen) : seen_(seen) {}
    bool OnExecute(const wxString &, const void *data, size_t size, wxIPCFormat) override {
        // Going through c_str() cuts the text at its first zero byte, so a terminator counted in
        // size does not spoil the comparison with "command 301".
        seen_->push_back(std::string(static_cast<const char *>(data), size).c_str());
        return true;
    }

  private:
    std::vector<std::string> *seen_;
};
class ParentServer : public wxServer {
  public:
    wxConnectionBase *OnAcceptConnection(const wxString &topic) override {
        // A null return refuses the connection, so a client that asks for another topic gets none.
        return topic == fetchet::kWindowTopic ? new ParentConnection(&seen) : nullptr;
    }
    std::vector<std::string> seen;
};

TEST_F(FrameTest, ParentWindowIsNotified) {
    TestServer server(std::vector<Route>{{.path = "/f", .body = "data"}});
    constexpr long long kToken = 77;
    std::filesystem::create_directories(folder_ + "/tarnel");
    ParentServer parent;
    // The service name is made from the token, so -w77 in the cases reaches this server and -w78
    // finds nobody.
    ASSERT_TRUE(parent.Create(wxString::FromUTF8(fetchet::window_service(kToken))));
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> seen;
        int exit_code;
        std::string box;
    };
    std::string out = "-o" + folder_ + "/f";
    // With -m the parent hears of a success but not of a failure; with -M it hears of the failure
    // too. In the last case the file arrives, so the exit code stays 0 although the missing parent
    // is reported.
    const Case cases[] = {
        {{"-a", out, "-m301", "-w77", server.url("/f")}, {"command 301"}, 0, ""},
        {{"-a", out, "-m301", "-w77", server.url("/missing")}, {}, 1, ""},
        {{"-a", out, "-M302", "-w77", server.url("/missing")}, {"command 302"}, 1, ""},
        {{"-a", out, "-m303", "-w78", server.url("/f")},
         {},
         0,
         "Downloading Error: There is no valid Parent Window\n"},
    };
    for (const Case &c : cases) {
        parent.seen.clear();
        std::atomic<bool> done{false};
        platform::ProcessOutput output;
        // The program runs on a second thread because this one must keep pumping events for the
        // ParentServer to answer it. The output is read after join(), so the two threads do not
        // touch it at once.
        std::thread fetchet([&] {
            output = run(FETCHET_PATH, c.arguments);
            done = true;
        });
        pump_until([&] { return done.load(); }, 20000);
        fetchet.join();
        // A command may still be queued when the process has ended. This last round delivers it,
        // and also gives an unwanted one the chance to show up.
        pump(50);
        EXPECT_EQ(output.exit_code, c.exit_code) << output.err;
        EXPECT_EQ(parent.seen, c.seen) << c.arguments[2];
        if (!c.box.empty()) {
            EXPECT_NE(output.err.find(c.box), std::string::npos) << output.err;
        }
    }
}

} // namespace
