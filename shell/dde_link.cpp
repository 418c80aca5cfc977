// The DDE command link.
#include "shell/dde_link.h"

#include "platform/environment.h"
#include "platform/folders.h"
#include "tansyl/tansyl.h"

#include <wx/datetime.h>
#include <wx/log.h>

#include <cstring>
#include <memory>

namespace {

// Passes command lines and small requests between processes over the toolkit's IPC classes, and
// flattens a UTF-16 argv into one UTF-8 line to send. On the server side StartDdeServer listens on
// the path from DdeServicePath, OnAcceptConnection admits conversations on one topic, and OnExec
// passes the text to the installed Receiver. On the client side SendCommandTo and RequestFrom
// build a short-lived MyClient that disconnects when it goes out of scope. The two sides meet only
// if both compute the same path from service, folder and display.
constexpr const char *kServer = "INFO: DDE server ";
constexpr const char *kClient = "INFO: DDE client ";

CommandLineReceiver Receiver = nullptr;
char CommandLineText[kCommandLineMax];

void Log(const char *prefix, const char *text, int kind = kTNSKindRun) {
    TNSMessage(prefix, text, kind);
}

std::string Bytes(const wxString &text) {
    return std::string(text.utf8_str());
}

} // namespace

std::string DdeServicePath(const char *service) {
    std::string error;
    std::string folder = platform::private_socket_folder(error);
    if (folder.empty()) {
        Log("ERROR: DDE has no socket folder: ", error.c_str(), kTNSKindError);
        return "";
    }
    // Window ids are unique only within one X display: the display is part of the name.
    const char *variable = platform::get_environment("DISPLAY");
    std::string display = variable ? variable : "";
    // A slash in DISPLAY would add a folder level to the socket path: service "Foo" on display
    // "/tmp/x:0" in folder "/f" gives "/f/Foo@_tmp_x:0".
    for (char &c : display)
        if (c == '/') c = '_';
    return folder + "/" + service + (display.empty() ? "" : "@" + display);
}

// --- the server ---

MyConnection::~MyConnection() = default;

// The receiver's pointer refers to a local string, so a receiver that needs the text after it
// returns must copy it. The result is true even with no receiver installed.
bool MyConnection::OnExec(const wxString &, const wxString &data) {
    std::string text = Bytes(data);
    Log("INFO: DDE server Execute ", text.c_str());
    if (Receiver) Receiver(text.c_str());
    return true;
}

// The answer goes into the member reply, not a local, because the returned pointer is read after
// this method has returned. The items differ in how they give the length: "Date" leaves it to the
// terminator, "Date+len" counts the text plus its NUL, and "bytes[3]" counts 3 bytes without one.
const void *MyConnection::OnRequest(const wxString &, const wxString &item, size_t *size,
                                    wxIPCFormat) {
    std::string name = Bytes(item);
    bool answered = true;
    if (name.compare(0, 4, "Date") == 0) {
        std::string rest = name.substr(4);
        wxDateTime now = wxDateTime::Now();
        if (rest.empty()) {
            reply = Bytes(now.Format());
            *size = wxNO_LEN;
        } else if (rest == "+len") {
            reply = Bytes(now.FormatTime() + " " + now.FormatDate());
            *size = reply.size() + 1;
        } else {
            answered = false;
        }
    } else if (name == "bytes[3]") {
        reply = "123";
        *size = 3;
    } else {
        answered = false;
    }
    if (!answered) {
        Log("ERROR: DDE server Unknown requestOnExecute ", name.c_str());
        return nullptr;
    }
    Log(kServer, "OnRequest...");
    return reply.c_str();
}

bool MyConnection::OnPoke(const wxString &, const wxString &, const void *, size_t, wxIPCFormat) {
    Log(kServer, "OnPoke...");
    return false;
}

bool MyConnection::OnStartAdvise(const wxString &, const wxString &item) {
    Log("INFO: DDE server OnStartAdvise ", Bytes(item).c_str());
    adviseItem = item;
    return true;
}

bool MyConnection::OnStopAdvise(const wxString &, const wxString &item) {
    Log("INFO: DDE server OnStopAdvise ", Bytes(item).c_str());
    adviseItem.clear();
    return true;
}

bool MyConnection::OnDisconnect() {
    Log(kServer, "OnDisconnect()");
    // This deletes the connection itself, so no member may be touched after it.
    server->Disconnected(this);
    return true;
}

bool MyConnection::DoAdvise(const wxString &item, const void *data, size_t size,
                            wxIPCFormat format) {
    Log("INFO: DDE server Advice ", Bytes(item).c_str());
    return wxConnection::DoAdvise(item, data, size, format);
}

MyServer::~MyServer() {
    for (MyConnection *connection : connections) {
        delete connection;
        Log(kServer, "Disconnected client");
    }
}

// Erasing before deleting keeps dangling pointers out of the set, which ~MyServer would otherwise
// delete a second time.
void MyServer::Disconnected(MyConnection *connection) {
    connections.erase(connection);
    delete connection;
}

wxConnectionBase *MyServer::OnAcceptConnection(const wxString &topic) {
    Log("INFO: DDE server OnAcceptConnection ", Bytes(topic).c_str());
    if (topic != kDdeTopic) {
        Log("ERROR: DDE server ", "Unknown topic, connection refused", kTNSKindError);
        return nullptr;
    }
    auto *connection = new MyConnection(this);
    connections.insert(connection);
    Log(kServer, "Connection accepted");
    return connection;
}

void SetCommandLineReceiver(CommandLineReceiver receiver) {
    Receiver = receiver;
}

MyServer *StartDdeServer(const char *service) {
    std::string path = DdeServicePath(service);
    // The unique_ptr frees the server on failure; on success release() hands it to the caller, who
    // then owns it. An empty path is tested first, so Create isn't tried with it.
    auto server = std::make_unique<MyServer>();
    if (path.empty() || !server->Create(wxString::FromUTF8(path))) {
        Log("ERROR: DDE server failed to start ", service, kTNSKindError);
        return nullptr;
    }
    Log("INFO: DDE server started ", service);
    Log(kServer, "uses DDE");
    return server.release();
}

// --- the client ---

const void *CmdConnection::Request(const wxString &item, size_t *size, wxIPCFormat format) {
    const void *data = wxConnection::Request(item, size, format);
    Log(kClient, "Request...");
    return data;
}

bool CmdConnection::OnAdvise(const wxString &, const wxString &, const void *, size_t,
                             wxIPCFormat) {
    Log(kClient, "OnAdvise...");
    return true;
}

// Unlike the toolkit's default, this doesn't delete the connection: MyClient still holds the
// pointer and deletes it in its destructor.
bool CmdConnection::OnDisconnect() {
    Log(kClient, "OnDisconnect()");
    return true;
}

bool CmdConnection::DoExecute(const void *data, size_t size, wxIPCFormat format) {
    Log(kClient, "Execute...");
    bool done = wxConnection::DoExecute(data, size, format);
    if (!done) Log("ERROR: DDE client ", "Execute failed!", kTNSKindError);
    return done;
}

bool CmdConnection::DoPoke(const wxString &item, const void *data, size_t size,
                           wxIPCFormat format) {
    Log(kClient, "Poke...");
    return wxConnection::DoPoke(item, data, size, format);
}

MyClient::~MyClient() {
    if (connection) {
        connection->Disconnect();
        delete connection;
        Log(kClient, "disconnected from server");
    }
}

wxConnectionBase *MyClient::OnMakeConnection() {
    connection = new CmdConnection;
    return connection;
}

namespace {

// Connects the client to a service and topic, logging the outcome.
bool Connect(MyClient &client, const char *service, const char *topic) {
    std::string path = DdeServicePath(service);
    bool connected = false;
    {
        // Silences the toolkit's own log messages for this block only; the line built below
        // reports a failure instead.
        wxLogNull quiet;
        Log(kClient, "is connecting...");
        connected = !path.empty() && client.MakeConnection(kDdeHost, wxString::FromUTF8(path),
                                                           wxString::FromUTF8(topic));
    }
    char line[512];
    snprintf(line, sizeof line, "Client host=\"%s\" port=\"%s\" topic=\"%s\" %s", kDdeHost, service,
             topic, connected ? "connected" : "failed to connect");
    Log("INFO: Connection ", line);
    return connected && client.connection;
}

} // namespace

int SendCommandTo(const char *service, const char *topic, const char *text) {
    Log("INFO: SendCommand ", text);
    MyClient client;
    if (!Connect(client, service, topic)) return 0;
    return client.connection->Execute(wxString::FromUTF8(text)) ? 1 : 0;
}

bool RequestFrom(const char *service, const char *item, std::string *reply) {
    MyClient client;
    if (!Connect(client, service, kDdeTopic)) return false;
    size_t size = 0;
    auto *data = static_cast<const char *>(
        client.connection->Request(wxString::FromUTF8(item), &size, wxIPC_TEXT));
    if (!data) return false;
    // Copies the bytes before client goes out of scope and deletes its connection. A size of
    // wxNO_LEN means NUL-terminated text; with another size, embedded zero bytes survive.
    reply->assign(data, size == wxNO_LEN ? strlen(data) : size);
    return true;
}

int SendCommand(const char *service, const char *text) {
    return SendCommandTo(service, kDdeTopic, text);
}

namespace {

// The arguments joined after the prefix: cut to CommandLineText, or whole (in a text of its own).
const char *Join(std::string joined, int argc, const char16_t *const *argv, bool whole) {
    // Taken before the loop, as joined grows there: without a prefix the first argument gets no
    // leading blank.
    const bool prefixed = !joined.empty();
    for (int i = 1; i < argc; ++i) {
        std::string argument;
        for (const char16_t *u = argv[i]; *u; ++u) {
            char32_t c = *u;
            // Combines a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600. Looking at u[1] stays inside the string because *u isn't
            // the terminator.
            if (c >= 0xD800 && c < 0xDC00 && u[1] >= 0xDC00 && u[1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (*++u - 0xDC00);
            if (c < 0x80) {
                argument += char(c);
            } else if (c < 0x800) {
                // Shifts bind tighter than |, so U+00E9 gives C3 A9 here; in the branches below
                // U+20AC gives E2 82 AC and U+1F600 gives F0 9F 98 80.
                argument += char(0xC0 | c >> 6), argument += char(0x80 | (c & 63));
            } else if (c < 0x10000) {
                argument += char(0xE0 | c >> 12), argument += char(0x80 | (c >> 6 & 63));
                argument += char(0x80 | (c & 63));
            } else {
                argument += char(0xF0 | c >> 18), argument += char(0x80 | (c >> 12 & 63));
                argument += char(0x80 | (c >> 6 & 63)), argument += char(0x80 | (c & 63));
            }
        }
        if (i > 1 || prefixed) joined += ' ';
        bool quoted = argument.find(' ') != std::string::npos;
        joined += quoted ? "\"" + argument + "\"" : argument;
    }
    if (whole) {
        static std::string kept;
        kept = std::move(joined);
        Log("INFO: Command_Line - ", kept.c_str(), kTNSKindPlain);
        return kept.c_str();
    }
    // One byte is kept for the NUL: the longest line that fits is 4095 bytes, and one of 5000 is
    // logged as "cut at 4095 of 5000 bytes".
    if (joined.size() >= sizeof CommandLineText) {
        char text[64];
        snprintf(text, sizeof text, "cut at %d of %d bytes", int(sizeof CommandLineText - 1),
                 int(joined.size()));
        Log("WARNING: Command_Line - ", text, kTNSKindWarning);
        joined.resize(sizeof CommandLineText - 1);
    }
    memcpy(CommandLineText, joined.c_str(), joined.size() + 1);
    Log("INFO: Command_Line - ", CommandLineText, kTNSKindPlain);
    return CommandLineText;
}

} // namespace

const char *JoinCommandLine(int argc, const char16_t *const *argv) {
    return Join("", argc, argv, false);
}

const char *JoinCommandLineInFolder(int argc, const char16_t *const *argv) {
    // The folder is quoted whether or not it holds a blank: /home/u with the argument a gives
    // "-d/home/u" a.
    return Join("\"-d" + platform::current_folder() + "\"", argc, argv, true);
}
