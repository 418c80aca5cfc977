// ttfprobe tables FONT | metrics FONT | edit FONT NEWFAMILY OUT | name FONT ID
//          | sysfont FACE WEIGHT ITALIC CHARSET
//
// What the TrueType reader and operators make of a font:
//   tables   ttf_load's directory in file order: TAG CHECKSUM OFFSET LENGTH (spaces in tags
//            as _, the checksum in hexadecimal)
//   metrics  "unitsPerEm=U bbox=X0 Y0 X1 Y1", then KEY INDEX WIDTH a glyph in glyph order from
//            loadttfmetric and loadttfglyphs (KEY a glyph name or a character code)
//   edit     editTTF: OUT is FONT with the family NEWFAMILY
//   name     ttfnametable: the bytes of the first record of name ID in hexadecimal
//   sysfont  checksysfont: true or false
// Exit 0; 1 with the reader's message for a font it can't read (edit leaves no OUT); 2 for bad
// arguments.
#include "fonts/fonts.h"
#include "fonts/truetype.h"
#include "kernel/operands.h"
#include "tools/font_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using tools::HexString;
using tools::Problems;

int Usage() {
    fprintf(stderr, "usage: ttfprobe tables FONT | metrics FONT | edit FONT NEWFAMILY OUT | "
                    "name FONT ID | sysfont FACE WEIGHT ITALIC CHARSET\n");
    return 2;
}

int Fail(const std::string &subject, const char *problem) {
    fprintf(stderr, "ttfprobe: %s: %s\n%s", subject.c_str(), problem, Problems.c_str());
    return 1;
}

bool Integer(const char *text) {
    char *end = nullptr;
    strtol(text, &end, 10);
    return *text && !*end;
}

std::string KeyText(int32_t key) {
    return PS_isintkey(key) ? std::to_string(PS_keyint(key)) : PS_nametext(PS_keyname(key));
}

int Tables(const std::string &path) {
    std::unique_ptr<TTFFile> font = ttf_load(path.c_str());
    if (!font) return Fail(path, "not a font ttf_load reads");
    for (int i = 0; i < font->tableCount; ++i) {
        const TTFTable &table = *font->tables[i];
        std::string tag = TTF_TagText(table.tag);
        std::replace(tag.begin(), tag.end(), ' ', '_');
        printf("%s %08X %u %u\n", tag.c_str(), table.checksum, table.offset, table.length);
    }
    return 0;
}

int Metrics(const std::string &path) {
    std::string program = HexString(path) + " loadttfmetric " + HexString(path) + " loadttfglyphs";
    PS_clearstack();
    if (PSNameId error = PS_runstring(program.c_str())) return Fail(path, PS_nametext(error));
    const PSDict *glyphs = ps::operand(0).value.dict, *widths = ps::operand(3).value.dict;
    const PSObject &box = ps::operand(1);
    printf("unitsPerEm=%d bbox=%d %d %d %d\n", ps::integer(2), box.value.array[0].value.integer,
           box.value.array[1].value.integer, box.value.array[2].value.integer,
           box.value.array[3].value.integer);
    std::vector<std::tuple<int32_t, std::string, int32_t>> rows;
    for (int32_t i = 0; i < glyphs->count; ++i) {
        const PSDictEntry &entry = glyphs->entries[i];
        int32_t at = PS_known(widths, entry.key);
        int32_t width = at < 0 ? 0 : widths->entries[at].value.value.integer;
        rows.emplace_back(entry.value.value.integer, KeyText(entry.key), width);
    }
    std::sort(rows.begin(), rows.end());
    for (const auto &[index, key, width] : rows)
        printf("%s %d %d\n", key.c_str(), index, width);
    return 0;
}

int Edit(const std::string &path, const std::string &family, const std::string &out) {
    std::string program = HexString(family) + " " + HexString(out) +
                          " (w) file dup /out exch def " + HexString(path) +
                          " editTTF out closefile";
    if (PSNameId error = PS_runstring(program.c_str())) {
        unlink(out.c_str());
        return Fail(path, PS_nametext(error));
    }
    return 0;
}

int Name(const std::string &path, const char *id) {
    std::string program =
        "65535 string " + std::string(id) + " " + HexString(path) + " ttfnametable";
    PS_clearstack();
    if (PSNameId error = PS_runstring(program.c_str())) return Fail(path, PS_nametext(error));
    const PSObject &bytes = ps::operand(0);
    for (int32_t i = 0; i < bytes.length; ++i)
        printf("%02X", bytes.value.string[i]);
    printf("\n");
    return 0;
}

int SysFont(char **request) {
    std::string program = HexString(request[0]) + " " + request[1] + " " + request[2] + " " +
                          request[3] + " checksysfont";
    PS_clearstack();
    if (PSNameId error = PS_runstring(program.c_str())) return Fail(request[0], PS_nametext(error));
    printf("%s\n", ps::operand(0).value.boolean ? "true" : "false");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    std::string command = argv[1];
    struct {
        const char *name;
        int operands;
    } forms[] = {{"tables", 1}, {"metrics", 1}, {"edit", 3}, {"name", 2}, {"sysfont", 4}};
    bool known = false;
    for (const auto &form : forms)
        known |= command == form.name && argc == 2 + form.operands;
    bool numbers = true; // name's ID, sysfont's weight, italic and charset
    if (command == "name" || command == "sysfont")
        for (int i = 3; i < argc; ++i)
            numbers &= Integer(argv[i]);
    if (!known || !numbers) return Usage();
    SetLogHook(tools::KeepProblems);
    PSOperatorModule modules[] = {{}, PSTrueType, {}};
    if (!PS_init("ttfprobe", modules, 0)) return Fail("ttfprobe", "the interpreter did not start");
    if (command == "tables") return Tables(argv[2]);
    if (command == "metrics") return Metrics(argv[2]);
    if (command == "edit") return Edit(argv[2], argv[3], argv[4]);
    if (command == "sysfont") return SysFont(argv + 2);
    return Name(argv[2], argv[3]);
}
