// Restricted mode, for running document content, and the document run that turns it on.
//
// Design: everything that runs while a document's code can be reached runs restricted.
// Document code, and the host's own procedures while a page of a document is drawn, run in a
// kernel::DocumentRun; so whatever a document planted (a procedure under a host's name in
// TeXDict or userdict, a font's BuildChar, a transfer function, a pattern's PaintProc) runs
// restricted whoever calls it. The host calls its own procedures from a read-only dictionary
// made before any document code runs, never by a name a document can define. And nothing a
// document does outlives its run where the suite's unrestricted code would meet it: restricted
// mode refuses writes into the dictionaries shared with that code (systemdict, statusdict:
// kDictShared; errordict outside a document run, while inside one its stores are the run's own,
// put back when the outermost run ends, and the procedures it stored there run restricted in its
// time budget, as an EPS file's error procedures run under dvips; into globaldict, whose names
// stand before systemdict's, none of systemdict's names: kDictSharedNames; into userdict,
// customdict and internaldict (where the writer keeps its hooks and fonts add their flex
// procedures) none of the names the host defined there before documents ran, and into what those
// hold; into systemdict's procedures, kernel::keep_host_names), and .forceput and readwriteaccess,
// which would open a read-only dictionary. What a document defines in userdict, globaldict,
// customdict or internaldict stays there for the documents (an EPS file's own findfont or
// setscreen), but where it shadows systemdict's code the host's unrestricted code passes over it
// when it looks the name up, so a standard procedure the host calls by name (>>, store, findfont)
// is always systemdict's. A host that runs a procedure by a name it may not have defined asks
// kernel::host_defines, and runs it as document code when the host didn't. Global VM stays open to
// documents, as PGF keeps its patterns there; what a document makes there the host meets inside a
// document run.
//
// Reads stay inside the document's world: the folder of the document a run was started for
// (and the folders below it), the TeX trees ($TEXMF) and the folders of TEXMFREADABLE in
// TEXMF.INI (the system's fonts), all compared after links are resolved. Anywhere else a file, a
// listing or a status gives invalidfileaccess, as getenv always does; so a document can't draw
// /etc/passwd or the environment on its page.
//
// A document can't hang its page: the outermost document run starts a time budget
// (DocumentTimeLimit) of the processor time of the thread that runs it, so a font being made
// by an outside program or a busy machine doesn't use it up. When it runs out, the run that is
// going fails with timeout at each of its next steps (its error handlers and the report excepted,
// so that stopped ends and the error is shown); document code that starts later is refused, and the
// host's own drawing of the page goes on for one more budget, after which everything fails and the
// page is drawn as far as it got.
//
// An operator runs in restricted mode only when its row in its module's table marks it for
// documents (kernel/interp.h, kPSDoc); every other raises invalidaccess before it runs, so a
// new module is closed to documents until its rows are marked.
// Operators open to documents but refused for some operands check PS_restricted() themselves:
// file, gzfile and filter targets opened for writing, setglobal with a dynamic dictionary,
// .exec4cache with a cache file (not one in memory), and TNSFind, which only searches; those
// that read a path ask PS_checkread.
#include "kernel/exec_internal.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The clock is read on one PS_exec in this many.
constexpr uint32_t kBudgetTickMask = 255;

// The folders besides the document's, ';'-separated as Tansyl expands a path list: the TeX
// trees, and what the installation adds.
constexpr const char *kTreeFoldersRequest = "?\?<$TEXMF;$TEXMFREADABLE>";
// The folder of the fonts made on demand, which the list above leaves out until it exists.
constexpr const char *kUserFontsRequest = "?<$TEXMFUSERFONTS>";

constexpr bool &Restricted = PSKernel.exec.restricted;
// By module number and code.
constexpr std::vector<std::vector<bool>> &Refused = PSKernel.exec.refused;

const std::vector<std::string> &TreeFolders() {
    std::vector<std::string> &folders = PSKernel.exec.treeFolders;
    if (PSKernel.exec.treeFoldersFound) return folders;
    PSKernel.exec.treeFoldersFound = true;
    const char *list = TNSFind(kTreeFoldersRequest);
    std::string text = list ? list : "";
    for (size_t begin = 0; begin < text.size();) {
        size_t end = std::min(text.find(';', begin), text.size());
        std::string element = text.substr(begin, end - begin);
        begin = end + 1;
        if (element.compare(0, 2, "!!") == 0) element.erase(0, 2);
        std::string folder = element.empty() ? "" : platform::real_path(element);
        if (!folder.empty()) folders.push_back(folder);
    }
    // Named as it will be: the fonts in it are checked by their resolved paths.
    const char *user_fonts = TNSFind(kUserFontsRequest);
    if (user_fonts && user_fonts[0] == '/' && platform::real_path(user_fonts).empty())
        folders.push_back(std::filesystem::path(user_fonts).lexically_normal().string());
    return folders;
}

bool Inside(const std::string &path, const std::string &folder) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// The path with its links resolved; a missing file by its resolved folder; "" when neither
// resolves.
std::string Resolved(const std::string &path) {
    std::string resolved = platform::real_path(path);
    if (!resolved.empty()) return resolved;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    resolved = platform::real_path(folder);
    if (resolved.empty()) return "";
    return resolved + (resolved == "/" ? "" : "/") + path.substr(slash + 1);
}

// Whether the key is one the host defined in the dictionary before documents ran, or, in userdict,
// customdict (which stand before systemdict) and internaldict (which the host's procedures and
// fonts begin), an internal name of systemdict's.
bool HostName(const PSDict *dict, int32_t key) {
    const std::vector<int32_t> *names = dict == PSUserDict       ? &PSKernel.exec.hostNames
                                        : dict == PSCustomDict   ? &PSKernel.exec.hostCustomNames
                                        : dict == PSInternalDict ? &PSKernel.exec.hostInternalNames
                                                                 : nullptr;
    if (!names) return false;
    const std::vector<int32_t> &system = PSKernel.exec.hostSystemNames;
    return std::binary_search(names->begin(), names->end(), key) ||
           std::binary_search(system.begin(), system.end(), key);
}

// The keys of systemdict's procedures and data under internal names (with a '.', or beginning
// with '@' or '$', as the modules name theirs), which the host's procedures reach by name when
// they run unrestricted: a document's definition of one in userdict would run or be read in
// their place. Its operators are bound into the host's procedures, and the standard names
// (findfont, setscreen, ...) stay the documents' to redefine, as EPS files do.
std::vector<int32_t> InternalSystemKeys() {
    std::vector<int32_t> keys;
    for (int32_t i = 0; PSSystemDict && i < PSSystemDict->count; ++i) {
        const PSDictEntry &entry = PSSystemDict->entries[i];
        if (!PS_isintkey(entry.key) && PS_type(entry.value) != kOperatorType) {
            const char *name = PS_nametext(PS_keyname(entry.key));
            if (name && (strchr(name, '.') || name[0] == '@' || name[0] == '$'))
                keys.push_back(entry.key);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<int32_t> Keys(const PSDict *dict) {
    std::vector<int32_t> keys;
    for (int32_t i = 0; dict && i < dict->count; ++i)
        keys.push_back(dict->entries[i].key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// What the host made before documents ran, kept out of their reach: under its names in userdict
// and customdict, and in its read-only dictionaries and arrays, everything (kData): its
// dictionaries become shared, so restricted mode refuses writes into them, and its procedures,
// arrays and strings read-only, so a document can change no text or table the host later reads or
// writes (a host makes its buffers anew each time). In systemdict, where the modules' start-up
// files put their procedures and documents define into TeXDict and print through =string, only the
// code (kCode): the procedures and the strings and arrays they hold become read-only, so a document
// can't rewrite a procedure the host runs or a name or mode it opens a file with.
enum class Keep { kData, kCode, kInCode };

// The dictionaries and arrays walked already.
struct Kept {
    std::unordered_set<const void *> seen;
};

void KeepHostValue(PSObject *value, Keep keep, Kept *kept) {
    int type = PS_type(*value);
    if (type == kDictType) {
        PSDict *dict = value->value.dict;
        if (keep == Keep::kInCode || (dict->flags & kDictFreed) || dict == PSUserDict ||
            dict == PSCustomDict || dict == PSInternalDict || !kept->seen.insert(dict).second)
            return;
        if (keep == Keep::kData && !(dict->flags & (kDictShared | kDictSharedNames)))
            dict->flags |= kDictShared;
        Keep inner = (dict->flags & kPSNoWrite) ? Keep::kData : keep;
        for (int32_t i = 0; i < dict->count; ++i)
            KeepHostValue(&dict->entries[i].value, inner, kept);
    } else if (type == kArrayType || type == kPackedArrayType) {
        bool procedure = PS_isprocedure(*value);
        Keep inner = keep;
        if (keep == Keep::kCode) // a read-only table is the host's through and through
            inner = procedure ? Keep::kInCode : (value->flags & kPSNoWrite) ? Keep::kData : keep;
        if (keep != Keep::kCode || procedure) value->flags |= kPSNoWrite;
        PSObject *elements = value->value.array;
        if (!elements || !kept->seen.insert(elements).second) return;
        for (int32_t i = 0; i < value->length; ++i)
            KeepHostValue(&elements[i], inner, kept);
    } else if ((type == kStringType || type == kUnicodeStringType) && keep != Keep::kCode) {
        value->flags |= kPSNoWrite;
    }
}

void KeepHostValues(PSDict *dict, Keep keep, Kept *kept) {
    for (int32_t i = 0; dict && i < dict->count; ++i)
        KeepHostValue(&dict->entries[i].value, keep, kept);
}

int64_t Now() {
    return platform::thread_processor_time();
}

int64_t Deadline() {
    return Now() + int64_t(PSDocumentTimeLimit) * 1000000;
}

} // namespace

int32_t PSDocumentTimeLimit = kPSDocumentTimeLimit;

bool PS_budgetexpired() {
    PSKernelState::Exec &exec = PSKernel.exec;
    if ((PSInHandler && !exec.documentHandler) || exec.reporting) return false;
    if (exec.allSpent) return true;
    if (exec.spentDepth && exec.documentRuns >= exec.spentDepth) return true;
    if ((++exec.budgetTicks & kBudgetTickMask) != 0 || Now() < exec.deadline) return false;
    if (exec.spentDepth) {
        exec.allSpent = true;
        LogMessage("ERROR: The page's drawing ran out of time as well; it ends here");
        return true;
    }
    exec.spentDepth = exec.documentRuns;
    exec.deadline = Deadline();
    LogFormat("ERROR: ",
              "The document's PostScript ran longer than %d ms (DocumentTimeLimit) and was "
              "interrupted (timeout)",
              int(PSDocumentTimeLimit));
    return true;
}

PSNameId PS_checkread(const char *path) {
    if (!Restricted) return 0;
    std::string resolved = Resolved(path);
    if (Inside(resolved, PSKernel.exec.documentFolder)) return 0;
    for (const std::string &folder : TreeFolders())
        if (Inside(resolved, folder)) return 0;
    return PSErr.invalidfileaccess;
}

std::string PS_documentpath(const char *path) {
    const std::string &folder = PSKernel.exec.documentFolder;
    if (!Restricted || folder.empty() || !path[0] || path[0] == '/' || path[0] == '%') return path;
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

namespace {

// Lookups remembered in one mode don't hold in the other, which passes over documents' names.
void SetRestricted(bool on) {
    if (Restricted != on) PS_dictschanged();
    Restricted = on;
}

bool DocumentsDict(const PSDict *dict) {
    return dict == PSUserDict || dict == PSGlobalDict || dict == PSCustomDict ||
           dict == PSInternalDict;
}

} // namespace

void PS_setrestricted(bool on) {
    SetRestricted(on);
}

void PS_notekeptdefinition(const PSDict *dict, int32_t key) {
    if (!DocumentsDict(dict)) return;
    std::unordered_set<int32_t> &names = PSKernel.exec.documentNames;
    if (Restricted ? names.insert(key).second : names.erase(key) > 0) PS_dictschanged();
}

// Only where systemdict has code of that name: the host's code means systemdict's procedure or
// operator, and still reads a dictionary its own code put there for the document (TeXDict).
bool PS_documentnamedefines(const PSDict *dict, int32_t key) {
    const std::unordered_set<int32_t> &names = PSKernel.exec.documentNames;
    if (!DocumentsDict(dict) || !names.count(key)) return false;
    int32_t at = PSSystemDict ? PS_known(PSSystemDict, key) : -1;
    if (at < 0) return false;
    const PSObject &meaning = PSSystemDict->entries[at].value;
    return PS_isprocedure(meaning) || PS_type(meaning) == kOperatorType;
}

bool PS_accesskept(const PSDict *dict) {
    return Restricted && ((dict->flags & (kDictShared | kDictSharedNames)) || DocumentsDict(dict));
}

bool PS_restricted() {
    return Restricted;
}

void PS_findrefusedoperators() {
    Refused.assign(size_t(PSModuleCount), {});
    for (int m = 0; m < PSModuleCount; ++m) {
        const PSOperatorEntry *names = PSModules[m].names;
        for (size_t code = 0; names[code].name; ++code)
            Refused[m].push_back(names[code].access != kPSDoc);
    }
}

bool PS_tablerefuses(uint32_t op) {
    uint32_t module = PS_operatormodule(op), code = PS_operatorcode(op);
    return module < Refused.size() && code < Refused[module].size() && Refused[module][code];
}

bool PS_restrictedrefuses(const PSDict *dict, int32_t key) {
    if (dict == PSErrorDict && PSKernel.exec.documentRuns > 0) return false; // the run's own
    return (dict->flags & kDictShared) ||
           ((dict->flags & kDictSharedNames) && PSSystemDict && PS_known(PSSystemDict, key) >= 0) ||
           HostName(dict, key);
}

namespace {

// The host's errordict entry under the key when the outermost document run began, or null.
const PSDictEntry *HostErrorEntry(int32_t key) {
    const std::vector<PSDictEntry> &kept = PSKernel.exec.hostErrorEntries;
    auto at = std::lower_bound(kept.begin(), kept.end(), key,
                               [](const PSDictEntry &entry, int32_t k) { return entry.key < k; });
    return at != kept.end() && at->key == key ? &*at : nullptr;
}

// errordict as the outermost document run found it is written back in place when the run ends:
// no procedure of the document's is left for the host's code to meet, and putting back can't
// fail. A host's restore after the run takes errordict back to what it held at the save, as
// the run's stores were recorded against it.
void KeepErrorDict() {
    PSKernel.exec.hostErrorEntries.assign(PSErrorDict->entries,
                                          PSErrorDict->entries + PSErrorDict->count);
}

void PutBackErrorDict() {
    std::vector<PSDictEntry> &kept = PSKernel.exec.hostErrorEntries;
    PSDict *dict = PSErrorDict;
    if (kept.size() <= size_t(dict->capacity)) {
        std::copy(kept.begin(), kept.end(), dict->entries);
        dict->count = int16_t(kept.size());
    } else { // a restore gave back a smaller entry array: of what it holds, the host's entries
        int32_t count = 0;
        for (int32_t i = 0; i < dict->count; ++i) {
            const PSDictEntry *host = HostErrorEntry(dict->entries[i].key);
            if (host && memcmp(host, &dict->entries[i], sizeof *host) == 0)
                dict->entries[count++] = dict->entries[i];
        }
        dict->count = int16_t(count);
    }
    kept.clear();
    PS_dictschanged();
}

} // namespace

bool PS_documenthandler(int32_t key, const PSObject &handler) {
    if (PSKernel.exec.documentRuns == 0) return false;
    const PSDictEntry *host = HostErrorEntry(key);
    return !host || host->value.value.array != handler.value.array ||
           host->value.length != handler.length;
}

kernel::DocumentRun::DocumentRun(Stacks stacks, const char *document)
    : wasRestricted_(Restricted), previousFolder_(PSKernel.exec.documentFolder) {
    keep_host_names();
    if (stacks == kSetStacksAside) aside_.emplace();
    previousChain_ = PSExecChain;
    SetRestricted(true);
    if (PSKernel.exec.documentRuns == 0 && PSErrorDict) KeepErrorDict();
    if (PSKernel.exec.documentRuns++ == 0 && PSDocumentTimeLimit > 0) {
        PSKernel.exec.deadline = Deadline();
        PSKernel.exec.budgetTicks = 0;
        PSKernel.exec.spentDepth = 0;
        PSKernel.exec.allSpent = false;
    }
    if (document) {
        std::string path = document;
        size_t slash = path.rfind('/');
        PSKernel.exec.documentFolder =
            platform::real_path(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    }
    // Runs inside this one, and native runs between them, run under its node.
    node_ = {previousChain_, PS_makeobject(kNullType), nullptr, nullptr, 0};
    PSExecChain = &node_;
}

kernel::DocumentRun::~DocumentRun() {
    PSExecChain = previousChain_;
    SetRestricted(wasRestricted_);
    PSKernel.exec.documentFolder = previousFolder_;
    if (--PSKernel.exec.documentRuns == 0) {
        PSKernel.exec.deadline = 0;
        if (PSErrorDict) PutBackErrorDict();
    }
}

bool kernel::DocumentRun::out_of_time() {
    return PSKernel.exec.deadline && (PSKernel.exec.spentDepth || PSKernel.exec.allSpent);
}

PSNameId kernel::DocumentRun::exec(const PSObject &object) {
    if (out_of_time()) return PSErr.timeout;
    return PS_reportrun(PS_exec(&object, 1, &node_));
}

PSNameId kernel::DocumentRun::run_text(const char *text, bool keep_open) {
    if (out_of_time()) return PSErr.timeout;
    return PS_runstringpart(text, keep_open ? 1 : 0);
}

const PSObject *kernel::host_procedure(const char *dictionary, const char *name) {
    PSNameId host = PS_nameid(dictionary, kPSNameLookup), key = PS_nameid(name, kPSNameLookup);
    if (!PSSystemDict || host == kPSNoName || key == kPSNoName) return nullptr;
    int32_t at = PS_known(PSSystemDict, PS_namekey(host));
    const PSObject *dict = at >= 0 ? &PSSystemDict->entries[at].value : nullptr;
    if (!dict || PS_type(*dict) != kDictType || !(dict->value.dict->flags & kPSNoWrite))
        return nullptr;
    at = PS_known(dict->value.dict, PS_namekey(key));
    return at >= 0 ? &dict->value.dict->entries[at].value : nullptr;
}

PSNameId kernel::run_host_procedure(const char *dictionary, const char *name) {
    const PSObject *found = host_procedure(dictionary, name);
    if (!found) {
        LogMessage("ERROR: The host's procedure is missing: ", name);
        return PSErr.undefined;
    }
    PSObject procedure = *found;
    int type = PS_type(procedure);
    PSNameId error = (type == kArrayType || type == kPackedArrayType)
                         ? PS_exec(procedure.value.array, procedure.length, PSExecChain)
                         : PS_exec(&procedure, 1, PSExecChain);
    return PS_reportrun(error);
}

void kernel::keep_host_names() {
    PSKernelState::Exec &exec = PSKernel.exec;
    if (exec.hostNamesKept || !PSUserDict) return;
    exec.hostNamesKept = true;
    exec.hostNames = Keys(PSUserDict);
    exec.hostCustomNames = Keys(PSCustomDict);
    exec.hostInternalNames = Keys(PSInternalDict);
    exec.hostSystemNames = InternalSystemKeys();
    Kept kept;
    KeepHostValues(PSUserDict, Keep::kData, &kept);
    if (PSCustomDict != PSUserDict) KeepHostValues(PSCustomDict, Keep::kData, &kept);
    KeepHostValues(PSInternalDict, Keep::kData, &kept);
    KeepHostValues(PSSystemDict, Keep::kCode, &kept);
}

bool kernel::host_defines(const char *name) {
    PSNameId id = PS_nameid(name, kPSNameLookup);
    PSDict *dict = nullptr;
    if (id == kPSNoName || !PS_lookup(PS_namekey(id), &dict) || !dict) return false;
    return (dict->flags & (kDictShared | kPSNoWrite)) || HostName(dict, PS_namekey(id));
}
