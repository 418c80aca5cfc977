// The DDE command link over the toolkit's IPC classes: a program's service, named after its
// main window, takes a command line as an Execute on the topic "CommandLine" and hands it to
// the receiver the program installed; SendCommand hands a command line to a running instance. A
// service is a Unix socket of that name and the X display in the user's private socket folder.
#pragma once

#include <wx/ipc.h>

#include <set>
#include <string>

inline constexpr const char *kDdeTopic = "CommandLine";
inline constexpr const char *kDdeHost = "localhost";

class MyServer;

class MyConnection : public wxConnection {
  public:
    explicit MyConnection(MyServer *server) : server(server) {}
    ~MyConnection() override;
    bool OnExec(const wxString &topic, const wxString &data) override;
    const void *OnRequest(const wxString &topic, const wxString &item, size_t *size,
                          wxIPCFormat format) override;
    bool OnPoke(const wxString &topic, const wxString &item, const void *data, size_t size,
                wxIPCFormat format) override;
    bool OnStartAdvise(const wxString &topic, const wxString &item) override;
    bool OnStopAdvise(const wxString &topic, const wxString &item) override;
    bool OnDisconnect() override;

  protected:
    bool DoAdvise(const wxString &item, const void *data, size_t size, wxIPCFormat format) override;

  private:
    MyServer *server;
    wxString adviseItem;
    std::string reply; // the data of the last request
};

class MyServer : public wxServer {
  public:
    ~MyServer() override;
    wxConnectionBase *OnAcceptConnection(const wxString &topic) override;
    // Deletes a connection whose client went.
    void Disconnected(MyConnection *connection);

  private:
    std::set<MyConnection *> connections; // the conversations that go on
};

class CmdConnection : public wxConnection {
  public:
    const void *Request(const wxString &item, size_t *size, wxIPCFormat format) override;
    bool OnAdvise(const wxString &topic, const wxString &item, const void *data, size_t size,
                  wxIPCFormat format) override;
    bool OnDisconnect() override;

  protected:
    bool DoExecute(const void *data, size_t size, wxIPCFormat format) override;
    bool DoPoke(const wxString &item, const void *data, size_t size, wxIPCFormat format) override;
};

class MyClient : public wxClient {
  public:
    ~MyClient() override;
    wxConnectionBase *OnMakeConnection() override;

    CmdConnection *connection = nullptr;
};

// The socket path of a service name on this X display, "" when the user has no private socket
// folder (logged).
std::string DdeServicePath(const char *service);
// What a server does with an Execute's command line (none installed: it is only logged).
using CommandLineReceiver = void (*)(const char *text);
void SetCommandLineReceiver(CommandLineReceiver receiver);
// Creates the server of the service: null when it can't be registered (logged).
MyServer *StartDdeServer(const char *service);
// 1 when a server of the service took the command line, 0 when none answered.
int SendCommand(const char *service, const char *text);
// Joins argv[1] .. argv[argc - 1], blanks between and quotes around an argument with a blank,
// into a buffer of kCommandLineMax bytes (a longer line is cut, with a warning).
inline constexpr int kCommandLineMax = 4096;
const char *JoinCommandLine(int argc, const char16_t *const *argv);
// JoinCommandLine after the caller's working folder as one quoted item, "-d" and the folder, so
// that a running instance finds relative names where the command was given. Neither the folder
// nor any argument is cut; the text lives until the next call.
const char *JoinCommandLineInFolder(int argc, const char16_t *const *argv);
// SendCommand's conversation with a service and topic of the caller's.
int SendCommandTo(const char *service, const char *topic, const char *text);
// A Request of an item on the topic CommandLine: false when nothing was answered.
bool RequestFrom(const char *service, const char *item, std::string *reply);
