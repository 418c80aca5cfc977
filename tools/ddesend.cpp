// ddesend SERVICE TEXT [TOPIC]: hands a command line to a running program's DDE service, as a
// second instance does with SendCommand (topic "CommandLine" unless given).
// ddesend --request SERVICE ITEM: prints the service's reply to a Request of the item.
// Exit code 0 when the service took it or answered, 1 when no server answered, the topic was
// refused or the request got no reply, 2 for bad usage.
#include "shell/dde_link.h"

#include <wx/init.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    bool request = argc > 1 && strcmp(argv[1], "--request") == 0;
    if (request ? argc != 4 : argc < 3 || argc > 4) {
        fputs("usage: ddesend SERVICE TEXT [TOPIC]\n       ddesend --request SERVICE ITEM\n",
              stderr);
        return 2;
    }
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        fputs("ddesend: the toolkit can't start\n", stderr);
        return 1;
    }
    if (request) {
        std::string reply;
        if (!RequestFrom(argv[2], argv[3], &reply)) return 1;
        printf("%s\n", reply.c_str());
        return 0;
    }
    return SendCommandTo(argv[1], argc > 3 ? argv[3] : kDdeTopic, argv[2]) ? 0 : 1;
}
