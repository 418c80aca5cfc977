// Arrays, packed arrays, strings and unicodestrings: creation, element access, intervals,
// copy and search.
#include "kernel/exec_internal.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Builds arrays, packed arrays and strings on the operand stack and reads, stores, copies and
// searches their elements. The routines test count, types, bounds and access first and lower
// PSOcount only when nothing can fail any more, so an error leaves the operands in place. Objects
// are handles to shared memory: an interval or search result points into the original, and a store
// through one shows in the other. Stores into existing arrays go through PS_arrayput and
// dictionary entries through PS_def, while string units are written directly.
bool IsSequence(const PSObject &object) {
    int type = PS_type(object);
    return type == kArrayType || type == kPackedArrayType || type == kStringType ||
           type == kUnicodeStringType;
}

// A dictionary keeps its access flag in the shared dictionary, so it holds for each object that
// refers to it. For other types the flag sits in the object, and two objects over the same memory
// can differ in access.
bool Writable(const PSObject &object) {
    if (PS_type(object) == kDictType) return !(object.value.dict->flags & kPSNoWrite);
    return !(object.flags & kPSNoWrite);
}

bool GlobalTarget(const PSObject &object) {
    if (PS_type(object) == kDictType) return object.value.dict->flags & kPSGlobal;
    return object.flags & kPSGlobal;
}

// A local value stored into a global array or dictionary would outlive its memory.
bool LocalIntoGlobal(const PSObject &target, const PSObject &value) {
    return GlobalTarget(target) && !PS_isglobal(&value);
}

// Makes no room test. Callers have popped operands, tested the size as Aload does, or push few
// enough results for the slots kept in reserve.
void Push(const PSObject &object) {
    PSOstack[PSOcount++] = object;
}

// A numeric vector: an integer or real object with a length, its elements at the pointer.
bool IsVector(const PSObject &object) {
    // A plain number has length 0, and that alone separates it from a vector.
    return (PS_type(object) == kIntegerType || PS_type(object) == kRealType) && object.length;
}

PSNameId NewArray(int32_t n, PSObject *array) {
    // The upper limit matters because an object holds its length in 16 bits. A failed allocation
    // shows below as an object that is not an array.
    if (n < 0 || n > kPSMaxLength) return PSErr.rangecheck;
    *array = PS_newarray(n);
    return PS_type(*array) == kArrayType ? 0 : PSErr.VMerror;
}

// Gathers the top n operands into a new array (] and packedarray); the operands stay.
PSNameId Gather(int32_t n, int32_t first, PSObject *array) {
    const int level = PSSaveLevel();
    // Outside global mode the loop does not run. In global mode each element must be global, and
    // this is settled before the allocation so that a refused gather uses no memory.
    for (int32_t i = 0; PSGlobalMode && i < n; ++i) {
        if (!PS_isglobal(&PSOstack[first + i])) return PSErr.invalidaccess;
    }
    if (PSNameId error = NewArray(n, array)) return error;
    for (int32_t i = 0; i < n; ++i) {
        PSObject element = PSOstack[first + i];
        // The copy is stamped with the current save level in place of the one carried by the
        // operand; the operand itself is unchanged.
        element.storelevel = uint8_t(level);
        array->value.array[i] = element;
    }
    return 0;
}

PSNameId EndArray() {
    int32_t mark = -1;
    // Searches from the top, so with nested marks the innermost one is matched.
    for (int32_t i = PSOcount - 1; i >= 0; --i) {
        if (PS_type(PSOstack[i]) == kMarkType) {
            mark = i;
            break;
        }
    }
    if (mark < 0) return PSErr.unmatchedmark;
    PSObject array;
    // With the mark at index 3 and PSOcount 6, two elements are gathered from index 4. A mark on
    // top gives an empty array. Setting PSOcount to the mark's index afterwards drops the mark as
    // well.
    if (PSNameId error = Gather(PSOcount - mark - 1, mark + 1, &array)) return error;
    PSOcount = mark;
    Push(array);
    return 0;
}

PSNameId PackedArray() {
    if (PSOcount < 1) return PSErr.stackunderflow;
    const PSObject &n_object = ps::operand(0);
    if (PS_type(n_object) != kIntegerType) return PSErr.typecheck;
    int32_t n = n_object.value.integer;
    if (n < 0 || n > kPSMaxLength) return PSErr.rangecheck;
    // The count operand is not an element, hence the minus 1. With PSOcount 5 and n 2, the
    // elements start at index 2 and the count sits at index 4.
    if (n > PSOcount - 1) return PSErr.stackunderflow;
    PSObject array;
    if (PSNameId error = Gather(n, PSOcount - 1 - n, &array)) return error;
    // The object becomes packed and read-only only after Gather has filled it. Of the array's
    // earlier flags just the global one is kept.
    array.flags = uint8_t(kPackedArrayType | kPSNoWrite | (array.flags & kPSGlobal));
    PSOcount -= n + 1;
    Push(array);
    return 0;
}

PSNameId Length() {
    if (PSOcount < 1) return PSErr.stackunderflow;
    PSObject &top = ps::operand(0);
    int32_t length;
    if (IsSequence(top) || IsVector(top)) {
        length = top.length;
    } else if (PS_type(top) == kDictType) {
        // Has to come before the next line, which reads the count through the dictionary pointer.
        // That length is the number of entries held.
        if (PS_isfreed(top)) return PSErr.invalidaccess;
        length = top.value.dict->count;
    } else if (PS_type(top) == kNameType) {
        length = int32_t(strlen(PS_nametext(top.value.name)));
    } else {
        return PSErr.typecheck;
    }
    top = PS_makeint(length);
    return 0;
}

// The index operand of get and put: typecheck or rangecheck against the length.
PSNameId Index(const PSObject &index, int32_t length, int32_t *i) {
    if (PS_type(index) != kIntegerType) return PSErr.typecheck;
    // An empty container has no valid index: 0 is already a rangecheck.
    if (index.value.integer < 0 || index.value.integer >= length) return PSErr.rangecheck;
    *i = index.value.integer;
    return 0;
}

PSNameId Get() {
    if (PSOcount < 2) return PSErr.stackunderflow;
    const PSObject &container = ps::operand(1), &key = ps::operand(0);
    PSObject result;
    if (PS_type(container) == kDictType) {
        if (PS_isfreed(container)) return PSErr.invalidaccess;
        int32_t stored;
        PSNameId error = PS_dictkey(&key, kPSNameLookup, &stored);
        if (error) return error;
        int32_t position = PS_known(container.value.dict, stored);
        if (position < 0) return PSErr.undefined;
        result = container.value.dict->entries[position].value;
    } else if (IsSequence(container) || IsVector(container)) {
        int32_t i = 0;
        if (PSNameId error = Index(key, container.length, &i)) return error;
        switch (PS_type(container)) {
        case kStringType:
            result = PS_makeint(container.value.string[i]);
            break;
        case kUnicodeStringType:
            result = PS_makeint(container.value.unicode[i]);
            break;
        case kIntegerType:
            // A vector keeps the address of its numbers in the value word, here 32-bit integers
            // and in the next case floats.
            result = PS_makeint(reinterpret_cast<const int32_t *>(container.value.word)[i]);
            break;
        case kRealType:
            result = PS_makereal(reinterpret_cast<const float *>(container.value.word)[i]);
            break;
        default:
            result = container.value.array[i];
            break;
        }
    } else {
        return PSErr.typecheck;
    }
    // The result is a copy made beforehand, because the push writes over the container's slot.
    PSOcount -= 2;
    Push(result);
    return 0;
}

// Without checked, the write access and local-into-global tests are skipped. Freed dictionaries,
// wrong types and indexes out of range are refused either way.
PSNameId Put(bool checked) {
    if (PSOcount < 3) return PSErr.stackunderflow;
    const PSObject &container = ps::operand(2), &key = ps::operand(1), &value = ps::operand(0);
    int type = PS_type(container);
    if (type == kDictType) {
        if (PS_isfreed(container)) return PSErr.invalidaccess;
        int32_t stored;
        if (PSNameId error = PS_dictkey(&key, kPSNameCopy, &stored)) return error;
        if (checked &&
            (PS_dictrefuses(container.value.dict, stored) || LocalIntoGlobal(container, value))) {
            return PSErr.invalidaccess;
        }
        if (!PS_def(container.value.dict, stored, &value)) return PSErr.dictfull;
    } else if (type == kArrayType) {
        if (checked && (!Writable(container) || LocalIntoGlobal(container, value))) {
            return PSErr.invalidaccess;
        }
        int32_t i = 0;
        if (PSNameId error = Index(key, container.length, &i)) return error;
        // Goes through the store that records undo information; writing the element directly would
        // bypass that record.
        if (PSNameId error = PS_arrayput(&container, container.value.array, i, &value)) {
            return error;
        }
    } else if (type == kStringType || type == kUnicodeStringType) {
        if (checked && !Writable(container)) return PSErr.invalidaccess;
        int32_t i = 0;
        if (PSNameId error = Index(key, container.length, &i)) return error;
        if (PS_type(value) != kIntegerType) return PSErr.typecheck;
        if (type == kStringType) {
            // Only the low 8 bits are kept, so 321 is stored as 65. A unicodestring keeps the low
            // 16 bits in the same way.
            container.value.string[i] = (unsigned char)value.value.integer;
        } else {
            container.value.unicode[i] = char16_t(value.value.integer);
        }
    } else {
        return PSErr.typecheck;
    }
    PSOcount -= 3;
    return 0;
}

// obj index count: the checked bounds of an interval.
PSNameId Interval(const PSObject &object, const PSObject &index, const PSObject &count) {
    if (!IsSequence(object) || PS_type(index) != kIntegerType || PS_type(count) != kIntegerType) {
        return PSErr.typecheck;
    }
    // The sum is taken in 64 bits because index 2147483647 plus count 1 would overflow 32. An
    // index equal to the length passes with count 0 and gives an empty interval.
    int64_t i = index.value.integer, n = count.value.integer;
    if (i < 0 || n < 0 || i + n > object.length) return PSErr.rangecheck;
    return 0;
}

// Copies the handle, so the part keeps the flags of the whole and shares its memory. Bounds are
// not tested here: callers have made sure that index plus count stays within the length. Index 3
// and count 4 cover elements 3 to 6.
PSObject Sub(const PSObject &object, int32_t index, int32_t count) {
    PSObject sub = object;
    sub.length = uint16_t(count);
    switch (PS_type(object)) {
    case kStringType:
        sub.value.string = object.value.string + index;
        break;
    case kUnicodeStringType:
        sub.value.unicode = object.value.unicode + index;
        break;
    default:
        sub.value.array = object.value.array + index;
        break;
    }
    return sub;
}

PSNameId GetInterval() {
    if (PSOcount < 3) return PSErr.stackunderflow;
    const PSObject &object = ps::operand(2);
    if (PSNameId error = Interval(object, ps::operand(1), ps::operand(0))) return error;
    PSObject sub = Sub(object, ps::operand(1).value.integer, ps::operand(0).value.integer);
    PSOcount -= 3;
    Push(sub);
    return 0;
}

// Stores the source elements into the target array from index on, through the undo-recording
// store; every element is checked before the first store.
PSNameId StoreElements(const PSObject &target, int32_t index, const PSObject *source,
                       int32_t count) {
    if (!Writable(target)) return PSErr.invalidaccess;
    for (int32_t i = 0; i < count; ++i) {
        if (LocalIntoGlobal(target, source[i])) return PSErr.invalidaccess;
    }
    // Storing elements 0 to 2 of [1 2 3 4] at index 1 straight from the source would read values
    // already overwritten and give [1 1 1 1]; with the copy it gives [1 1 2 3].
    std::vector<PSObject> elements(source, source + count); // the intervals may overlap
    for (int32_t i = 0; i < count; ++i) {
        // A failure at this point differs from the refusals above: the elements before it have
        // already been stored.
        PSNameId error = PS_arrayput(&target, target.value.array, index + i, &elements[size_t(i)]);
        if (error) return error;
    }
    return 0;
}

// The bytes or units of a source string into a target string of the same type.
void CopyUnits(const PSObject &target, int32_t index, const PSObject &source) {
    // Uses memmove because both objects may be intervals of one string and overlap. The caller has
    // checked that the source fits. Lengths count units, so the unicode branch scales them to
    // bytes.
    if (PS_type(target) == kStringType) {
        memmove(target.value.string + index, source.value.string, source.length);
    } else {
        memmove(target.value.unicode + index, source.value.unicode,
                sizeof(char16_t) * source.length);
    }
}

PSNameId PutInterval() {
    if (PSOcount < 3) return PSErr.stackunderflow;
    const PSObject &target = ps::operand(2), &index = ps::operand(1), &source = ps::operand(0);
    int type = PS_type(target);
    // A packed array may be the source but not the target. Strings must be of the same kind on
    // both sides, since the conversion between kinds exists only in Copy.
    bool arrays = type == kArrayType && PS_isarray(source);
    bool strings = (type == kStringType || type == kUnicodeStringType) && PS_type(source) == type;
    if ((!arrays && !strings) || PS_type(index) != kIntegerType) return PSErr.typecheck;
    // Tested here for the strings too, because CopyUnits makes no access check.
    if (!Writable(target)) return PSErr.invalidaccess;
    int64_t at = index.value.integer;
    if (at < 0 || at + source.length > target.length) return PSErr.rangecheck;
    if (arrays) {
        if (PSNameId error =
                StoreElements(target, int32_t(at), source.value.array, source.length)) {
            return error;
        }
    } else {
        CopyUnits(target, int32_t(at), source);
    }
    PSOcount -= 3;
    return 0;
}

PSNameId Aload() {
    if (PSOcount < 1) return PSErr.stackunderflow;
    // Held by value because the first element pushed lands in the array's own slot.
    PSObject array = ps::operand(0);
    if (!PS_isarray(array)) return PSErr.typecheck;
    // The array's slot is given up, then its elements and the array itself are pushed. A lone
    // array of 3 elements ends at a count of 1 - 1 + 3 + 1 = 4.
    if (PSOcount - 1 + array.length + 1 > kPSOperandStackSize) return PSErr.stackoverflow;
    --PSOcount;
    for (int32_t i = 0; i < array.length; ++i)
        Push(array.value.array[i]);
    Push(array);
    return 0;
}

PSNameId Astore() {
    if (PSOcount < 1) return PSErr.stackunderflow;
    PSObject array = ps::operand(0);
    if (PS_type(array) != kArrayType) return PSErr.typecheck;
    if (array.length > PSOcount - 1) return PSErr.stackunderflow;
    // The lowest operand goes to element 0: with PSOcount 4 and an array of 3, first is 0 and the
    // operands at 0 to 2 are stored.
    int32_t first = PSOcount - 1 - array.length;
    if (PSNameId error = StoreElements(array, 0, PSOstack + first, array.length)) return error;
    PSOcount = first;
    Push(array);
    return 0;
}

PSNameId NewString(int code) {
    if (PSOcount < 1) return PSErr.stackunderflow;
    PSObject &top = ps::operand(0);
    if (PS_type(top) != kIntegerType) return PSErr.typecheck;
    int32_t n = top.value.integer;
    // Both limits must hold before the conversions below, where a negative or larger count would
    // turn into a different length.
    if (n < 0 || n > kPSMaxLength) return PSErr.rangecheck;
    if (code == kOpString) {
        PSObject string = PS_newstring(n);
        if (PS_type(string) != kStringType) return PSErr.VMerror;
        top = string;
        return 0;
    }
    PSObject unicode = PS_makeobject(kUnicodeStringType, PS_newflags());
    unicode.level = PS_newlevels();
    unicode.length = uint16_t(n);
    // One unit more than the length is allocated and the whole area is zeroed, so the text starts
    // out as zeros with a zero after its end. Length 0 still gets memory of its own.
    void *units = PS_alloc(sizeof(char16_t), uint32_t(n) + 1);
    if (!units) return PSErr.VMerror;
    memset(units, 0, sizeof(char16_t) * (size_t(n) + 1));
    unicode.value.unicode = static_cast<char16_t *>(units);
    top = unicode;
    return 0;
}

// Where the pattern first occurs in the text, or -1. Positions whose first and last bytes match
// are tried in full; on SSE2 sixteen positions are screened at once.
int32_t Find(const unsigned char *text, int32_t length, const unsigned char *pattern,
             int32_t count) {
    // An empty pattern matches at the start. It must leave here because the code below reads
    // pattern[count - 1].
    if (count == 0) return 0;
    // Negative when the pattern is longer than the text; then neither loop runs and the result is
    // -1.
    int32_t last = length - count; // the last position the pattern fits at
    int32_t at = 0;
#if defined(__SSE2__)
    const __m128i head = _mm_set1_epi8(char(pattern[0])),
                  tail = _mm_set1_epi8(char(pattern[count - 1]));
    // All sixteen positions of a block must be possible starts, which also keeps the second load
    // inside the text. With length 20 and count 3, last is 17: one block covers 0 to 15, and the
    // loop after it tries 16 and 17.
    for (; at + 16 <= last + 1; at += 16) {
        __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + count - 1));
        unsigned candidates = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(starts, head), _mm_cmpeq_epi8(ends, tail))));
        // Bit i stands for position at + i. The lowest bit is taken first and then cleared, so the
        // earliest match in the block is the one returned.
        for (; candidates; candidates &= candidates - 1) {
            int32_t position = at + __builtin_ctz(candidates);
            if (memcmp(text + position, pattern, size_t(count)) == 0) return position;
        }
    }
#endif
    for (; at <= last; ++at) {
        if (text[at] == pattern[0] && memcmp(text + at, pattern, size_t(count)) == 0) return at;
    }
    return -1;
}

PSNameId Search(bool anchored) {
    if (PSOcount < 2) return PSErr.stackunderflow;
    // Copies, because the results are pushed over the slots these two came from.
    PSObject string = ps::operand(1), seek = ps::operand(0);
    if (PS_type(string) != kStringType || PS_type(seek) != kStringType) return PSErr.typecheck;
    int32_t at;
    if (anchored) {
        // The anchored form looks at the start only. An empty pattern matches there without
        // calling memcmp.
        at = seek.length <= string.length &&
                     (seek.length == 0 ||
                      memcmp(string.value.string, seek.value.string, seek.length) == 0)
                 ? 0
                 : -1;
    } else {
        at = Find(string.value.string, string.length, seek.value.string, seek.length);
    }
    if (at < 0) {
        --PSOcount;
        ps::operand(0) = string;
        Push(PS_makebool(false));
        return 0;
    }
    PSOcount -= 2;
    // Searching "abcdef" for "cd" gives start 2 and end 4 and pushes "ef", "cd", "ab" and true.
    // The anchored form leaves out the part before the match, which would be empty. The parts
    // point into the searched string.
    int32_t start = at, end = start + seek.length;
    Push(Sub(string, end, string.length - end));
    Push(Sub(string, start, seek.length));
    if (!anchored) Push(Sub(string, 0, start));
    Push(PS_makebool(true));
    return 0;
}

PSNameId CopyDict(const PSObject &from, const PSObject &to) {
    if (PS_isfreed(from) || PS_isfreed(to)) return PSErr.invalidaccess;
    const PSDict *source = from.value.dict;
    PSDict *target = to.value.dict;
    bool global = target->flags & kPSGlobal;
    // Looks at each entry before the first is stored, so a refusal leaves the target untouched. A
    // dictfull from the second loop comes after earlier entries have gone in.
    for (int32_t i = 0; i < source->count; ++i) {
        const PSObject &value = source->entries[i].value;
        if ((global && !PS_isglobal(&value)) || PS_dictrefuses(target, source->entries[i].key))
            return PSErr.invalidaccess;
    }
    for (int32_t i = 0; i < source->count; ++i) {
        if (!PS_def(target, source->entries[i].key, &source->entries[i].value)) {
            return PSErr.dictfull;
        }
    }
    return 0;
}

PSNameId CopyFile(const PSObject &from, const PSObject &to) {
    PSFileSlot *source = PS_fileslot(&from), *target = PS_fileslot(&to);
    if (!source || !target) return PSErr.ioerror;
    if ((source->flags & kSlotNoRead) || (target->flags & kSlotNoWrite)) {
        return PSErr.invalidaccess;
    }
    int32_t in = PS_slotindex(source), out = PS_slotindex(target);
    // The byte is held as an int so that the negative end value differs from byte 255. If a write
    // fails, what was written before it stays in the target.
    for (int byte; (byte = PS_readbyte(in)) >= 0;) {
        if (PS_writebyte(out, byte) < 0) return PSErr.ioerror;
    }
    return 0;
}

// string unistring or unistring string: the units narrowed or widened into the target.
void ConvertUnits(const PSObject &from, const PSObject &to) {
    // Narrowing keeps the low byte, so unit 0x0141 becomes 0x41; widening turns byte 0xE9 into
    // unit 0x00E9. The caller has checked that the target is writable and long enough.
    for (int32_t i = 0; i < from.length; ++i) {
        if (PS_type(to) == kStringType) {
            to.value.string[i] = (unsigned char)(from.value.unicode[i] & 0xFF);
        } else {
            to.value.unicode[i] = from.value.string[i];
        }
    }
}

PSNameId CopyStack() {
    const PSObject &n_object = ps::operand(0);
    int32_t n = n_object.value.integer;
    if (n < 0) return PSErr.rangecheck;
    if (n > PSOcount - 1) return PSErr.stackunderflow;
    // The count operand's slot is reused by the copies, hence the minus 1.
    if (PSOcount - 1 + n > kPSOperandStackSize) return PSErr.stackoverflow;
    --PSOcount;
    // The copies begin on the slot of the count operand, whose value was read earlier. For a b 2,
    // PSOcount falls to 2, both objects are copied to index 2, and it ends at 4.
    memmove(static_cast<void *>(PSOstack + PSOcount), PSOstack + PSOcount - n,
            sizeof(PSObject) * size_t(n));
    PSOcount += n;
    return 0;
}

PSNameId Copy() {
    if (PSOcount < 1) return PSErr.stackunderflow;
    // An integer on top selects the stack form, which has to be decided before two operands are
    // demanded: a lone 0 is valid and copies nothing.
    if (PS_type(ps::operand(0)) == kIntegerType) return CopyStack();
    if (PSOcount < 2) return PSErr.stackunderflow;
    const PSObject &from = ps::operand(1), &to = ps::operand(0);
    int a = PS_type(from), b = PS_type(to);
    // Dictionaries and files are returned whole. For arrays and strings this is cut down to the
    // part written: copying 3 elements into an array of 5 returns an interval of 3, and the other
    // 2 keep their values.
    PSObject result = to;
    if (a == kDictType && b == kDictType) {
        if (PSNameId error = CopyDict(from, to)) return error;
    } else if (a == kFileType && b == kFileType) {
        if (PSNameId error = CopyFile(from, to)) return error;
    } else if (PS_isarray(from) && b == kArrayType) {
        if (from.length > to.length) return PSErr.rangecheck;
        if (PSNameId error = StoreElements(to, 0, from.value.array, from.length)) return error;
        result = Sub(to, 0, from.length);
    } else if ((a == kStringType || a == kUnicodeStringType) &&
               (b == kStringType || b == kUnicodeStringType)) {
        // Tested ahead of the length, so a read-only target gives invalidaccess even when it is
        // also too short.
        if (!Writable(to)) return PSErr.invalidaccess;
        if (from.length > to.length) return PSErr.rangecheck;
        if (a == b) {
            CopyUnits(to, 0, from);
        } else {
            ConvertUnits(from, to);
        }
        result = Sub(to, 0, from.length);
    } else {
        return PSErr.typecheck;
    }
    PSOcount -= 2;
    Push(result);
    return 0;
}

} // namespace

PSNameId OpCopy(int) {
    return Copy();
}

PSNameId OpArray(int) {
    if (PSOcount < 1) return PSErr.stackunderflow;
    if (PS_type(ps::operand(0)) != kIntegerType) return PSErr.typecheck;
    PSObject array;
    // NewArray refuses a negative or too large count, and the operand is replaced only once the
    // array exists.
    if (PSNameId error = NewArray(ps::operand(0).value.integer, &array)) return error;
    ps::operand(0) = array;
    return 0;
}

PSNameId OpEndArray(int) {
    return EndArray();
}

PSNameId OpLength(int) {
    return Length();
}

PSNameId OpGet(int) {
    return Get();
}

PSNameId OpForcePut(int) {
    return Put(false);
}

PSNameId OpPut(int) {
    return Put(true);
}

PSNameId OpGetInterval(int) {
    return GetInterval();
}

PSNameId OpPutInterval(int) {
    return PutInterval();
}

PSNameId OpAload(int) {
    return Aload();
}

PSNameId OpAstore(int) {
    return Astore();
}

PSNameId OpSetPacking(int) {
    if (PSOcount < 1) return PSErr.stackunderflow;
    if (PS_type(ps::operand(0)) != kBooleanType) return PSErr.typecheck;
    // Stored as 0 or 1 for the whole kernel; OpCurrentPacking reads the same variable back.
    PSPackingMode = ps::operand(0).value.boolean ? 1 : 0;
    --PSOcount;
    return 0;
}

PSNameId OpCurrentPacking(int) {
    Push(PS_makebool(PSPackingMode != 0));
    return 0;
}

PSNameId OpPackedArray(int) {
    return PackedArray();
}

PSNameId OpNewString(int code) {
    return NewString(code);
}

PSNameId OpAnchorSearch(int) {
    return Search(true);
}

PSNameId OpSearch(int) {
    return Search(false);
}
