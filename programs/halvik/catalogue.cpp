// Halvik's settings file "Halvik.INI" and the catalogue of documents: the documents of [DOC]
// with their keyword files, then the documents of the word index.
#include "kernel/utilities.h"
#include "model.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "tansyl/tansyl.h"

#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr const char *kSettingsPath = "$TEXMF/Halvik//";
constexpr const char *kSettingsName = "Halvik.ini";
constexpr const char *kBareSettingsName = "Halvik.INI";
constexpr const char *kLanguage = "ENG";
constexpr const char *kSearchSection = "Halvik.Search";
constexpr size_t kMaxSetting = 127;
constexpr size_t kMaxDocumentFile = 63;
constexpr size_t kMaxSearchFlag = 31;

HalvikSettings &Settings() {
    static HalvikSettings settings;
    return settings;
}

bool Exists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::string Setting(const char *section, const char *key) {
    std::string value = platform::profile_get_string(Settings().ini_file, section, key, "");
    if (value.size() > kMaxSetting) {
        LogMessage("ERROR: Setting too long: ", key);
        return "";
    }
    return value;
}

int SearchFlag(const std::string &title) {
    if (title[0] == '*') return 2;
    const char *profile = TNSINIFile(1);
    std::string value =
        profile ? platform::profile_get_string(profile, kSearchSection, title.c_str(), "Y") : "Y";
    if (value.size() > kMaxSearchFlag) value.resize(kMaxSearchFlag);
    switch (value.empty() ? 0 : value[0]) {
    case 'Y':
    case 'y':
        return 1;
    case 'P':
    case 'p':
        return 2;
    default:
        return 0;
    }
}

} // namespace

const HalvikSettings &Halvik_Settings() {
    return Settings();
}

std::vector<DocumentRecord> &Catalogue() {
    static std::vector<DocumentRecord> records;
    return records;
}

int Halvik_Init() {
    // A host's own hook (a test's capture) stays.
    if (LogHook host = SetLogHook(Halvik_Log)) SetLogHook(host);
    LogMessage("Halvik_Init --- ", "Start");
    HalvikSettings &settings = Settings();
    const char *found = TNSearch(kSettingsPath, kSettingsName);
    settings.ini_file = found ? found : platform::windows_folder() + "/" + kBareSettingsName;
    LogMessage("Private INI file: ", settings.ini_file.c_str());
    settings.trace = atoi(Setting("Setup", "Trace").c_str());
    settings.root = Setting("Setup", "Root");
    for (size_t at; (at = settings.root.find("%s")) != std::string::npos;)
        settings.root.erase(at, 2);
    const std::string index = WordIndex_Locate();
    LogMessage("Halvik_Init --- WXFileName=", index.c_str());
    if (!index.empty()) WordIndex_Open(index.c_str());
    LogMessage("Halvik --- ", "End");
    return 1;
}

void Collect_Documents() {
    std::vector<DocumentRecord> &records = Catalogue();
    records.clear();
    const HalvikSettings &settings = Settings();
    for (const platform::ProfileEntry &entry :
         platform::profile_entries(settings.ini_file, "DOC")) {
        const std::string &key = entry.key;
        if (settings.trace) LogMessage("Collect Document:", key.c_str());
        const std::string &value = entry.value;
        if (value.empty()) continue;
        if (value.size() > kMaxDocumentFile) {
            LogMessage("ERROR: Document file name too long: ", value.c_str());
            continue;
        }
        const char *found = TNSearch(kDocumentFileType, value.c_str());
        if (!found) {
            if (settings.trace) LogMessage(value.c_str());
            continue;
        }
        const std::string path = found;
        if (!Exists(path)) {
            LogMessage("ERROR: There is not Accesible Document file: ", path.c_str());
            continue;
        }
        if (settings.trace) LogMessage("Attach document: ", path.c_str());
        Document_Add(key.c_str(), value.c_str(), path.c_str(), kLanguage);
    }
    for (int d = 1; d <= WordIndex_DocumentCount(); ++d) {
        std::string name;
        if (!WordIndex_DocumentName(d, &name)) continue;
        std::string title = name;
        for (char &c : title)
            if (c == '/' || c == '\\') c = '>';
        if (int(records.size()) >= kMaxDocuments) {
            LogMessage("ERROR: Too many documents when try to add: ", title.c_str());
            continue;
        }
        DocumentRecord record;
        record.title = title;
        record.file = record.path = name;
        record.language = kLanguage;
        records.push_back(record);
    }
}

int Document_Add(const char *title, const char *file, const char *path, const char *language) {
    std::vector<DocumentRecord> &records = Catalogue();
    for (size_t i = 0; i < records.size(); ++i)
        if (strcasecmp(records[i].title.c_str(), title) == 0 &&
            strcasecmp(records[i].language.c_str(), language) == 0)
            return int(i);
    if (int(records.size()) >= kMaxDocuments) {
        LogMessage("ERROR: Too many documents when try to add: ", title);
        return -1;
    }
    DocumentRecord record;
    record.title = title;
    record.file = file;
    record.path = path;
    record.language = language;
    records.push_back(record);
    const int added = int(records.size()) - 1;
    for (int i = added - 1; i >= 0; --i) {
        if (strcasecmp(records[i].title.c_str(), title) != 0) continue;
        records[added].same_title = i;
        return i;
    }
    if (!Load_Document_Index(added, true)) return added;
    records[added].search_flag = SearchFlag(records[added].title);
    return added;
}

int Load_Document_Index(int record, bool load_keywords) {
    std::string name = Catalogue()[record].file;
    if (name.size() > kMaxSetting) return 0;
    if (Settings().trace) LogMessage("INFO: Load_Document_Index - ", name.c_str());
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    name += ".ddf";
    const char *found = TNSearch(kDocumentFileType, name.c_str());
    if (!found) return 0;
    const std::string path = found;
    if (platform::profile_keys(path, "Keywords").empty()) return 0;
    Catalogue()[record].keyword_file = path;
    if (load_keywords) Load_Keys(path.c_str(), record);
    return 1;
}

void Halvik_Reset() {
    Settings() = HalvikSettings{};
    Catalogue().clear();
    Keyword_Reset();
    WordIndex_Close();
}
