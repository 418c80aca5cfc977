// Fonts that a save level holds, as an included figure's: the fingerprint of a font's program,
// which tells it from other fonts of its name, and a copy of it in global VM, which the
// figure's restore leaves for the fonts written at the end of the page or document.
#include "kernel/dict.h"
#include "kernel/vm.h"
#include "writer/writer_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Nesting beyond which a value is left out, and the bytes (objects and string bytes) that one
// font and all the fonts of a document may take: a value shared many times over is walked as
// often, so what it would take is bounded.
constexpr int kMaxDepth = 16;
constexpr int64_t kFontBudget = int64_t(32) << 20;
constexpr int64_t kDocumentBudget = int64_t(64) << 20;
constexpr uint8_t kAccessFlags = kPSExecutable | kPSNoRead | kPSNoWrite;

// A walk over a font's values that hashes them (FNV-1a) and, when copying, makes their copies
// in global VM. Values a restore would free are taken by content; others (numbers, names,
// values of global VM) are kept as they are and taken by value. A value a restore would free
// that is no string, array or dictionary (a file, a font identifier) is left out: null in an
// array, no entry in a dictionary, as is the FID entry of every dictionary. The fingerprint
// leaves Metrics out too.
class FontWalk {
  public:
    FontWalk(bool copy, int64_t budget) : copy_(copy), left_(budget) {}
    bool failed() const { return failed_; }
    uint64_t hash() const { return hash_; }
    int64_t used(int64_t budget) const { return budget - left_; }

    // The value or its copy; null when it is left out.
    PSObject Value(const PSObject &value, int depth) {
        Mix(&value.flags, 1);
        if (!PS_isnewer(&value, 0)) {
            Mix(&value.length, sizeof value.length);
            Mix(&value.value.word, sizeof value.value.word);
            return value;
        }
        PSObject null = PS_makeobject(kNullType);
        if (depth > kMaxDepth || !Take(sizeof(PSObject))) return null;
        switch (PS_type(value)) {
        case kStringType:
            return String(value);
        case kArrayType:
        case kPackedArrayType:
            return Array(value, depth);
        case kDictType:
            return Dict(value, depth);
        default:
            return null;
        }
    }

  private:
    void Mix(const void *bytes, size_t n) {
        for (size_t i = 0; i < n; ++i)
            hash_ = (hash_ ^ static_cast<const unsigned char *>(bytes)[i]) * 0x100000001b3u;
    }
    bool Take(int64_t bytes) {
        left_ -= bytes;
        failed_ = failed_ || left_ < 0;
        return !failed_;
    }
    // A copy of the same type and flags as the value, of VM newly made.
    static PSObject Like(const PSObject &value, const PSObject &made) {
        PSObject copy = made;
        copy.flags = uint8_t((value.flags & ~kPSGlobal) | (made.flags & kPSGlobal));
        return copy;
    }

    PSObject String(const PSObject &value) {
        Mix(&value.length, sizeof value.length);
        Mix(value.value.string, value.length);
        if (!Take(value.length) || !copy_) return value;
        PSObject made = PS_newstring(value.length);
        if (PS_type(made) == kNullType) return Fail();
        memcpy(made.value.string, value.value.string, value.length);
        return Like(value, made);
    }

    PSObject Array(const PSObject &value, int depth) {
        Mix(&value.length, sizeof value.length);
        PSObject made = copy_ ? PS_newarray(value.length) : value;
        if (PS_type(made) == kNullType) return Fail();
        for (uint16_t i = 0; i < value.length && !failed_; ++i) {
            PSObject element = Value(value.value.array[i], depth + 1);
            element.storelevel = 0;
            if (copy_) made.value.array[i] = element;
        }
        return copy_ ? Like(value, made) : value;
    }

    PSObject Dict(const PSObject &value, int depth) {
        static const int32_t fid = PS_namekey(PS_nameid("FID", kPSNameKeep));
        static const int32_t metrics = PS_namekey(PS_nameid("Metrics", kPSNameKeep));
        const PSDict &dict = *value.value.dict;
        PSDict *made = copy_ ? PS_newdict(dict.count + 1) : nullptr;
        if (copy_ && (!made || made->type != dict.type)) return Fail();
        for (int16_t i = 0; i < dict.count && !failed_; ++i) {
            const PSDictEntry &entry = dict.entries[i];
            // The widths the writer's start-up file measures at each definition are no part
            // of the program.
            if (entry.key == fid || (!copy_ && entry.key == metrics)) continue;
            Mix(&entry.key, sizeof entry.key);
            PSObject kept = Value(entry.value, depth + 1);
            if (PS_type(kept) == kNullType && PS_type(entry.value) != kNullType) continue;
            if (copy_ && !PS_def(made, entry.key, &kept)) return Fail();
        }
        if (!copy_) return value;
        made->flags = uint8_t((made->flags & ~kAccessFlags) | (dict.flags & kAccessFlags));
        return PS_dictobject(made);
    }

    PSObject Fail() {
        failed_ = true;
        return PS_makeobject(kNullType);
    }

    bool copy_;
    bool failed_ = false;
    int64_t left_;
    uint64_t hash_ = 0xcbf29ce484222325u;
};

} // namespace

uint64_t PDFWrite_FontProgram(const PSDict *dict) {
    FontWalk walk(false, kFontBudget);
    (void)walk.Value(PS_dictobject(const_cast<PSDict *>(dict)), 0);
    if (walk.failed()) return 1;
    return walk.hash() | 2;
}

PSDict *PDFWrite_KeepFont(const PSDict *dict, const char *name) {
    int64_t budget = std::min(kFontBudget, kDocumentBudget - PdfWriter.keptBytes);
    FontWalk walk(true, budget);
    PSObject kept;
    {
        kernel::GlobalAllocation global;
        kept = walk.Value(PS_dictobject(const_cast<PSDict *>(dict)), 0);
    }
    PdfWriter.keptBytes += walk.used(budget);
    if (walk.failed() || PS_type(kept) != kDictType) {
        LogMessage("PDFWrite WARNING: A font an included figure made is too large to keep: ", name);
        return nullptr;
    }
    return kept.value.dict;
}
