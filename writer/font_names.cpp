// The names fonts are stored under: the "PDF Font Name Mapping" section of the program's
// private INI file, with "*" patterns, and the subset tag of a font embedded as a subset.
#include "platform/profile.h"
#include "writer/writer_internal.h"

namespace {

constexpr char kSection[] = "PDF Font Name Mapping";
constexpr size_t kValueLimit = 127; // values are read into 128 bytes
constexpr int kTagLetters = 6;

// The value of a key; a missing key or one whose value begins with ";" has none.
bool Value(const std::string &ini, const std::string &key, std::string *value) {
    *value = platform::profile_get_string(ini, kSection, key.c_str(), ";");
    if (!value->empty() && (*value)[0] == ';') return false;
    if (value->size() > kValueLimit) value->resize(kValueLimit);
    return true;
}

// The name through the section: the key of the name, else the longest "prefix*" key with the
// rest of the name after its value.
std::string Mapped(const std::string &ini, const std::string &name) {
    std::string value;
    if (Value(ini, name, &value)) {
        LogMessage(("Store font " + name + " as ").c_str(), value.c_str());
        return value;
    }
    for (size_t prefix = name.size(); prefix-- > 0;) {
        if (!Value(ini, name.substr(0, prefix) + "*", &value)) continue;
        std::string result = value + name.substr(prefix);
        if (result.size() > kValueLimit) result.resize(kValueLimit);
        LogMessage(("Store font " + name + " as ").c_str(), result.c_str());
        return result;
    }
    LogMessage("WARNING: Font is loaded into PDF without name mapping: ", name.c_str());
    return name;
}

} // namespace

const char *FontNameMapping_Map(FontNameMapping *mapping, const char *name, uint32_t tag) {
    if (mapping->state == 0) {
        bool any = !platform::profile_keys(mapping->ini, kSection).empty();
        mapping->state = any ? 1 : -1;
        if (!any)
            LogMessage("WARNING: ", "Name Mapping for fonts embedded into PDF is switched off");
    }
    if (mapping->cached && mapping->name == name) return mapping->result.c_str();
    mapping->cached = true;
    mapping->name = name;
    mapping->result.clear();
    for (uint32_t n = tag, i = 0; tag && i < kTagLetters; ++i, n /= 26)
        mapping->result += char('A' + n % 26);
    if (tag) mapping->result += '+';
    mapping->result += mapping->state > 0 ? Mapped(mapping->ini, name) : name;
    return mapping->result.c_str();
}

namespace {
FontNameMapping &Mapping() {
    static FontNameMapping mapping = [] {
        FontNameMapping m;
        m.ini = PrivateIniFile();
        return m;
    }();
    return mapping;
}
} // namespace

const char *PDFWrite_MapFontName(const char *name) {
    return FontNameMapping_Map(&Mapping(), name, PdfSubsetTag);
}

void PDFWrite_NewFontName() {
    Mapping().cached = false;
}
