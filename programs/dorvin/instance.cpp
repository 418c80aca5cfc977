#include "programs/dorvin/instance.h"

#include <cctype>
#include <cstring>

std::string Scan_Instance_Id(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] == '!') return argv[i] + 2;
    return "0";
}

bool Instance_Id_Valid(const std::string &id) {
    if (id.size() > kInstanceIdMax) return false;
    for (char c : id)
        if (!isalnum(uint8_t(c)) && !strchr("-_.!", c)) return false;
    return true;
}

InstanceNames Instance_Names(const std::string &id) {
    return {id, "DORVIN-" + id, "[" + id + "] - Tarnel DVI Viewer", "Tarnel.DORVIN.DDE." + id,
            "Tarnel.DORVIN.ID." + id};
}
