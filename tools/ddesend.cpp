// ddesend SERVICE TEXT [TOPIC]: hands a command line to a running program's DDE service, as a
// second instance does with SendCommand (topic "CommandLine" unless given). Exit code 0 when
// the service took it, 1 when no server answered or the topic was refused, 2 for bad usage.
#include "shell/dde_link.h"

#include <wx/init.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        fputs("usage: ddesend SERVICE TEXT [TOPIC]\n", stderr);
        return 2;
    }
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        fputs("ddesend: the toolkit can't start\n", stderr);
        return 1;
    }
    return SendCommandTo(argv[1], argc > 3 ? argv[3] : kDdeTopic, argv[2]) ? 0 : 1;
}
