// Translated menu labels.
#include "programs/palisk/menu_labels.h"

#include "kernel/log.h"
#include "kernel/utilities.h"
#include "platform/profile.h"
#include "tansyl/tansyl.h"

#include <strings.h>

namespace {

// Looks labels up in the INI section of the user's menu language. translate_label gets the section
// name from Language, which reads both settings on its first call and keeps the answer while the
// program runs, so a later change to them has no effect until a restart. A lookup that finds
// nothing gives the label back as it came.
constexpr size_t kLanguageMax = 9, kTranslationMax = 128;

// The language whose section translates, or "" when translation is off; read once.
const std::string &Language() {
    static const std::string language = [] {
        const char *profile = TNSINIFile(1);
        std::string name =
            profile ? platform::profile_get_string(profile, "Options", "MenuLanguage", "") : "";
        name = name.substr(0, kLanguageMax);
        if (name.empty()) return name;
        LogMessage("Used language: ", name.c_str());
        std::string on =
            platform::profile_get_string(PrivateIniFile(), name.c_str(), "Translate", "Off");
        if (strcasecmp(on.c_str(), "Off") == 0) {
            LogMessage("BUT Translation must be switched On by: ", "Translate=On");
            return std::string();
        }
        return name;
    }();
    return language;
}

} // namespace

std::string translate_label(const std::string &label) {
    const std::string &language = Language();
    if (language.empty()) return label;
    // "Open@2" has the key "Open", and "@2" goes back behind the translation. With neither mark,
    // split is npos and the whole label is the key.
    size_t split = label.find('@');
    if (split == std::string::npos) split = label.find('\t');
    std::string key = label.substr(0, split);
    if (key.empty()) return label;
    std::string translation =
        platform::profile_get_string(PrivateIniFile(), language.c_str(), key.c_str(), "");
    if (translation.empty()) return label;
    translation = translation.substr(0, kTranslationMax);
    return split == std::string::npos ? translation : translation + label.substr(split);
}
