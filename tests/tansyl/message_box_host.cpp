// A program that loads libtansyl.so as the suite's programs do and shows the library's message
// boxes through a hook of its own, which prints them on standard output. It ends the library
// and starts it again with the user folder given, which the start fails to make.
#include "platform/message_box.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <cstdlib>

namespace {

int PrintBox(const char *text, const char *caption, platform::MessageIcon,
             platform::MessageButtons) {
    std::printf("%s: %s\n", caption, text);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: message_box_host APPDATA\n");
        return 2;
    }
    platform::set_message_box_hook(PrintBox);
    DllEntryPoint(nullptr, kTNSProcessDetach, nullptr);
    setenv("APPDATA", argv[1], 1);
    return DllEntryPoint(nullptr, kTNSProcessAttach, nullptr) == 1 ? 0 : 1;
}
