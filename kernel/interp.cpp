// The interpreter start: memory, standard dictionaries, operator modules and their start-up
// files; the run entry points; the resource category directory.
#include "kernel/exec_internal.h"
#include "kernel/file_internal.h"
#include "kernel/vm_image_internal.h"
#include "platform/folders.h"

#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::thread::id StartThread; // the thread that started the interpreter

constexpr char kKernelStartup[] = "/PSKernel";
constexpr char kStartupType[] = "VM";
constexpr char kCrash[] = "PS CRASH: Can't allocate memory for some arrays";
constexpr int32_t kErrorInfoSize = 7;
constexpr char kReusableStreamLimit[] = "ReusableStreamMaxKB";
constexpr char kDocumentTimeLimitName[] = "DocumentTimeLimit";

// Capacities from section "memory": key and default.
struct MemorySetting {
    const char *key;
    int32_t fallback;
};
constexpr MemorySetting kSystemDictExtra = {"systemdict_extrasize", 512};
constexpr MemorySetting kFilterDictExtra = {"filterdict_extrasize", 32};
constexpr MemorySetting kUserDictSize = {"userdict_size", 500};
constexpr MemorySetting kGlobalDictSize = {"globaldict_size", 1024};
constexpr MemorySetting kStatusDictSize = {"statusdict_size", 32};
constexpr MemorySetting kInternalDictSize = {"internaldict_size", 32};
constexpr MemorySetting kErrorDictSize = {"errordict_size", 64};
constexpr MemorySetting kCategoryDirectorySize = {"categorydirectory_size", 64};

// Names the font machinery relies on, interned in this order at every start.
constexpr const char *kFontNames[] = {
    "FontInfo", "version",  "Notice",     "FullName", "FamilyName", "Weight",   "ItalicAngle",
    "FontName", "FontType", "FontMatrix", "FontBBox", "PaintType",  "Encoding", "UniqueID"};

constexpr const char *kResourceNames[] = {"DefineResource", "UndefineResource", "FindResource",
                                          "ResourceStatus", "ResourceForAll",   "Category",
                                          "InstanceType"};

PSOperatorModule KernelOnly[2];

// A capacity past what a dictionary holds (or below 0) is cut to the nearest that is.
int32_t Setting(const MemorySetting &setting) {
    int32_t value = PS_memorysetting(setting.key, setting.fallback);
    int32_t clamped = std::clamp(value, 0, kPSDictMaxCapacity);
    if (clamped != value) {
        LogFormat("WARNING: ", "[memory] %s=%d is out of range; %d is used", setting.key, value,
                  clamped);
    }
    return clamped;
}

PSNameId Name(const char *text) {
    return PS_nameid(text, kPSNameKeep);
}

void Define(PSDict *dict, const char *key, const PSObject &value) {
    // made with room for the kernel's keys; an overflow logs
    (void)PS_def(dict, PS_namekey(Name(key)), &value);
}

// A read-only string copied into the current VM: a fact of statusdict, which no document
// changes.
PSObject CopyString(const std::string &text) {
    PSObject string = PS_newstring(int32_t(text.size()));
    if (PS_type(string) == kStringType && !text.empty()) {
        memcpy(string.value.string, text.data(), text.size());
    }
    string.flags |= kPSNoWrite;
    return string;
}

// major + 256 x minor of the running system's release, as a version word.
int32_t SystemRevision() {
    std::ifstream release("/proc/sys/kernel/osrelease");
    int major = 0, minor = 0;
    char dot = 0;
    release >> major >> dot >> minor;
    return int32_t(major | (minor << 8));
}

int32_t CountOperators(const PSOperatorModule *list, bool slash) {
    int32_t count = 0;
    for (int m = 0; list[m].names; ++m) {
        for (const PSOperatorEntry *row = list[m].names; row->name; ++row) {
            if ((row->name[0] == '/') == slash) ++count;
        }
    }
    return count;
}

void DefineOperators(const PSOperatorModule *list) {
    for (int m = 0; list[m].names; ++m) {
        for (const PSOperatorEntry *row = list[m].names; row->name; ++row) {
            bool slash = row->name[0] == '/';
            PSObject op = PS_makeoperator(PS_operatorid(uint32_t(m), row->code));
            // made with room for every row
            (void)PS_def(slash ? PSFilterDict : PSSystemDict, PS_namekey(Name(row->name + slash)),
                         &op);
        }
    }
}

bool MakeDictionaries(const PSOperatorModule *list, int separate) {
    PSSystemDict = PS_newdict(CountOperators(list, false) + Setting(kSystemDictExtra));
    PSFilterDict = PS_newdict(CountOperators(list, true) + Setting(kFilterDictExtra));
    if (!PSSystemDict || !PSFilterDict) return false;
    DefineOperators(list);
    ShowRedefined = 0;
    PSUserDict = PS_newdict(Setting(kUserDictSize));
    {
        kernel::GlobalAllocation global;
        PSGlobalDict = PS_newdict(Setting(kGlobalDictSize));
        PSCustomDict = separate ? PS_newdict(Setting(kUserDictSize)) : PSGlobalDict;
    }
    PSStatusDict = PS_newdict(Setting(kStatusDictSize));
    PSInternalDict = PS_newdict(Setting(kInternalDictSize));
    PSErrorDict = PS_newdict(Setting(kErrorDictSize));
    PSErrorInfo = PS_newdict(kErrorInfoSize);
    for (PSDict *shared : {PSSystemDict, PSStatusDict, PSErrorDict})
        if (shared) shared->flags |= kDictShared;
    for (PSDict *shared : {PSGlobalDict, PSCustomDict})
        if (shared) shared->flags |= kDictSharedNames;
    return PSUserDict && PSGlobalDict && PSCustomDict && PSStatusDict && PSInternalDict &&
           PSErrorDict && PSErrorInfo;
}

void FillStatusDict(const char *product) {
    Define(PSSystemDict, "$error", PS_dictobject(PSErrorInfo));
    Define(PSSystemDict, "statusdict", PS_dictobject(PSStatusDict));
    Define(PSSystemDict, "internaldict", PS_dictobject(PSInternalDict));
    // The program's own text, outside VM: read-only.
    PSObject name = PS_makeobject(kStringType, kPSGlobal | kPSNoWrite);
    name.length = uint16_t(strnlen(product, size_t(kPSMaxLength)));
    name.value.string = reinterpret_cast<unsigned char *>(const_cast<char *>(product));
    Define(PSStatusDict, "product", name);
    Define(PSStatusDict, "Environment", PS_makename(Name("Win32"), false));
    Define(PSStatusDict, "revision", PS_makeint(SystemRevision()));
    Define(PSStatusDict, "progname", CopyString(ModulePath()));
    Define(PSStatusDict, "shortprogname", CopyString(ModulePath()));
}

void FindStartUpDirectory() {
    const char *found = TNSearch(kStartupType, kKernelStartup + 1);
    if (!found) {
        LogMessage("ERROR: ", "Can't locate PSKERNEL.VM");
        return;
    }
    std::string path = found;
    NormalizePath(path.data());
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash + 1);
    Define(PSStatusDict, "StartUpDirectory", CopyString(path));
}

// Records a failure that no operator raised (a file that does not open) and reports it.
PSNameId Fail(PSNameId error, const char *what) {
    PSObject text = PS_makeobject(kStringType);
    text.length = uint16_t(strnlen(what, size_t(kPSMaxLength)));
    text.value.string = reinterpret_cast<unsigned char *>(const_cast<char *>(what));
    PSLastError = error;
    (void)PS_seterror(error, nullptr, &text); // gives back the error it was given
    return PS_handleerror(error);
}

bool IsVMImage(const std::string &path) {
    size_t dot = path.rfind('.');
    return dot != std::string::npos && strcasecmp(path.c_str() + dot + 1, kStartupType) == 0;
}

bool LoadStartup(const char *startup) {
    const char *name = startup[0] == '/' ? startup + 1 : startup;
    const char *found = TNSearch(kStartupType, name);
    if (!found) {
        LogMessage("ERROR: Can't locate: <VM>", name);
        return false;
    }
    std::string path = found;
    NormalizePath(path.data());
    LogMessage("Loading <VM> ", path.c_str());
    uint16_t key[kIDEAKeyUnits];
    VMImage_Key(name, key);
    PSNameId result =
        IsVMImage(path) ? PS_loadvm(path.c_str(), key, name != startup) : PS_runfile(path.c_str());
    if (result) {
        LogMessage("ERROR: Problems with loading of: ", path.c_str());
        return false;
    }
    return true;
}

// A module whose rows do not hold their own codes, or whose codes do not fit an operator
// object, is refused.
bool ModulesFit(const PSOperatorModule *list) {
    for (int m = 0; list[m].names; ++m) {
        int32_t row = PS_misfitrow(list[m].names);
        if (row < 0) continue;
        LogFormat(
            "ERROR: ", "Operator module %d: row %d holds code %u; row i must hold code i, below %u",
            m, row, list[m].names[row].code, kPSOperatorCodeLimit);
        return false;
    }
    return true;
}

bool StartModules() {
    for (int m = 0; m < PSModuleCount; ++m) {
        const PSOperatorModule &module = PSModules[m];
        if (module.init && module.init()) {
            LogMessage(kCrash);
            return false;
        }
        if (module.startup && !LoadStartup(module.startup)) return false;
    }
    return true;
}

PSNameId RunText(const char *text, int reset) {
    int32_t slot;
    size_t length = strlen(text);
    if (length > size_t(INT32_MAX)) return Fail(PSErr.limitcheck, "");
    PSNameId error =
        PS_stringfile(reinterpret_cast<const unsigned char *>(text), int32_t(length), &slot);
    if (error) return Fail(error, text);
    // The text is the caller's, not VM's, and the caller closes the slot: a restore in the
    // text of a save made before it (one special saves, a later one restores) neither closes
    // the slot nor is refused for it.
    PS_openslot(slot)->saveLevel = 0;
    // Under the running node: what a run around this one holds stays held. The text is
    // read-only to the code it runs, which finds it on the execution stack.
    PSExecNode node = {PSExecChain, PS_makeobject(kStringType, kPSExecutable | kPSNoWrite), text,
                       nullptr, 0};
    node.object.length = uint16_t(length < kPSMaxLength ? length : kPSMaxLength);
    node.object.value.string = reinterpret_cast<unsigned char *>(const_cast<char *>(text));
    PSNameId result = PS_runslot(slot, &node, reset);
    (void)PS_closefile(slot); // our open slot: can't fail
    return PS_reportrun(result);
}

} // namespace

PSNameId PS_reportrun(PSNameId result) {
    if (!result) return 0;
    if (result == PSErr.invalidexit)
        (void)PS_seterror(result, nullptr, nullptr); // gives back the error it was given
    return PS_handleerror(result);
}

int PS_init(const char *product, PSOperatorModule *list, int separate) {
    PS_notestartthread();
    if (!PS_initcore()) return 0;
    if (!list) list = KernelOnly;
    list[0] = {PSKernelOperators, nullptr, PSKernel_Dispatch, nullptr, nullptr, kKernelStartup};
    if (!ModulesFit(list)) return 0;
    PS_setmodules(list);
    PS_setexecroutine(PS_exec);
    PS_setfilelayer(PS_filelayer());
    for (int32_t i = 0; i < OptParamCount; ++i)
        OptParams[i].id = 0;
    if (OptParam_Find(Name(kReusableStreamLimit)) == OptParamCount)
        PS_registeroptint(kReusableStreamLimit, &PSReusableStreamMaxKB);
    if (OptParam_Find(Name(kDocumentTimeLimitName)) == OptParamCount)
        PS_registeroptint(kDocumentTimeLimitName, &PSDocumentTimeLimit);
    if (!MakeDictionaries(list, separate)) {
        LogMessage(kCrash);
        return 0;
    }
    FillStatusDict(product ? product : "");
    TNSReady(product ? product : "");
    FindStartUpDirectory();
    PS_resetdictstack();
    PS_initfileslots();
    for (const char *name : kFontNames)
        Name(name);
    PS_resources();
    return StartModules() ? 1 : 0;
}

void PS_notestartthread() {
    StartThread = std::this_thread::get_id();
}

void PS_checkthreadslow() {
    if (std::this_thread::get_id() == StartThread) return;
    fprintf(stderr, "ERROR: the interpreter runs on a thread other than the one that started it\n");
    abort();
}

bool kernel::start_for_packing() {
    PS_notestartthread();
    if (!PS_initcore()) return false;
    PS_setfilelayer(PS_filelayer());
    PS_initfileslots();
    return true;
}

namespace {

// A DOS EPS file: a binary header with the place of its PostScript section (and of a preview
// picture after it), little-endian.
constexpr unsigned char kDosEpsMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr size_t kDosEpsHeaderBytes = 12; // the magic, the section's offset and its length

uint32_t LittleEndian32(const unsigned char *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

PSNameId PS_runpostscript(int32_t slot, const char *path, const PSExecNode *parent, bool *ran) {
    *ran = true;
    PSFileSlot &s = PSFileSlots[slot];
    if (s.cur >= s.end && PS_getc(slot) >= 0) --s.cur; // the first bytes stay in the window
    if (s.end - s.cur < ptrdiff_t(kDosEpsHeaderBytes) ||
        memcmp(s.cur, kDosEpsMagic, sizeof kDosEpsMagic) != 0)
        return PS_runslot(slot, parent, 1);
    unsigned char header[kDosEpsHeaderBytes];
    memcpy(header, s.cur, sizeof header);
    int64_t offset = LittleEndian32(header + 4), length = LittleEndian32(header + 8);
    bool inside = offset + length <= PS_filesize(slot) && length <= INT32_MAX;
    std::vector<unsigned char> section(inside ? size_t(length) : 0);
    if (!inside || !PS_setfileposition(slot, offset) ||
        PS_readbytes(slot, section.data(), section.size()) != section.size()) {
        LogMessage("ERROR: The PostScript section of a DOS EPS file lies past its end: ", path);
        *ran = false;
        return PSErr.ioerror;
    }
    int32_t text;
    if (PSNameId error = PS_stringfile(section.data(), int32_t(length), &text)) {
        *ran = false;
        return error;
    }
    PSNameId result = PS_runslot(text, parent, 1);
    (void)PS_closefile(text); // our open slot: can't fail
    return result;
}

PSNameId PS_runfile(const char *path) {
    int32_t slot;
    PSNameId error = PS_file(path, "rb", &slot);
    if (error) return Fail(error, path);
    PSNameId result;
    bool ran = true;
    if (VMImage_Is(slot)) { // an image found under a start-up file's own name
        const char *slash = strrchr(path, '/');
        uint16_t key[kIDEAKeyUnits];
        VMImage_Key(slash ? slash + 1 : path, key);
        result = VMImage_Run(slot, key, 0);
    } else {
        result = PS_runpostscript(slot, path, nullptr, &ran);
    }
    (void)PS_closefile(slot); // our open slot: can't fail
    return PS_reportrun(ran ? result : Fail(result, path));
}

PSNameId PS_loadvm(const char *path, const uint16_t *key, int pretokenised) {
    int32_t slot;
    PSNameId error = PS_file(path, "rb", &slot);
    if (error) return Fail(error, path);
    PSNameId result = VMImage_Run(slot, key, pretokenised ? kVMImageTokens : kVMImageText);
    (void)PS_closefile(slot); // our open slot: can't fail
    return PS_reportrun(result);
}

PSNameId PS_runstring(const char *text) {
    return RunText(text, 1);
}

PSNameId PS_runstringcustom(const char *text) {
    bool swap = PSDictCount > 1;
    PSDict *middle = swap ? PSDictStack[1] : nullptr;
    if (swap) PSDictStack[1] = PSCustomDict;
    PS_dictschanged();
    PSNameId result = RunText(text, 1);
    if (swap && PSDictCount > 1) PSDictStack[1] = middle;
    PS_dictschanged();
    return result;
}

PSNameId PS_runstringpart(const char *text, int keep_open) {
    return RunText(text, keep_open ? 0 : 1);
}

PSNameId PS_runstringbalanced(const char *text) {
    int32_t level = PSProcLevel;
    int32_t starts[kPSProcStartLevels];
    int32_t count = PSOcount;
    if (level > 0) {
        memcpy(starts, PSProcStart, sizeof starts);
        PSProcLevel = 0;
    }
    PSNameId result = RunText(text, 1);
    if (level > 0) {
        PSProcLevel = level;
        memcpy(PSProcStart, starts, sizeof starts);
        if (PSOcount < count) {
            LogMessage("ERROR: Stack underflow in exec of: ", text);
            while (PSOcount < count && PS_pushint(0) == 0) {
            }
        } else if (PSOcount > count) {
            LogMessage("WARNING: Stack overflow in exec of: ", text);
            PSOcount = count;
        }
    }
    return result;
}

void PS_resources() {
    if (PSKernel.dicts.categories) return;
    {
        kernel::GlobalAllocation global;
        PSKernel.dicts.categories = PS_newdict(Setting(kCategoryDirectorySize));
    }
    if (!PSKernel.dicts.categories) return;
    for (const char *name : kResourceNames)
        Name(name);
    Define(PSSystemDict, "CategoryDirectory", PS_dictobject(PSKernel.dicts.categories));
}

int32_t PS_getcwd(char *buffer, int32_t size) {
    std::string path = platform::current_folder();
    if (path.empty() || size <= 0 || path.size() >= size_t(size)) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    return int32_t(path.size());
}

int PS_chdir(const char *path) {
    return platform::set_current_folder(path) ? 0 : -1;
}

int VM_Reset(VMTYPE *vm) {
    if (vm == &PSGlobalVM) PS_freenames(); // the name pool lives there
    PS_vmfree(vm);
    return 0;
}
