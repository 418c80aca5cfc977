// Writes the libFuzzer dictionary of the PostScript targets: every name the started interpreter
// defines (the keys of systemdict and of the standard dictionaries, with the graphics module
// loaded as in the targets) and every operator of the module tables, one quoted entry a line.
//   postscript_names FILE...   writes the same dictionary to each FILE
#include "fuzz_interpreter.h"
#include "graphics/graphics.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

// libFuzzer's dictionary syntax: a quoted string with \\, \" and \xNN escapes.
std::string Entry(const std::string &name) {
    std::string entry = "\"";
    for (unsigned char c : name) {
        if (c == '\\' || c == '"') {
            entry += '\\';
            entry += char(c);
        } else if (c < 0x20 || c > 0x7E) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            entry += hex;
        } else {
            entry += char(c);
        }
    }
    return entry + "\"";
}

void AddKeys(const PSDict *dict, std::set<std::string> *names) {
    if (!dict || !dict->entries) return;
    for (int32_t i = 0; i < dict->count; ++i) {
        int32_t key = dict->entries[i].key;
        if (key <= 0 || PS_isintkey(key)) continue;
        std::string name = PS_nametext(PS_keyname(key));
        // Booleans are stored under "booleantype\ttrue" and "booleantype\tfalse".
        if (!name.empty() && name.find('\t') == std::string::npos) names->insert(name);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::filesystem::path folder;
    if (!fuzz::Start(&argv, "postscript-names", &folder)) return 1;
    PSOperatorModule modules[] = {{}, PSGraph_Module(), {}};
    if (!PS_init("Fuzz", modules, 0)) return 1;

    std::set<std::string> names;
    for (const PSDict *dict : {PSSystemDict, PSFilterDict, PSUserDict, PSGlobalDict, PSStatusDict,
                               PSErrorDict, PSErrorInfo}) {
        AddKeys(dict, &names);
    }
    for (int m = 0; m < PSModuleCount; ++m) {
        for (const PSOperatorEntry *op = PSModules[m].names; op && op->name; ++op) {
            std::string name = op->name[0] == '/' ? op->name + 1 : op->name;
            if (!name.empty()) names.insert(name);
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::ofstream out(argv[i]);
        for (const std::string &name : names)
            out << Entry(name) << '\n';
        if (!out) {
            std::fprintf(stderr, "postscript_names: can't write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
