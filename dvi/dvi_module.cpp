// The DVI page view's operator module (start-up file "DVIView"): the font map lookup that
// findDVIfont uses, read from the dvips map file that TeX Live's updmap writes.
#include "dvi/dvi.h"
#include "kernel/operands.h"
#include "tansyl/tansyl.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr char kMapRequest[] = "<map>psfonts.map";
constexpr int kOpMapFont = 0;

struct MapEntry {
    std::string psName, fontFile, encodingFile, instructions;
};
std::map<std::string, MapEntry> FontMap;
// Set by ReadMap even if no map is found, so the search and its warning come only once.
bool MapRead = false;

// One line of a dvips map: the TeX name, the PostScript name, "instructions", and
// <file entries (an .enc file is the encoding, another the font program).
void ReadMapLine(const std::string &line) {
    // Lines starting with one of these four characters hold no entry.
    if (line.empty() || strchr("%#*;", line[0])) return;
    std::istringstream in(line);
    std::string texName;
    if (!(in >> texName)) return;
    MapEntry entry;
    std::string word;
    while (in >> word) {
        // Instructions may contain blanks, so words are joined again until the closing quote. The
        // words "0.167 and SlantFont" become 0.167 SlantFont; without a closing quote the rest of
        // the line is taken.
        if (word[0] == '"') {
            std::string text = word.substr(1);
            while (text.find('"') == std::string::npos && in >> word)
                text += " " + word;
            entry.instructions = text.substr(0, text.find('"'));
        } else if (word[0] == '<') {
            // Strips the < and [ marks, so <[8r.enc gives 8r.enc. After a < standing alone, the
            // file is the next word.
            size_t start = word.find_first_not_of("<[");
            if (start == std::string::npos) in >> word, start = 0;
            std::string file = word.substr(start);
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".enc") == 0)
                entry.encodingFile = file;
            else
                entry.fontFile = file;
        } else if (entry.psName.empty()) {
            // Only the first bare word is the PostScript name; later ones are ignored.
            entry.psName = word;
        }
    }
    // A line with no PostScript name uses the TeX name for it.
    if (entry.psName.empty()) entry.psName = texName;
    // emplace doesn't replace an entry, so the first line for a TeX name wins.
    FontMap.emplace(texName, entry);
}

void ReadMap() {
    MapRead = true;
    const char *path = TNSFind(kMapRequest);
    // A result that starts with [ is treated as not found, like a null or empty one.
    if (!path || !*path || path[0] == '[') {
        LogMessage("WARNING: no font map: ", kMapRequest);
        return;
    }
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        ReadMapLine(line);
}

// texname .dvimapfont -> psname fontfile encodingfile instructions true / false
PSNameId MapFont(ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kAny})) return error;
    const PSObject &key = ps::operand(0);
    std::string name;
    if (PS_type(key) == kNameType) {
        name = PS_nametext(key.value.name);
    } else if (PS_type(key) == kStringType) {
        name.assign(reinterpret_cast<const char *>(key.value.string), key.length);
    } else {
        return PSErr.typecheck;
    }
    // The map is read at the first lookup, not at start-up.
    if (!MapRead) ReadMap();
    auto found = FontMap.find(name);
    if (found == FontMap.end()) {
        // The name gives way to a lone false, so the stack height stays the same.
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    // Five results take the place of one operand, so four more places are needed. This is checked
    // before the pop, while the name is still on the stack for an error.
    if (PSNameId error = ps::room(4)) return error;
    ps::pop(1);
    const MapEntry &entry = found->second;
    PSNameId id = PS_nameid(entry.psName.c_str(), kPSNameCopy);
    if (id == kPSNoName) return PSErr.limitcheck;
    PSObject psName = PS_makename(id, false);
    PS_push(&psName);
    // A part that the map line lacks is pushed as an empty string, so a found font gives five
    // results.
    for (const std::string *text : {&entry.fontFile, &entry.encodingFile, &entry.instructions})
        if (PSNameId error = PS_pushstring(text->c_str(), 1)) return error;
    PS_pushbool(1);
    return 0;
}

const PSOperatorEntry kDviOperators[] = {{kOpMapFont, ".dvimapfont"}, {0, nullptr}};

int DviModule_Init() {
    return 0;
}

PSNameId DviModule_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &call) {
        return code == kOpMapFont ? MapFont(call) : PSErr.unregistered;
    });
}

} // namespace

PSOperatorModule DVI_Module() {
    return {kDviOperators, DviModule_Init, DviModule_Dispatch, nullptr, nullptr, "DVIView"};
}
