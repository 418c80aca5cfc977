// The system operators of the kernel module: folders, environment and time, deleting and
// renaming files, INI profiles, the registry, the shell, the console code page and Tansyl's
// settings and file search. Restricted mode refuses those that change anything outside the
// interpreter (the list is in restricted.cpp); its TNSFind only searches.
#include "kernel/kernel_module_internal.h"

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/registry_store.h"
#include "platform/shell.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The Windows profile (win.ini), below the user's config folder.
constexpr const char *kWindowsProfile = "/tarnel/win.ini";
constexpr char kFileListSeparator = ';';
// A longer name given to getenv is cut to this many bytes and looked up as the shorter name,
// without an error.
constexpr size_t kMaxEnvironmentName = 63;
// Earlier files of a profilestringforall list are asked for a key into this many bytes.
constexpr size_t kProbeSize = 32;
constexpr size_t kMaxPath = 4096;

// Depth counts from the top of the operand stack, so Text(0) is the operand pushed last. The
// result is a std::string of its own and stays valid after the operand is popped.
std::string Text(int32_t depth) {
    return PS_objectstring(ps::operand(depth));
}

// NormalizePath gets the bytes without their size, so it can only rewrite them in place, and the
// std::string keeps the length it had.
std::string Path(int32_t depth) {
    std::string path = Text(depth);
    NormalizePath(path.data());
    return path;
}

// A copy of a text that belongs to Tansyl or the platform, in the current VM, so that a
// put into the string never reaches their storage: 0 or VMerror.
PSNameId PushCopy(const char *text) {
    // A null text gives an empty string, and a text longer than a PostScript string can hold is
    // cut at kPSMaxLength rather than refused.
    size_t length = text ? strnlen(text, size_t(kPSMaxLength)) : 0;
    PSObject string = PS_newstring(int32_t(length));
    // A failed allocation shows only in the type of the returned object, so it has to be tested
    // before the bytes are written.
    if (PS_type(string) != kStringType) return PSErr.VMerror;
    if (length) memcpy(string.value.string, text, length);
    return PS_push(&string);
}

std::string WindowsProfile() {
    return platform::special_folder(platform::kFolderAppData) + kWindowsProfile;
}

// An empty element of a file list stands for the Windows profile, so "a.ini;" means a.ini first
// and win.ini after it.
std::string ProfileFile(const std::string &element) {
    return element.empty() ? WindowsProfile() : element;
}

// Splits at each separator and keeps empty elements, since ProfileFile gives them a meaning:
// "a.ini;;b.ini" gives "a.ini", "" and "b.ini". The list is never empty, as an empty text gives
// one empty element.
std::vector<std::string> FileList(const std::string &files) {
    std::vector<std::string> list;
    size_t begin = 0;
    for (;;) {
        size_t end = files.find(kFileListSeparator, begin);
        list.push_back(files.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) return list;
        // After a trailing separator begin equals the size of the text. Both find and substr
        // accept that position, and the next turn adds the last, empty element.
        begin = end + 1;
    }
}

// Asks about the whole list before the callers read from it. One refused file therefore refuses
// the operator, even when an earlier file could have answered.
PSNameId CheckProfileReads(const std::string &files) {
    for (const std::string &element : FileList(files))
        if (PSNameId refused = PS_checkread(ProfileFile(element).c_str())) return refused;
    return 0;
}

// A profile read into size bytes the way GetPrivateProfileString fills a buffer: at most
// size - 1 of them.
std::string ProfileRead(const std::string &file, const std::string &section, const std::string &key,
                        size_t size) {
    // An empty key goes down as null, which asks for the names of the section's keys instead of
    // one value. ProfileStringForall relies on this and splits the answer at its zero bytes.
    std::string value = platform::profile_get_string(file, section.c_str(),
                                                     key.empty() ? nullptr : key.c_str(), "");
    // With size 10 a value of 12 bytes keeps 9. Size 0 is taken apart because size - 1 would wrap
    // round to a huge number and cut nothing.
    value.resize(std::min(value.size(), size ? size - 1 : 0));
    return value;
}

PSNameId GetCwd() {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::vector<char> buffer(kMaxPath);
    // Zero and negative results both count as failure, so the buffer is read only after a path was
    // written to it.
    if (PS_getcwd(buffer.data(), int32_t(buffer.size())) <= 0) return PSErr.ioerror;
    return PS_filltext(&ps::operand(0), buffer.data(), false);
}

// Serves two operators: kModChdir changes the folder and never fails for a bad path, while the
// other code makes the folder and reports a failure.
PSNameId ChangeFolder(int code) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string path = Path(0);
    if (code == kModChdir) {
        (void)PS_chdir(path.c_str()); // chdir ignores a failure
    } else if (MakeDirs(path.c_str()) != 0) {
        return PSErr.invalidaccess;
    }
    // The operand goes only after the work is done, so an error return leaves it on the stack. The
    // other operators here mostly keep the same order.
    ps::pop(1);
    return 0;
}

// buffer name getenv -> substring true / false
PSNameId GetEnv() {
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    if (PS_restricted()) return PSErr.invalidfileaccess; // the environment is outside a document
    std::string name = Text(0).substr(0, kMaxEnvironmentName);
    const char *value = platform::get_environment(name);
    // An unset variable is an answer and not an error: buffer and name are both dropped and false
    // stands alone.
    if (!value) {
        ps::pop(2);
        return PS_pushbool(0);
    }
    // The buffer is filled before the name's slot is overwritten by the boolean, so if PS_filltext
    // reports an error both operands are still in place. On success the stack keeps its depth,
    // with the substring below true.
    if (PSNameId error = PS_filltext(&ps::operand(1), value, false)) return error;
    ps::operand(0) = PS_makebool(true);
    return 0;
}

// value name setenv
PSNameId SetEnv() {
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    std::string name = Text(0);
    // The environment stores entries as "name=value". A name "A=B" with the value "C" would read
    // back as the variable A holding "B=C", so such a name is refused, as is an empty one.
    if (name.empty() || name.find('=') != std::string::npos) return PSErr.rangecheck;
    if (!platform::set_environment(name, Text(1))) return PSErr.limitcheck;
    ps::pop(2);
    return 0;
}

// One code pushes the time as a text; the other pushes six integers, the year deepest and the
// seconds on top.
PSNameId GetTime(int code) {
    if (code == kModGetTime) {
        return PushCopy(platform::local_time_text());
    }
    platform::LocalTime now;
    if (!platform::local_time(&now)) return PSErr.ioerror;
    // Room for all six is checked before the first push, since the pushes below do not look at
    // their results. An overflow thus leaves no partial date on the stack.
    if (ps::room(6)) return PSErr.stackoverflow;
    for (int value : {now.year, now.month, now.day, now.hour, now.minute, now.second})
        ps::push(PS_makeint(value));
    return 0;
}

PSNameId DeleteOrRename(int code) {
    if (code == kModDeleteFile) {
        if (PSNameId error = ps::check({kStringType})) return error;
        if (!platform::remove_file(Path(0))) return PSErr.ioerror;
        ps::pop(1);
        return 0;
    }
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    // The old name lies below the new one: (a.txt) (b.txt) renames a.txt to b.txt.
    if (std::rename(Path(1).c_str(), Path(0).c_str()) != 0) return PSErr.ioerror;
    ps::pop(2);
    return 0;
}

// files section key buffer getprofilestring -> substring
PSNameId GetProfileString() {
    if (PSNameId error = ps::check({kStringType, kStringType, kStringType, kStringType}))
        return error;
    // The loop looks for the first file with a non-empty value. A key that is present but empty
    // counts as absent, so the search goes on to the next file.
    std::string section = Text(2), key = Text(1), value;
    if (PSNameId refused = CheckProfileReads(Text(3))) return refused;
    for (const std::string &element : FileList(Text(3))) {
        // The length of the caller's buffer limits the read, so a buffer of 20 bytes receives at
        // most 19.
        value = ProfileRead(ProfileFile(element), section, key, ps::operand(0).length);
        if (!value.empty()) break;
    }
    // When no file has the key, value is empty here and the operator returns an empty string, not
    // an error.
    if (PSNameId error = PS_filltext(&ps::operand(0), value, true)) return error;
    // The filled buffer object moves to the deepest of the four slots, and the pop then removes
    // the three above it, which leaves the substring as the only result.
    ps::operand(3) = ps::operand(0);
    ps::pop(3);
    return 0;
}

// files section procedure buffer profilestringforall
PSNameId ProfileStringForall(ps::OperatorCall &c) {
    if (PSNameId error = ps::check({kStringType, kStringType, ps::kProc, kStringType})) {
        return error;
    }
    // Both objects are copied off the stack because the pop below frees their slots, while the
    // walk needs them until its end. They are handed to c.ends together with each procedure call.
    PSObject held[2] = {ps::operand(1), ps::operand(0)};
    const PSObject &procedure = held[0], &buffer = held[1];
    // The key names go into the buffer by a plain memcpy, which does not look at the access flags,
    // so write access is checked here.
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    if (PSNameId refused = CheckProfileReads(Text(3))) return refused;
    std::vector<std::string> files = FileList(Text(3));
    std::string section = Text(2);
    // The operands leave before the first procedure runs, so each call sees the caller's own stack
    // with only the key name on top of it.
    ps::pop(4);
    PSNameId result = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // The empty key asks for the list of key names, separated by zero bytes. ProfileRead keeps
        // it shorter than the buffer, so the copy below fits.
        std::string keys = ProfileRead(ProfileFile(files[i]), section, "", buffer.length);
        if (!keys.empty()) memcpy(buffer.value.string, keys.data(), keys.size());
        // The walk goes over keys, not over the buffer, so a procedure that writes into the buffer
        // cannot change where the next name begins.
        for (size_t begin = 0; begin < keys.size();) {
            // The last name may have no zero byte after it. find then returns npos, and the
            // minimum brings the end back to the size of the list.
            size_t end = std::min(keys.find('\0', begin), keys.size());
            std::string key = keys.substr(begin, end - begin);
            bool earlier = false;
            // A key is reported for the first file that gives it a value and skipped for later
            // ones. A key that is empty in an earlier file does not count, which matches how
            // getprofilestring passes over empty values.
            for (size_t j = 0; j < i && !earlier; ++j)
                earlier = !ProfileRead(ProfileFile(files[j]), section, key, kProbeSize).empty();
            if (!earlier && !key.empty()) {
                // The name is pushed as a part of the buffer that shares its bytes. For the list
                // "a", zero, "bc", zero the second turn has begin 2 and end 4, so it pushes the
                // two bytes "bc".
                PSObject found = buffer;
                found.value.string += begin;
                found.length = uint16_t(end - begin);
                if (PSNameId error = PS_push(&found)) return error;
                // When the call ends the loop, the remaining keys and the remaining files are both
                // left out, and result is what the operator returns.
                if (c.ends(procedure, held, 2, &result)) return result;
            }
            begin = end + 1;
        }
    }
    return 0;
}

// file section key value setprofilestring
PSNameId SetProfileString() {
    if (PSNameId error = ps::check({kStringType, kStringType, kStringType, kStringType}))
        return error;
    std::string file = Text(3), section = Text(2), key = Text(1), value = Text(0);
    // Only the Windows profile has its folder made first, from the part of the path before the
    // last slash. A file that the program names gets no such help.
    if (file.empty()) {
        file = WindowsProfile();
        std::string reason;
        platform::make_directories(file.substr(0, file.rfind('/')), reason);
    }
    // Empty texts go down as null, so an empty key and an empty value are requests of their own
    // and not texts to store. With an empty key the value is passed as null too, whatever it held.
    platform::profile_write_string(file, section.c_str(), key.empty() ? nullptr : key.c_str(),
                                   key.empty() || value.empty() ? nullptr : value.c_str());
    ps::pop(4);
    return 0;
}

// PostScript integers are signed, so a key handle with its top bit set arrives negative; the cast
// restores its bits. For example -2147483647 becomes 0x80000001.
uint32_t Handle(int32_t depth) {
    return uint32_t(ps::operand(depth).value.integer);
}

// data hkey subkey RegSetValue -> boolean; data valuename hkey subkey RegSetValueEx -> boolean
PSNameId RegSetValue(bool ex) {
    // The types are listed from the deepest operand to the top. Subkey and handle lie at depths 0
    // and 1 in both forms, and only what is below them moves when a value name is present.
    PSNameId error = ex ? ps::check({kStringType, kStringType, kIntegerType, kStringType})
                        : ps::check({kStringType, kIntegerType, kStringType});
    if (error) return error;
    // The plain form works on the value with the empty name.
    std::string name = ex ? Text(2) : "";
    bool done = platform::registry_set_value(Handle(1), Text(0), name.c_str(), Text(ex ? 3 : 2));
    // One slot is kept, the one that held the data, and it takes the boolean. A failed write is
    // reported as false, not as an error.
    ps::pop(ex ? 3 : 2);
    ps::operand(0) = PS_makebool(done);
    return 0;
}

// buffer hkey subkey RegQueryValue -> substring true / false; RegQueryValueEx takes a value
// name below hkey. The plain one counts the value's terminating zero byte.
PSNameId RegQueryValue(bool ex) {
    PSNameId error = ex ? ps::check({kStringType, kStringType, kIntegerType, kStringType})
                        : ps::check({kStringType, kIntegerType, kStringType});
    if (error) return error;
    int32_t n = ex ? 4 : 3;
    std::string name = ex ? Text(2) : "", data;
    // The buffer object is copied because its slot is popped before it is pushed again as the
    // result.
    PSObject buffer = ps::operand(n - 1);
    bool found = platform::registry_get_value(Handle(1), Text(0), name.c_str(), &data);
    // The zero byte is added before the size is compared, so the data "abc" needs a buffer of 4
    // bytes in the plain form and 3 in the Ex form.
    if (!ex) data.push_back('\0');
    bool fits = found && data.size() <= buffer.length;
    if (fits && (error = PS_filltext(&buffer, data, false))) return error;
    ps::pop(n);
    // A missing value and a buffer that is too small look the same to the program: false alone,
    // with no substring below it.
    if (fits) ps::push(buffer);
    return PS_pushbool(fits);
}

PSNameId GetWindowsDirectory() {
    if (PSNameId error = ps::check({kStringType})) return error;
    return PS_filltext(&ps::operand(0), platform::special_folder(platform::kFolderWindows), false);
}

// buffer file directory FindExecutable -> substring integer
PSNameId FindExecutable() {
    if (PSNameId error = ps::check({kStringType, kStringType, kStringType})) return error;
    std::string program;
    int result = platform::find_executable(Path(1), Path(0), &program);
    if (PSNameId error = PS_filltext(&ps::operand(2), program, false)) return error;
    // File and directory are dropped and the filled buffer stays, so the integer lands directly
    // above the substring.
    ps::pop(2);
    return PS_pushint(result);
}

// operation file parameters directory showcommand shellexecute -> integer
PSNameId ShellExecute() {
    if (PSNameId error =
            ps::check({kStringType, kStringType, kStringType, kStringType, kIntegerType}))
        return error;
    // Only the file and the directory pass through Path. The operation and the parameters go on as
    // they were given.
    int result = platform::shell_execute(Text(4), Path(3), Text(2), Path(1));
    ps::pop(4);
    ps::operand(0) = PS_makeint(result);
    return 0;
}

// The page is read back after it is set, so the result is what the platform reports and not simply
// the number asked for.
PSNameId ConsoleCodePage() {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    platform::set_console_code_page(ps::operand(0).value.integer);
    ps::operand(0) = PS_makeint(platform::console_code_page());
    return 0;
}

// buffer request TNSFind -> substring; buffer key section TNSValue -> substring
PSNameId TansylQuery(int code) {
    bool find = code == kModTNSFind;
    PSNameId error = find ? ps::check({kStringType, kStringType})
                          : ps::check({kStringType, kStringType, kStringType});
    if (error) return error;
    int32_t n = find ? 2 : 3;
    // Restricted, a request only searches: management and recycling are refused.
    const char *answer = !find             ? TNSValue(Text(0).c_str(), Text(1).c_str())
                         : PS_restricted() ? TNSFindRestricted(Text(0).c_str())
                                           : TNSFind(Text(0).c_str());
    // A find without an answer is an error, whereas a missing setting gives an empty string below.
    if (find && !answer) return PSErr.invalidaccess;
    // The buffer is the deepest operand, at depth 1 for TNSFind and 2 for TNSValue. Popping the n
    // - 1 operands above it leaves it as the result.
    if ((error = PS_filltext(&ps::operand(n - 1), answer ? answer : "", true))) return error;
    ps::pop(n - 1);
    return 0;
}

PSNameId TansylChange(int code) {
    if (code == kModTNSNewFile) {
        if (PSNameId error = ps::check({kStringType})) return error;
        TNSNewFile(Path(0).c_str());
        ps::pop(1);
        return 0;
    }
    if (PSNameId error = ps::check({kStringType, kStringType, kStringType})) return error;
    TNSetValue(Text(0).c_str(), Text(1).c_str(), Text(2).c_str());
    ps::pop(3);
    return 0;
}

PSNameId IniFile(int code) {
    return PushCopy(TNSINIFile(code == kModTexmfIni ? 0 : 1));
}

} // namespace

// The functions from here on share one signature, an operator code and the running call, and
// reduce it to what the function behind them needs. Where two operators share a function, the code
// chooses between them.
PSNameId OpGetCwd(int, ps::OperatorCall &) {
    return GetCwd();
}

PSNameId OpChangeFolder(int code, ps::OperatorCall &) {
    return ChangeFolder(code);
}

PSNameId OpGetEnv(int, ps::OperatorCall &) {
    return GetEnv();
}

PSNameId OpSetEnv(int, ps::OperatorCall &) {
    return SetEnv();
}

PSNameId OpTime(int code, ps::OperatorCall &) {
    return GetTime(code);
}

PSNameId OpDeleteOrRename(int code, ps::OperatorCall &) {
    return DeleteOrRename(code);
}

PSNameId OpGetProfileString(int, ps::OperatorCall &) {
    return GetProfileString();
}

// The call itself is needed here because this operator runs a procedure of the program.
PSNameId OpProfileStringForall(int, ps::OperatorCall &c) {
    return ProfileStringForall(c);
}

PSNameId OpSetProfileString(int, ps::OperatorCall &) {
    return SetProfileString();
}

PSNameId OpRegSetValue(int code, ps::OperatorCall &) {
    return RegSetValue(code == kModRegSetValueEx);
}

PSNameId OpRegQueryValue(int code, ps::OperatorCall &) {
    return RegQueryValue(code == kModRegQueryValueEx);
}

PSNameId OpGetWindowsDirectory(int, ps::OperatorCall &) {
    return GetWindowsDirectory();
}

PSNameId OpFindExecutable(int, ps::OperatorCall &) {
    return FindExecutable();
}

PSNameId OpShellExecute(int, ps::OperatorCall &) {
    return ShellExecute();
}

PSNameId OpConsoleCodePage(int, ps::OperatorCall &) {
    return ConsoleCodePage();
}

PSNameId OpTansylQuery(int code, ps::OperatorCall &) {
    return TansylQuery(code);
}

PSNameId OpTansylChange(int code, ps::OperatorCall &) {
    return TansylChange(code);
}

PSNameId OpIniFile(int code, ps::OperatorCall &) {
    return IniFile(code);
}
