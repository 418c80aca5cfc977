// The page converter: resources, values, content streams, inline images and XObjects.
#include "kernel/pdf_page.h"

#include "kernel/jpx_decode.h"
#include "kernel/operands.h"
#include "kernel/pdf_fonts.h"
#include "kernel/pdf_output.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Turns a page into PostScript on PdfOut. Pdf_WritePage writes the resources first, then reads the
// content token by token: operands gather in Content until an operator comes, and a known PDF
// operator goes out after the operands it takes. XObjects and inline images are written in place
// as they are met. Much of the state is global: Content, PdfOut, the value counters and the
// position of the reader's one file slot, so nested work must save and put back what it disturbs.
// Dropped, Short and Pointless gather the operator names that are reported together at the end.
constexpr int32_t kMaxWrittenValues = 1 << 22; // values of one page: bounds shared subtrees
// PostScript names hold at most 127 characters, so a longer renderer font name is cut to this.
constexpr size_t kMaxFontName = 127;

// The values being written, outermost first: a value that holds itself is cut there.
std::vector<const void *> Writing;
// Counts the values that reach WriteValue, nested ones included. Pdf_WritePage and WrittenFromText
// set it back to zero; TooMany keeps the error to one message.
int32_t Written = 0;
bool TooMany = false;
// Set while values of a special are written: the words of its references to named objects.
std::vector<std::string> *References = nullptr;

// The operands of the content loop since its last operator, and the inline image being read.
struct ContentState {
    // Tokens lie here flat, with brackets as entries of their own: "[ 1 2 ] 0 d" leaves five
    // entries for two operands, which OperandStarts groups again.
    std::vector<PSObject> operands;
    int state = 0; // 0 waits for BI, 1 keys, 2-7 values, 8 inside a filter array
    // The first filter the image names, or 0 while it has named none. CopyInlineImage chooses by
    // it how the data is copied.
    PSNameId filter = 0;
    // Zero means not given. They matter for an image without a filter, where the number of data
    // bytes has to be worked out from them.
    int32_t width = 0, height = 0, bits = 0, components = 0;
    // whether the path has a current point, and what each q kept of it for its Q: a stream
    // starts with none, as a page, a form past its bounding box and a pattern cell do
    struct {
        bool hasPoint = false;
        std::vector<bool> saved;
    } path;
} Content;

// The operators of PDF's content streams by the operands each takes: the colour operators take
// one or more, as their colour space says; before ID stand an inline image's keys and values.
constexpr int kOneOrMore = -1, kAnyCount = -2;
// Names are parted by one blank, as OperandsOf splits them. A name belongs in one group only,
// since the search stops at its first match; a name in none of them is dropped from the page by
// Take.
const struct {
    int operands;
    const char *names;
} kContentOperators[] = {
    {0, "b B b* B* BI BT BX EI EMC ET EX f F f* h n q Q s S T* W W*"},
    {1, "BMC CS cs Do G g gs i j J M MP ri sh Tc Tj TJ TL Tr Ts Tw Tz w '"},
    {2, "BDC d d0 DP l m Td TD Tf"},
    {3, "RG rg \""},
    {4, "K k re v y"},
    {6, "c cm d1 Tm"},
    {kOneOrMore, "SC sc SCN scn"},
    {kAnyCount, "ID"},
};
// The operands of a PDF operator; none for a name that is not one.
std::optional<int> OperandsOf(std::string_view name) {
    for (const auto &group : kContentOperators) {
        std::string_view names = group.names;
        // Whole words are compared, so b does not match b*. After the last name find gives npos,
        // which min turns into the end of the text; end + 1 then lies past the size and ends the
        // loop.
        for (size_t at = 0; at < names.size();) {
            size_t end = std::min(names.find(' ', at), names.size());
            if (names.substr(at, end - at) == name) return group.operands;
            at = end + 1;
        }
    }
    return std::nullopt;
}
const char *const kOperandNames[] = {"[", "]", "<<", ">>", "true", "false", "null"};

bool Listed(const char *const *list, size_t count, const char *name) {
    for (size_t i = 0; i < count; ++i)
        if (!strcmp(list[i], name)) return true;
    return false;
}
// These words arrive as executable names although they belong to values. Without this test Take
// would treat true or >> as an unknown operator and throw away the operands gathered before it.
bool IsOperandName(const PSObject &o) {
    return PS_type(o) == kNameType && PS_isexecutable(o) &&
           Listed(kOperandNames, std::size(kOperandNames), PS_nametext(o.value.name));
}

// The operators that were left out of the page, each named once in one warning at its end: those
// that are not PDF's, PDF's without their operands, and path segments without a current point.
std::vector<std::string> Dropped, Short, Pointless;

// Names keep the order of their first appearance, and an operator left out a thousand times still
// takes one entry.
void Note(std::vector<std::string> *list, const std::string &what) {
    if (std::find(list->begin(), list->end(), what) == list->end()) list->push_back(what);
}

void Drop(const std::string &what) {
    Note(&Dropped, what);
}

void WarnLeftOut(const std::vector<std::string> &list, const char *warning) {
    if (list.empty()) return;
    std::string names;
    for (const std::string &name : list)
        names += (names.empty() ? "" : " ") + name;
    LogMessage(warning, names.c_str());
}

// The array object that InlineImageState returns points at this storage and is written only when
// ID comes, so it can't be a local of that function. The next inline image may overwrite it, as
// the operands of the one before have been written by then.
PSObject InlineFlate[2];  // [/AHx /Fl] written for an inline image's Flate filter
PSObject PageSpaces;      // the ColorSpace resources of the page, which inline images name
// Set by WriteIccBased while resources are written. Pdf_WritePage clears it at the start and
// returns it when the content itself gave no failure.
std::string SpaceFailure; // why a colour space of the page can't be drawn
int HexColumn = 0;        // bytes on the current line of FlateHexTee

bool IsExecName(const PSObject &o, PSNameId id) {
    return PS_type(o) == kNameType && PS_isexecutable(o) && o.value.name == id;
}
bool IsLiteralName(const PSObject &o) {
    return PS_type(o) == kNameType && !PS_isexecutable(o);
}
bool IsNameOf(const PSObject &o, PSNameId a, PSNameId b) {
    return PS_type(o) == kNameType && (o.value.name == a || o.value.name == b);
}

PSObject Null() {
    return PS_makeobject(kNullType);
}

// Copies bytes of the PDF file as they are.
void CopyRaw(int64_t offset, int64_t length) {
    int32_t slot = PdfReader.slot;
    // The file position is left behind the copied bytes, so a caller in the middle of reading
    // something else has to put it back. A short read ends the copy early without a message.
    if (!PS_setfileposition(slot, offset)) return;
    char buffer[4096];
    while (length > 0) {
        size_t n = PS_readbytes(slot, buffer, size_t(std::min<int64_t>(length, sizeof buffer)));
        if (!n) break;
        fwrite(buffer, 1, n, PdfOut);
        length -= int64_t(n);
    }
}

// The file position of the content source, kept while an XObject or a resource is written.
class KeepPosition {
  public:
    KeepPosition() : at_(PS_fileposition(PdfReader.slot)) {}
    ~KeepPosition() {
        (void)PS_setfileposition(PdfReader.slot, at_);
    } // the reader's own file: it goes back

  private:
    int64_t at_;
};

void WriteDict(const PSObject &dict, PSNameId context);

// Whether a stream is drawn as content by the procedure set: a form, a tiling pattern, a glyph
// of a Type 3 font.
bool IsContentStream(const PSObject &dict, PSNameId context) {
    // A glyph stream is known by its context alone, as its dictionary names no kind. A pattern of
    // type 2 is a shading without content of its own, so only type 1 counts.
    PSObject value;
    return context == PdfName.CharProcs ||
           (Pdf_DictGet(dict, PdfName.Subtype, &value) &&
            IsNameOf(value, PdfName.Form, PdfName.Form)) ||
           (Pdf_DictGet(dict, PdfName.PatternType, &value) && PS_type(value) == kIntegerType &&
            value.value.integer == 1);
}

// A content stream decoded, as the PDF operators it holds (written as the page's are, its
// XObjects left to Do); false when it can't be read.
bool ContentText(const PSObject &stream, std::string *text) {
    // Pdf_ConvertContent resets Content and writes to PdfOut, so both are set aside here and must
    // be back before the return. Null XObjects make Do come out as a plain operator, and nothing
    // is embedded inside the text. After a failure text still holds what was converted up to then,
    // which the callers write after a warning.
    char *bytes = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&bytes, &size);
    if (!memory) return false;
    FILE *output = PdfOut;
    ContentState outer = std::move(Content);
    PdfOut = memory;
    int converted;
    {
        KeepPosition keep;
        converted = Pdf_ConvertContent(stream, Null());
    }
    PdfOut = output;
    Content = std::move(outer);
    // A memory stream settles its buffer and size only at a flush or a close, so the close comes
    // before the copy. The buffer then belongs to this function, which frees it.
    bool written = fclose(memory) == 0;
    text->assign(bytes ? bytes : "", size);
    free(bytes);
    return converted && written;
}

// A copy of a content stream's dictionary for its decoded text: without its data and filters,
// the text's Length and, with inlined, the text itself as the stream when it is short.
PSObject ContentCopy(const PSObject &dict, const std::string &text, bool inlined) {
    PSDict *d = dict.value.dict;
    // Two entries more than the source has, because Length and stream may both be new keys.
    PSDict *copy = PS_newdict(d->count + 2);
    if (!copy) return Null();
    for (int32_t i = 0; i < d->count; ++i) {
        int32_t key = d->entries[i].key;
        // The text is already decoded: a filter kept in the copy would make the renderer decode it
        // a second time.
        if (key == PS_namekey(PdfName.stream) || key == PS_namekey(PdfName.Filter) ||
            key == PS_namekey(PdfName.DecodeParms) || key == PS_namekey(PdfName.F) ||
            key == PS_namekey(PdfName.DP))
            continue;
        PSObject value;
        if (!Pdf_DictGet(dict, PS_keyname(key), &value)) continue;
        (void)PS_def(copy, key, &value); // made with room for every entry
    }
    // This replaces the Length copied by the loop, which counted the encoded bytes.
    PSObject length = PS_makeint(int32_t(text.size()));
    (void)PS_def(copy, PS_namekey(PdfName.Length), &length); // made with room for it
    // Text of kPdfInlineStream bytes or more stays out of the copy even when inlined is set. The
    // caller must then write it after the dictionary, as WriteDict does.
    if (inlined && text.size() < size_t(kPdfInlineStream)) {
        PSObject bytes = PS_newstring(int32_t(text.size()));
        if (PS_type(bytes) == kStringType) {
            memcpy(bytes.value.string, text.data(), text.size());
            (void)PS_def(copy, PS_namekey(PdfName.stream), &bytes); // made with room for it
        }
    }
    return PS_dictobject(copy);
}

// The operators of PDF's calculator functions (type 4).
const char *const kCalculatorOperators[] = {
    "abs",   "add",  "atan",     "ceiling", "cos",      "cvi",  "cvr",   "div",   "exp",
    "floor", "idiv", "ln",       "log",     "mod",      "mul",  "neg",   "round", "sin",
    "sqrt",  "sub",  "truncate", "and",     "bitshift", "eq",   "false", "ge",    "gt",
    "le",    "lt",   "ne",       "not",     "or",       "true", "xor",   "if",    "ifelse",
    "copy",  "dup",  "exch",     "index",   "pop",      "roll",
};

// A calculator function's procedure as text of numbers, braces and its operators; false when
// it holds anything else.
bool CalculatorText(const PSObject &procedure, int depth, std::string *text) {
    // Each element is written after a blank, so a procedure of 2, exch and sub gives "{ 2 exch sub
    // }". A nested procedure comes back here one level deeper. When the answer is false, text is
    // left with a partial result, which CalculatorFunction does not use.
    if (depth > kPdfMaxWriteDepth) return false;
    *text += "{";
    for (uint16_t i = 0; i < procedure.length; ++i) {
        const PSObject &element = procedure.value.array[i];
        char number[32];
        if (PS_type(element) == kIntegerType) {
            snprintf(number, sizeof number, " %d", element.value.integer);
            *text += number;
        } else if (PS_type(element) == kRealType) {
            snprintf(number, sizeof number, " %g", double(element.value.real));
            *text += number;
        } else if (PS_type(element) == kBooleanType) {
            *text += element.value.boolean ? " true" : " false";
        } else if (PS_isarray(element) && PS_isexecutable(element)) {
            *text += " ";
            if (!CalculatorText(element, depth + 1, text)) return false;
        } else if (PS_type(element) == kNameType && PS_isexecutable(element) &&
                   Listed(kCalculatorOperators, std::size(kCalculatorOperators),
                          PS_nametext(element.value.name))) {
            *text += std::string(" ") + PS_nametext(element.value.name);
        } else {
            return false;
        }
    }
    *text += " }";
    return true;
}

// The procedure of a calculator function's stream as that text; "{ }" with a warning when the
// stream holds anything else or can't be read.
std::string CalculatorFunction(const PSObject &stream) {
    // Declared before the chain and therefore destroyed after it: the file goes back to its
    // position once the chain is done with it.
    KeepPosition keep;
    PdfFilterChain chain(stream);
    PSObject procedure;
    std::string text;
    // One token is enough, as the scanner gives a procedure in braces whole, as an executable
    // array.
    bool read = chain.slot() >= 0 && !PS_token(chain.slot(), &procedure, 1) &&
                PS_isarray(procedure) && PS_isexecutable(procedure) &&
                CalculatorText(procedure, 0, &text);
    // ContentCopy puts only text below this limit into the dictionary. A longer one would leave
    // the function without a body, so the empty procedure is used in its place.
    if (read && text.size() < size_t(kPdfInlineStream)) return text;
    LogMessage("WARNING: ",
               "A calculator function holds more than its operators; it is left empty");
    return "{ }";
}

// The number of components of a colour space; 0 when it is not known.
int32_t SpaceComponents(const PSObject &space, int depth = 0) {
    // The family is the name itself or the first element of an array. An Indexed colour counts as
    // one component whatever its base has, as a sample is a single index; DeviceN counts its
    // colorant names, so [/DeviceN [/Cyan /Gold] ...] gives 2.
    PSObject family = space, value;
    if (PS_type(space) == kArrayType && !Pdf_ArrayGet(space, 0, &family)) return 0;
    if (PS_type(family) != kNameType || depth > kPdfMaxWriteDepth) return 0;
    PSNameId name = family.value.name;
    if (name == PdfName.DeviceGray || name == PdfName.G || name == PdfName.CalGray ||
        name == PdfName.Indexed || name == PdfName.I || name == PdfName.Separation ||
        name == PdfName.Pattern)
        return 1;
    if (name == PdfName.DeviceRGB || name == PdfName.RGB || name == PdfName.CalRGB ||
        name == PdfName.Lab)
        return 3;
    if (name == PdfName.DeviceCMYK || name == PdfName.CMYK) return 4;
    if (PS_type(space) != kArrayType) {
        // a name of the page's resources
        PSObject named;
        // A name that is no family is looked up among the page's colour spaces and judged by what
        // it stands for there. The growing depth ends names that lead back to each other.
        return Pdf_DictGet(PageSpaces, name, &named) ? SpaceComponents(named, depth + 1) : 0;
    }
    if (name == PdfName.DeviceN && Pdf_ArrayGet(space, 1, &value) && PS_isarray(value))
        return value.length;
    if (name == PdfName.ICCBased && Pdf_ArrayGet(space, 1, &value) && PS_type(value) == kDictType) {
        PSObject n;
        if (Pdf_DictGet(value, PdfName.N, &n) && PS_type(n) == kIntegerType) return n.value.integer;
    }
    return 0;
}

// An ICCBased space as the space PostScript draws it in: its Alternate where that has the
// profile's components, else the device space of that number.
void WriteIccBased(const PSObject &array) {
    // The profile itself is not written. The replacement has to take as many operands as the
    // profile did, or the colour operators of the content would no longer fit it: /N 4 with an
    // Alternate of DeviceRGB, which has 3, gives a warning and /DeviceCMYK.
    PSObject profile, alternate;
    int32_t n = SpaceComponents(array);
    const char *device = n == 1   ? "/DeviceGray"
                         : n == 3 ? "/DeviceRGB"
                         : n == 4 ? "/DeviceCMYK"
                                  : nullptr;
    if (!device) {
        LogMessage("ERROR: ", "An ICCBased colour space has no /N of 1, 3 or 4");
        // The page goes on, but Pdf_WritePage reports this text as its failure. /DeviceGray is
        // written all the same, so that the entry being defined has a value.
        SpaceFailure = "An ICCBased colour space has no /N of 1, 3 or 4";
        fputs("/DeviceGray", PdfOut);
        return;
    }
    if (Pdf_ArrayGet(array, 1, &profile) && Pdf_DictGet(profile, PdfName.Alternate, &alternate)) {
        if (SpaceComponents(alternate) == n) {
            Pdf_WriteObject(alternate, PdfName.ColorSpace);
            return;
        }
        LogMessage("WARNING: ", "The Alternate of an ICCBased colour space has other components "
                                "than its /N; the device space of /N is used");
    }
    fputs(device, PdfOut);
}

// The context is handed on to the elements, so an ICCBased space that is the base of an Indexed
// one is replaced as well when that array comes back here.
void WriteArray(const PSObject &array, PSNameId context) {
    PSObject first;
    if (context == PdfName.ColorSpace && Pdf_ArrayGet(array, 0, &first) &&
        IsNameOf(first, PdfName.ICCBased, PdfName.ICCBased)) {
        WriteIccBased(array);
        return;
    }
    // PDF's values have no procedures: braces read as an array are written as one
    fputc('[', PdfOut);
    for (int32_t i = 0; i < array.length; ++i) {
        PSObject element;
        if (i) fputc(' ', PdfOut);
        // An element that can't be had keeps its place as null, so the elements behind it don't
        // move up.
        if (!Pdf_ArrayGet(array, i, &element)) element = Null();
        Pdf_WriteObject(element, context);
    }
    fputc(']', PdfOut);
}

// Writes one value by its type. Arrays and dictionaries come back here for what they hold, so the
// counter and the Writing stack bound nested values as well as outer ones. Past the limit each
// further value becomes null, which keeps the dictionaries and arrays around it well formed.
void WriteValue(const PSObject &value, PSNameId context) {
    if (++Written > kMaxWrittenValues) {
        if (!TooMany) LogMessage("ERROR: ", "The page holds too many values; the rest is left out");
        TooMany = true;
        fputs("null", PdfOut);
        return;
    }
    switch (PS_type(value)) {
    case kBooleanType:
        fputs(value.value.boolean ? "true" : "false", PdfOut);
        return;
    // The scanner can give the opening bracket as a mark, while the closing one comes as an
    // executable name and is written by the name case.
    case kMarkType:
        fputc('[', PdfOut);
        return;
    case kIntegerType:
    case kRealType: {
        // The text of %d and %g, without the cost of the formatter on every number.
        char text[32];
        // Reals keep six significant digits: 1234567.0 is written as 1.23457e+06. The longest
        // result fits the 32 characters, so the error code is not looked at.
        std::to_chars_result end =
            PS_type(value) == kIntegerType
                ? std::to_chars(text, text + sizeof text, value.value.integer)
                : std::to_chars(text, text + sizeof text, double(value.value.real),
                                std::chars_format::general, 6);
        fwrite(text, 1, size_t(end.ptr - text), PdfOut);
        return;
    }
    case kNameType:
        // A bare word of a value is one of PDF's keywords or nothing: no name is run.
        if (PS_isexecutable(value) && !IsOperandName(value)) {
            const char *word = PS_nametext(value.value.name);
            // With References set, @Logo is written as "/@Logo NamedObject" and the word, @
            // included, is reported to the caller. A lone @ is no reference and becomes null, as
            // does any other bare word.
            if (References && word[0] == '@' && word[1]) {
                fprintf(PdfOut, "/%s NamedObject", word);
                References->push_back(word);
                return;
            }
            fputs("null", PdfOut);
            return;
        }
        if (!PS_isexecutable(value)) fputc('/', PdfOut);
        fputs(PS_nametext(value.value.name), PdfOut);
        return;
    case kStringType: {
        fputc('<', PdfOut);
        Eps_Hex(value.value.string, value.length);
        fputs("> ", PdfOut);
        return;
    }
    case kArrayType:
    case kDictType: {
        // Values are told apart by their storage, not by what they contain. A value that two
        // entries share is written twice, since it is popped after the first; only one that is
        // still being written counts as holding itself.
        const void *held = PS_type(value) == kDictType ? static_cast<const void *>(value.value.dict)
                                                       : value.value.array;
        if (Writing.size() >= size_t(kPdfMaxWriteDepth) ||
            std::find(Writing.begin(), Writing.end(), held) != Writing.end()) {
            LogMessage("WARNING: ", "A value that holds itself or nests too deep is cut off");
            fputs("null", PdfOut);
            return;
        }
        Writing.push_back(held);
        if (PS_type(value) == kDictType) {
            WriteDict(value, context);
        } else {
            WriteArray(value, context);
        }
        Writing.pop_back();
        return;
    }
    case kExtendedType:
        return;
    default:
        fprintf(PdfOut, "(-%x-)", PS_type(value));
    }
}

// Writes a dictionary as a PostScript one, skipping integer keys, and settles what becomes of
// stream data. Calculator functions and content streams go out as decoded text, other short data
// becomes a string inside the dictionary, and longer data follows it as raw bytes. With XObject as
// the context no data is written here, as EmbedXObject puts it after Do*.
void WriteDict(const PSObject &dict, PSNameId context) {
    PSDict *d = dict.value.dict;
    bool xobject = context == PdfName.XObject;
    PSObject stream, length;
    // An integer under the stream key marks data that is still in the file, a string data that is
    // already held. The copies from ContentCopy therefore pass this test as plain dictionaries
    // when they are written, and the calls below don't recurse without end.
    bool isStream =
        !xobject && Pdf_DictGet(dict, PdfName.stream, &stream) && PS_type(stream) == kIntegerType;
    PSObject type;
    if (isStream && Pdf_DictGet(dict, PdfName.FunctionType, &type) &&
        PS_type(type) == kIntegerType && type.value.integer == 4) {
        PSObject copy = ContentCopy(dict, CalculatorFunction(dict), true);
        if (PS_type(copy) == kDictType) {
            WriteDict(copy, context);
        } else {
            fputs("null", PdfOut);
        }
        return;
    }
    if (isStream && IsContentStream(dict, context)) {
        std::string text;
        if (!ContentText(dict, &text))
            LogMessage("WARNING: ", "A content stream can't be read to its end");
        PSObject copy = ContentCopy(dict, text, true);
        if (PS_type(copy) != kDictType) {
            fputs("null", PdfOut);
            return;
        }
        WriteDict(copy, context);
        // Text this long is missing from the copy, so it follows the dictionary between stream and
        // endstream, with the PDF procedure set open around it.
        if (text.size() >= size_t(kPdfInlineStream)) {
            fputs("\n/PDF /ProcSet findresource begin\nstream\n", PdfOut);
            fwrite(text.data(), 1, text.size(), PdfOut);
            fputs("\nendstream\nend\n", PdfOut);
        }
        return;
    }
    if (isStream) {
        if (Pdf_DictGet(dict, PdfName.Length, &length) && PS_type(length) == kIntegerType) {
            int64_t offset;
            int32_t n;
            // Short data is read into the dictionary itself, not a copy, so a later use of the
            // same dictionary finds the string. If a step fails, isStream stays true and the data
            // is copied after the dictionary instead.
            if (length.value.integer < kPdfInlineStream && Pdf_StreamPlace(dict, &offset, &n)) {
                int64_t back = PS_fileposition(PdfReader.slot);
                PSObject bytes = PS_newstring(n);
                if (PS_type(bytes) == kStringType && PS_setfileposition(PdfReader.slot, offset) &&
                    PS_readbytes(PdfReader.slot, bytes.value.string, size_t(n)) == size_t(n)) {
                    // a local dictionary grows; an overflow logs
                    (void)PS_def(d, PS_namekey(PdfName.stream), &bytes);
                    isStream = false;
                }
                // the reader's own file: it goes back
                (void)PS_setfileposition(PdfReader.slot, back);
            }
        } else {
            LogMessage("WARNING: Missed length in stream dictionary");
        }
    }
    // Enough room for every entry written below; integer keys are counted here although the loop
    // skips them.
    fprintf(PdfOut, "%d dict begin\n", d->count);
    for (int32_t i = 0; i < d->count; ++i) {
        PSNameId key = PS_keyname(d->entries[i].key);
        if (PS_isintkey(d->entries[i].key)) continue;
        PSObject value;
        if (!Pdf_DictGet(dict, key, &value)) value = Null();
        // The context tells nested values what they belong to. Within Resources and XObject, and
        // for the keys Resources and CharProcs anywhere, the key becomes the new context;
        // otherwise the old one is kept. Thus under Resources, ColorSpace becomes the context,
        // /Cs1 inherits it, and WriteArray can still recognise an ICCBased space there.
        PSNameId inner = (context == PdfName.Resources || xobject || key == PdfName.Resources ||
                          key == PdfName.CharProcs)
                             ? key
                             : context;
        fprintf(PdfOut, "/%s ", PS_nametext(key));
        // The fonts of a form, a pattern or a Type 3 font take the same road as the page's own, so
        // their programs are embedded too instead of being written as plain PDF dictionaries.
        if (key == PdfName.Font && context == PdfName.Resources && PS_type(value) == kDictType) {
            Pdf_WriteFonts(value);
        } else {
            WriteValue(value, inner);
        }
        fputs(" def\n", PdfOut);
    }
    fputs("currentdict end", PdfOut);
    if (!isStream) return;
    int64_t offset;
    int32_t n;
    if (!Pdf_StreamPlace(dict, &offset, &n)) {
        LogMessage("WARNING: Missed length in stream dictionary");
        return;
    }
    int64_t back = PS_fileposition(PdfReader.slot);
    fputs("\n/PDF /ProcSet findresource begin\nstream\n", PdfOut);
    CopyRaw(offset, n);
    fputs("\nendstream\nend\n", PdfOut);
    (void)PS_setfileposition(PdfReader.slot, back); // the reader's own file: it goes back
}

// The name of a font left to the renderer: without a subset tag, the first comma a dash.
std::string RendererFontName(std::string name) {
    // "ABCDEF+Serif,Bold" loses its first seven characters and becomes "Serif-Bold". A name of
    // exactly seven characters is kept, as nothing would be left of it.
    if (name.size() > 7 && name[6] == '+') name = name.substr(7);
    if (name.size() > kMaxFontName) name.resize(kMaxFontName);
    size_t comma = name.find(',');
    if (comma != std::string::npos) name[comma] = '-';
    return name;
}

// The numbers of a CIDFont's W or W2 array by CID, n numbers to a CID (1 or 3): "c [v ...]"
// gives consecutive CIDs from c their values, "first last v..." the same values to a range.
// CIDs past what the Identity CMaps reach, values that are no numbers and expansions past a
// bound are left out.
// A finite number, or false.
bool MetricNumber(const PSObject &value, double *number) {
    if (PS_type(value) != kIntegerType && PS_type(value) != kRealType) return false;
    *number = Pdf_Number(value);
    // NaN would pass through the clamp in CidValues unchanged, and its conversion to an integer
    // has no defined result, so only finite numbers are let through.
    return std::isfinite(*number);
}

// With n 1, "1 [500 600] 10 12 700" gives 500 to CID 1, 600 to CID 2 and 700 to CIDs 10, 11 and
// 12. With n 3, "7 9 -1000 250 772" gives all three numbers to each of CIDs 7 to 9. A later entry
// for the same CID replaces the earlier one.
std::map<int32_t, std::vector<double>> CidValues(const PSObject &array, size_t n) {
    constexpr int64_t kMostCid = 65535, kMostExpanded = int64_t(1) << 20;
    std::map<int32_t, std::vector<double>> values;
    int64_t expanded = 0;
    double v;
    auto number = [&v](const PSObject &value) { return MetricNumber(value, &v); };
    // A double far outside the integer range can't be converted, so it is clamped first. Both ends
    // of the clamp, -1 and 65536, are values that put refuses.
    auto cidOf = [](double x) { return int64_t(std::clamp(x, -1.0, double(kMostCid + 1))); };
    auto put = [&](int64_t cid, std::vector<double> numbers) {
        // The count rises before it is compared. The first value past the bound therefore leaves
        // expanded one above it, which ends the outer loop and brings the warning at the end.
        if (cid >= 0 && cid <= kMostCid && ++expanded <= kMostExpanded)
            values[int32_t(cid)] = std::move(numbers);
    };
    PSObject a, b, c;
    for (int32_t i = 0; i < array.length && expanded <= kMostExpanded;) {
        if (!Pdf_ArrayGet(array, i, &a) || !number(a) || !Pdf_ArrayGet(array, i + 1, &b)) break;
        int64_t cid = cidOf(v);
        if (PS_type(b) == kArrayType) {
            std::vector<double> numbers;
            // number leaves the value it tested in v, so v is the current element inside the loop.
            // Each full group of n goes to the next CID, and exchange empties the vector for the
            // following one; an incomplete group at the end is dropped.
            for (int32_t k = 0; k < b.length && Pdf_ArrayGet(b, k, &c) && number(c); ++k) {
                numbers.push_back(v);
                if (numbers.size() == n) put(cid++, std::exchange(numbers, {}));
            }
            i += 2;
            continue;
        }
        if (!number(b)) break;
        // Capping the end at the highest CID keeps the range loop short even for a huge last
        // number. A range whose end lies before its start gives nothing.
        int64_t last = std::min(cidOf(v), kMostCid);
        std::vector<double> numbers;
        for (size_t k = 0; k < n && Pdf_ArrayGet(array, i + 2 + int32_t(k), &c) && number(c); ++k)
            numbers.push_back(v);
        // Without all n numbers there is no telling where the next entry begins, so reading stops
        // here and what was gathered so far is kept.
        if (numbers.size() < n) break;
        for (; cid <= last && expanded <= kMostExpanded; ++cid)
            put(cid, numbers);
        i += 2 + int32_t(n);
    }
    if (expanded > kMostExpanded) LogMessage("WARNING: ", "A CIDFont's metrics are cut short");
    return values;
}

// "/key << cid values ... >> def": each CID's numbers, in brackets when there are several.
void WriteCidTable(const char *key, const std::map<int32_t, std::vector<double>> &values) {
    // An empty map still gives an empty dictionary, so the key is defined either way. A single
    // width comes out as " 7 500", a vertical triple as " 7 [ -1000 250 772 ]".
    fprintf(PdfOut, "/%s <<", key);
    int column = 0;
    for (const auto &[cid, numbers] : values) {
        if (++column % 8 == 0) fputc('\n', PdfOut);
        fprintf(PdfOut, numbers.size() > 1 ? " %d [" : " %d", cid);
        for (double v : numbers)
            fprintf(PdfOut, " %g", v);
        if (numbers.size() > 1) fputs(" ]", PdfOut);
    }
    fputs(" >> def\n", PdfOut);
}

// The PDF's metrics of a Type 0 font's descendant (its W, DW, W2 and DW2, as numbers only),
// which the procedure set places the glyphs by: see CIDGlyphs there.
void WriteCidMetrics(const PSObject &descendant) {
    // A descendant that is no dictionary gives empty tables and PDF's own defaults: width 1000,
    // vertical origin 880 and vertical advance -1000. An entry of a wrong type falls back to its
    // default in the same way.
    PSObject value, a, b;
    bool dict = PS_type(descendant) == kDictType;
    std::map<int32_t, std::vector<double>> widths, vertical;
    if (dict && Pdf_DictGet(descendant, PdfName.W, &value) && PS_type(value) == kArrayType)
        widths = CidValues(value, 1);
    WriteCidTable("CIDWidths", widths);
    double width = 1000, dw;
    if (dict && Pdf_DictGet(descendant, PdfName.DW, &value) && MetricNumber(value, &dw)) width = dw;
    fprintf(PdfOut, "/CIDDefaultWidth %g def\n", width);
    if (dict && Pdf_DictGet(descendant, PdfName.W2, &value) && PS_type(value) == kArrayType)
        vertical = CidValues(value, 3);
    WriteCidTable("CIDVertical", vertical);
    double vy = 880, w1 = -1000, first, second;
    if (dict && Pdf_DictGet(descendant, PdfName.DW2, &value) && PS_type(value) == kArrayType &&
        Pdf_ArrayGet(value, 0, &a) && MetricNumber(a, &first) && Pdf_ArrayGet(value, 1, &b) &&
        MetricNumber(b, &second)) {
        // DW2 holds the origin first and the advance second. They are written in the order of a W2
        // triple, advance first, so [880 -1000] becomes [ -1000 null 880 ]; the null stands for
        // the horizontal origin, which DW2 does not give.
        vy = first;
        w1 = second;
    }
    fprintf(PdfOut, "/CIDDefaultVertical [ %g null %g ] def\n", w1, vy);
}

// Writes a font's program, when there is one to embed, and then the MakeFont call for its resource
// name. A Type 3 font goes out as its own dictionary, a Type 0 font as a dictionary around its
// embedded descendant, and any other font under its BaseFont name. A font that fails a check of
// its subtype, descendants array or base name is left out with a warning.
void WriteFont(PSNameId resource, const PSObject &value) {
    const char *res = PS_nametext(resource);
    PSObject font = Pdf_Resolve(value), subtype, basefont, descendants;
    if (PS_type(font) != kDictType) {
        LogMessage("WARNING: Can't get font: ", res);
        return;
    }
    if (!Pdf_DictGet(font, PdfName.Subtype, &subtype) || PS_type(subtype) != kNameType) {
        LogMessage("WARNING: Skip embedding unknown type font: ", res);
        return;
    }
    if (subtype.value.name == PdfName.Type3) {
        // MakeFont finds the font under the resource name, whatever Name the font had
        PSObject name, literal = PS_makename(resource, false);
        if (!Pdf_DictGet(font, PdfName.Name, &name))
            LogMessage("WARNING: Adding font name into T3 font: ", res);
        // a local dictionary grows; an overflow logs
        (void)PS_def(font.value.dict, PS_namekey(PdfName.Name), &literal);
        // No context is needed here: WriteDict changes it by itself at CharProcs and at Resources,
        // so the glyph streams are still converted as content.
        Pdf_WriteObject(font, 0);
        fprintf(PdfOut, " MakeT3Font\n  /%s /%s null [] MakeFont\n", res, res);
        return;
    }
    if (subtype.value.name == PdfName.Type0) {
        if (!Pdf_DictGet(font, PdfName.DescendantFonts, &descendants) ||
            PS_type(descendants) != kArrayType) {
            LogMessage("WARNING: Skip embedding Composite font without Descendants: ", res);
            return;
        }
        PSObject descendant, first = Null();
        bool embedded = false;
        // The programs are written before the dictionary below is opened, because that dictionary
        // fetches the descendant with findfont. Only the first descendant decides whether the font
        // counts as embedded and whose metrics are written.
        for (int32_t i = 0; i < descendants.length; ++i) {
            if (!Pdf_ArrayGet(descendants, i, &descendant) || PS_type(descendant) != kDictType) {
                LogMessage("WARNING: Skip invalid type descendant font: ", res);
            } else if (!Pdf_EmbedFontProgram(descendant, "DescendantFont")) {
                LogMessage("ERROR: Can't embed Descendant font");
            } else if (i == 0) {
                embedded = true;
                first = descendant;
            }
        }
        PSDict *d = font.value.dict;
        // The room beyond the PDF's own entries is for the metrics: WriteCidMetrics defines four
        // keys in this same dictionary.
        fprintf(PdfOut, "%d dict begin\n", d->count + 5);
        for (int32_t i = 0; i < d->count; ++i) {
            PSNameId key = PS_keyname(d->entries[i].key);
            // ToUnicode serves text extraction and has no part in drawing, so its stream is not
            // carried into the output.
            if (PS_isintkey(d->entries[i].key) || key == PdfName.ToUnicode) continue;
            fprintf(PdfOut, "/%s ", PS_nametext(key));
            if (key == PdfName.DescendantFonts) {
                // a descendant left out is found by nobody: an earlier font's stays unused
                fputs(embedded ? "[ /DescendantFont findfont ] def\n" : "[ ] def\n", PdfOut);
                continue;
            }
            PSObject entry;
            if (!Pdf_DictGet(font, key, &entry)) entry = Null();
            Pdf_WriteObject(entry, key);
            fputs(" def\n", PdfOut);
        }
        WriteCidMetrics(first);
        std::string base =
            Pdf_DictGet(font, PdfName.BaseFont, &basefont) && PS_type(basefont) == kNameType
                ? PS_nametext(basefont.value.name)
                : res;
        fprintf(PdfOut, "currentdict end MakeT0Font\n  /%s /%s null [] MakeFont\n", res,
                base.c_str());
        return;
    }
    if (!Pdf_DictGet(font, PdfName.BaseFont, &basefont) || PS_type(basefont) != kNameType) {
        LogMessage("WARNING: Missed or invalid type name of font: ", res);
        return;
    }
    std::string name = PS_nametext(basefont.value.name);
    // An embedded program is defined under the BaseFont name just as it stands, subset tag
    // included, so MakeFont must ask for that name. Only a font that the renderer has to supply
    // gets the simplified one.
    if (!Pdf_EmbedFontProgram(font, name.c_str())) name = RendererFontName(name);
    fprintf(PdfOut, "  /%s /%s ", res, name.c_str());
    Pdf_WriteEncoding(font);
    fputs(" MakeFont\n", PdfOut);
}

// An image XObject fills the unit square of the current matrix, so this mark appears where a
// missing image would have been. q and Q keep the red from whatever is drawn next.
void RedSquare() {
    fputs("q 1 0 0 rg 0 0 m 0 1 l 1 1 l 1 0 l f Q\n", PdfOut);
}

// A copy of the dictionary without the key stream: Length and Filter as the re-encoded data
// needs them are set by the caller.
PSObject CopyWithoutStream(const PSObject &dict) {
    // The callers change Length and Filter, and the same XObject may be drawn again later, so they
    // work on a copy and leave the page's dictionary as it was.
    PSDict *d = dict.value.dict;
    PSDict *copy = PS_newdict(d->count + 2);
    if (!copy) return Null();
    for (int32_t i = 0; i < d->count; ++i) {
        if (d->entries[i].key == PS_namekey(PdfName.stream)) continue;
        PSObject value;
        if (!Pdf_DictGet(dict, PS_keyname(d->entries[i].key), &value)) continue;
        (void)PS_def(copy, d->entries[i].key, &value); // made with room for every entry
    }
    return PS_dictobject(copy);
}

void SetHexLength(PSObject copy, int64_t m) {
    // Two digits for each byte and one newline for each 36 bytes: 72 bytes give 144 + 2 = 146. The
    // sum is made in 64 bits and capped, as the dictionary holds a 32-bit integer.
    PSObject length = PS_makeint(int32_t(std::min<int64_t>(2 * m + m / 36, INT32_MAX)));
    // made with room for every entry
    (void)PS_def(copy.value.dict, PS_namekey(PdfName.Length), &length);
}

// Decodes a JPEG 2000 image here and writes its samples as hexadecimal, under a dictionary changed
// to match. The file's data is read into the same buffer that the samples come back in, which is
// why the buffer is sized for the larger of the two.
void EmbedJpx(const PSObject &image) {
    fputs("\n% JPXDecode object removed ...\n", PdfOut);
    int32_t width = 0, height = 0;
    int64_t offset;
    int32_t length;
    if (!Pdf_StreamPlace(image, &offset, &length) ||
        !Pdf_IntegerKey(image, PdfName.Width, &width) ||
        !Pdf_IntegerKey(image, PdfName.Height, &height) || width <= 0 || height <= 0) {
        LogMessage("WARNING: JPXImage dictionary isn't stream");
        return;
    }
    // The product is made in 64 bits: 50000 by 50000 pixels need 7500000000 samples, more than 32
    // bits hold. The limit is tested before the buffer is allocated, so a false size in the
    // dictionary can't ask for that much memory.
    int64_t samples = int64_t(width) * height * 3;
    if (samples > kJpxMaxSamples) {
        LogMessage("WARNING: ", "JPXImage is too large to decode");
        return;
    }
    std::vector<unsigned char> buffer(size_t(std::max<int64_t>(samples, length)));
    if (!PS_setfileposition(PdfReader.slot, offset) ||
        PS_readbytes(PdfReader.slot, buffer.data(), size_t(length)) != size_t(length))
        return;
    size_t n = Jpx_Decode(buffer.data(), size_t(length), buffer.size(), width, height);
    PSObject copy = CopyWithoutStream(image);
    if (PS_type(copy) != kDictType) return;
    PSObject value;
    if (Pdf_DictGet(copy, PdfName.Length, &value) && PS_type(value) == kIntegerType)
        SetHexLength(copy, int64_t(n));
    PSObject hex = PS_makename(PdfName.ASCIIHexDecode, false);
    // made with room for every entry
    (void)PS_def(copy.value.dict, PS_namekey(PdfName.Filter), &hex);
    // the samples are 8-bit RGB or grey, whatever the file said
    PSObject bits = PS_makeint(8);
    // made with room for every entry
    (void)PS_def(copy.value.dict, PS_namekey(PdfName.BitsPerComponent), &bits);
    // A JPX image may leave its colour space to the data. The decoded size then decides: at 100 by
    // 50 pixels 15000 samples mean RGB, and any other count is taken as grey.
    if (!Pdf_DictGet(copy, PdfName.ColorSpace, &value)) {
        PSObject space =
            PS_makename(n == size_t(samples) ? PdfName.DeviceRGB : PdfName.DeviceGray, false);
        // made with room for every entry
        (void)PS_def(copy.value.dict, PS_namekey(PdfName.ColorSpace), &space);
    }
    Pdf_WriteObject(copy, PdfName.XObject);
    fputs("\nDo*", PdfOut);
    // Starting with a full line makes Eps_Hex put a newline before the first byte, which parts the
    // data from Do*.
    int column = kPdfHexBytesPerLine;
    Eps_Hex(buffer.data(), n, kPdfHexBytesPerLine, &column);
}

// Writes an XObject at the place of its Do. A form goes out as decoded operators; data whose first
// filter is already an ASCII one is copied as it is; a JPX image is decoded by EmbedJpx; other
// filtered data and unfiltered images go out in hexadecimal. An XObject that can't be found leaves
// a red square and a comment with its name.
void EmbedXObject(const PSObject &xobjects, PSNameId name) {
    PSObject xobject;
    if (!Pdf_DictGet(xobjects, name, &xobject) || PS_type(xobject) != kDictType) {
        fprintf(PdfOut, "%% Unknown XObject `/%s'\n", PS_nametext(name));
        RedSquare();
        return;
    }
    PSObject filter, subtype;
    if (IsContentStream(xobject, PdfName.XObject)) {
        // a form: its content as the PDF operators it holds, Length bytes before EI
        std::string text;
        if (!ContentText(xobject, &text))
            LogMessage("WARNING: ", "A form's content can't be read to its end");
        Pdf_WriteObject(ContentCopy(xobject, text, false), PdfName.XObject);
        fputs("\nDo*\n", PdfOut);
        fwrite(text.data(), 1, text.size(), PdfOut);
        fputs("\nEI\n", PdfOut);
        return;
    }
    bool jpx = false, reencode = false, hasFilter = Pdf_DictGet(xobject, PdfName.Filter, &filter);
    if (hasFilter) {
        // This start value also covers a Filter of a wrong type: reencode then stays false, and
        // the data is copied as it is after the warning.
        PSNameId first = PdfName.ASCIIHexDecode;
        PSObject element;
        if (PS_type(filter) == kNameType) {
            first = filter.value.name;
            jpx = first == PdfName.JPXDecode;
        } else if (PS_type(filter) == kArrayType && Pdf_ArrayGet(filter, 0, &element) &&
                   PS_type(element) == kNameType) {
            first = element.value.name;
            jpx = Pdf_ArrayGet(filter, filter.length - 1, &element) &&
                  IsNameOf(element, PdfName.JPXDecode, PdfName.JPXDecode);
        } else {
            LogMessage("WARNING: Incorrect XObject Filter specification ");
        }
        reencode = first != PdfName.AHx && first != PdfName.ASCIIHexDecode &&
                   first != PdfName.A85 && first != PdfName.ASCII85Decode;
    } else if (!Pdf_DictGet(xobject, PdfName.Subtype, &subtype)) {
        LogMessage("WARNING: Unknown Subtype of XObject");
    } else if (IsNameOf(subtype, PdfName.Image, PdfName.Image)) {
        reencode = true;
    } else if (!IsNameOf(subtype, PdfName.Form, PdfName.Form)) {
        LogMessage("WARNING: Unknown XObject Subtype = ",
                   PS_type(subtype) == kNameType ? PS_nametext(subtype.value.name) : "?");
    }
    int64_t offset;
    int32_t length;
    if (jpx) {
        EmbedJpx(xobject);
    } else if (reencode) {
        PSObject copy = CopyWithoutStream(xobject), value;
        if (PS_type(copy) != kDictType) return;
        if (Pdf_DictGet(copy, PdfName.Length, &value) && PS_type(value) == kIntegerType)
            SetHexLength(copy, value.value.integer);
        PSObject hex = PS_makename(PdfName.ASCIIHexDecode, false);
        if (!hasFilter) {
            // made with room for every entry
            (void)PS_def(copy.value.dict, PS_namekey(PdfName.Filter), &hex);
        } else if (PS_type(filter) == kNameType || PS_type(filter) == kArrayType) {
            bool array = PS_type(filter) == kArrayType;
            if (array) LogMessage("WARNING: Strange XObject Filter");
            int32_t count = array ? filter.length : 1;
            // The hexadecimal layer is the outermost one, so its filter has to come first:
            // /FlateDecode becomes [/ASCIIHexDecode /FlateDecode], and an array keeps its own
            // filters in their order behind the new one.
            PSObject chain = PS_newarray(count + 1);
            if (PS_type(chain) != kArrayType) return;
            chain.value.array[0] = hex;
            for (int32_t i = 0; i < count; ++i) {
                PSObject element = filter;
                if (array && !Pdf_ArrayGet(filter, i, &element)) element = Null();
                chain.value.array[i + 1] = element;
            }
            // made with room for every entry
            (void)PS_def(copy.value.dict, PS_namekey(PdfName.Filter), &chain);
        } else {
            LogMessage("ERROR: Invalid XObject filter type ...");
        }
        Pdf_WriteObject(copy, PdfName.XObject);
        fputs("\nDo*\n", PdfOut);
        // The place of the data comes from the original dictionary, because the copy has lost its
        // stream key.
        if (Pdf_StreamPlace(xobject, &offset, &length)) {
            Pdf_CopyHex(offset, length);
            fputc('\n', PdfOut);
        } else {
            LogMessage("WARNING: Image dictionary isn't stream");
        }
    } else {
        Pdf_WriteObject(xobject, PdfName.XObject);
        fputs("\nDo*\n", PdfOut);
        if (Pdf_StreamPlace(xobject, &offset, &length)) {
            CopyRaw(offset, length);
        } else {
            LogMessage("WARNING: Image dictionary isn't stream");
        }
    }
    fputs("\nEI\n", PdfOut);
}

// Where each operand waiting for its operator begins: an array or a dictionary from its bracket.
std::vector<size_t> OperandStarts() {
    // For "[ 1 2 ] 0" the entries are a bracket, 1, 2, a bracket and 0, and the starts are 0 and
    // 4. Only entries at depth zero begin an operand, so nested brackets add none. A closing
    // bracket without its opening one leaves the depth at zero instead of taking it below.
    std::vector<size_t> starts;
    int depth = 0;
    for (size_t i = 0; i < Content.operands.size(); ++i) {
        const PSObject &o = Content.operands[i];
        bool word = PS_type(o) == kNameType && PS_isexecutable(o);
        const char *name = word ? PS_nametext(o.value.name) : "";
        if (depth == 0) starts.push_back(i);
        if (PS_type(o) == kMarkType || !strcmp(name, "[") || !strcmp(name, "<<")) ++depth;
        if ((!strcmp(name, "]") || !strcmp(name, ">>")) && depth > 0) --depth;
    }
    return starts;
}

// Writes the operands the operator takes, each after a blank (the names among them after a line
// end), and leaves out those before them; false, with nothing written, when it has too few.
bool WriteOperands(const char *name, int takes) {
    // For "9 1 0 0 rg" there are four operands and rg takes three, so writing begins at the second
    // start and the 9 is left out. The negative counts, kOneOrMore and kAnyCount, write everything
    // that waits. The list is emptied on both ways out, so nothing is carried into the next
    // operator.
    std::vector<size_t> starts = OperandStarts();
    int count = int(starts.size());
    int least = takes == kOneOrMore ? 1 : takes == kAnyCount ? 0 : takes;
    if (count < least) {
        Note(&Short, name);
        Content.operands.clear();
        return false;
    }
    size_t first = 0;
    // An operator that takes nothing needs its own case: starts[count - 0] would lie one past the
    // end of the list.
    if (takes >= 0 && count > takes)
        first = takes == 0 ? Content.operands.size() : starts[size_t(count - takes)];
    for (size_t i = first; i < Content.operands.size(); ++i) {
        const PSObject &operand = Content.operands[i];
        bool word = PS_type(operand) == kNameType && PS_isexecutable(operand);
        Pdf_WriteObject(operand, 0);
        fputc(word ? '\n' : ' ', PdfOut);
    }
    Content.operands.clear();
    return true;
}

// Follows the current point through a path operator; false for a segment that would start from
// none (PostScript's nocurrentpoint), which is left out.
bool FollowsCurrentPoint(std::string_view name) {
    auto &path = Content.path;
    // These four continue from the current point and leave one behind, so the state stays as it
    // is. So it does for h and for W, which close or clip the path without ending it.
    if (name == "l" || name == "c" || name == "v" || name == "y") return path.hasPoint;
    if (name == "m" || name == "re") {
        path.hasPoint = true;
    } else if (name == "q") {
        path.saved.push_back(path.hasPoint);
    } else if (name == "Q") {
        // A Q without its q finds nothing saved and leaves the state alone.
        if (!path.saved.empty()) {
            path.hasPoint = path.saved.back();
            path.saved.pop_back();
        }
    } else {
        for (std::string_view ends : {"b", "B", "b*", "B*", "f", "F", "f*", "n", "s", "S"})
            if (name == ends) path.hasPoint = false; // painted or ended: the path is new
    }
    return true;
}

// A token of the content loop: an operand waits for its operator; a PDF operator is written
// after its operands; anything else is left out with them.
void Take(const PSObject &token) {
    bool word = PS_type(token) == kNameType && PS_isexecutable(token);
    bool procedure = PS_isarray(token) && PS_isexecutable(token);
    // The scanner gives braces as one executable array. PDF content has no such thing, so the
    // procedure is never written out; it is reported as {...}, and the operands before it go with
    // it.
    if (procedure) {
        Drop("{...}");
        Content.operands.clear();
    } else if (!word || IsOperandName(token)) {
        Content.operands.push_back(token);
    } else if (std::optional<int> takes = OperandsOf(PS_nametext(token.value.name))) {
        const char *name = PS_nametext(token.value.name);
        if (!FollowsCurrentPoint(name)) {
            Note(&Pointless, name);
            Content.operands.clear();
        } else if (WriteOperands(name, *takes)) {
            fputs(name, PdfOut);
            fputc('\n', PdfOut);
        }
    } else {
        Drop(PS_nametext(token.value.name));
        Content.operands.clear();
    }
}

// The inline image's keys and values before ID; returns the token to write.
PSObject InlineImageState(const PSObject &token) {
    // Follows an inline image one token at a time: a key sets the state, and the next token is
    // taken as its value, so /W sets 3 and the 8 behind it is stored as the width. The tokens go
    // on to Take, which keeps them as operands until ID. What comes back differs from the token in
    // one case: a lone Flate filter name becomes an array with /AHx before it, because
    // CopyInlineImage writes that data in hexadecimal.
    ContentState &c = Content;
    switch (c.state) {
    case 0:
        if (IsExecName(token, PdfName.BI)) c.state = 1;
        return token;
    case 1:
        if (IsLiteralName(token)) {
            PSNameId n = token.value.name;
            c.state = n == PdfName.F || n == PdfName.Filter               ? 2
                      : n == PdfName.W || n == PdfName.Width              ? 3
                      : n == PdfName.H || n == PdfName.Height             ? 4
                      : n == PdfName.BPC || n == PdfName.BitsPerComponent ? 5
                      : n == PdfName.CS || n == PdfName.ColorSpace        ? 6
                      : n == PdfName.IM || n == PdfName.ImageMask         ? 7
                                                                          : 1;
        }
        return token;
    case 2:
        c.state = 1;
        if (PS_type(token) == kMarkType) {
            c.state = 8;
        } else if (IsLiteralName(token)) {
            c.filter = token.value.name;
            if (c.filter == PdfName.Fl || c.filter == PdfName.FlateDecode) {
                InlineFlate[0] = PS_makename(PdfName.AHx, false);
                InlineFlate[1] = token;
                PSObject array = PS_makeobject(kArrayType);
                array.length = 2;
                array.value.array = InlineFlate;
                return array;
            }
        }
        return token;
    case 8:
        // Only the first name is kept, as the first filter is the one that says what the bytes in
        // the file look like.
        if (IsLiteralName(token) && !c.filter) c.filter = token.value.name;
        if (IsExecName(token, PdfName.ArrayClose)) c.state = 1;
        return token;
    case 3:
    case 4:
    case 5:
        if (PS_type(token) == kIntegerType) {
            // A value that is no integer is passed over and the field keeps what it had, zero in a
            // new image. CopyInlineImage then refuses to count out unfiltered data.
            int32_t &field = c.state == 3 ? c.width : c.state == 4 ? c.height : c.bits;
            field = token.value.integer;
        }
        c.state = 1;
        return token;
    case 6:
        if (IsNameOf(token, PdfName.G, PdfName.DeviceGray) ||
            IsNameOf(token, PdfName.I, PdfName.Indexed)) {
            c.components = 1;
        } else if (IsNameOf(token, PdfName.RGB, PdfName.DeviceRGB)) {
            c.components = 3;
        } else if (IsNameOf(token, PdfName.CMYK, PdfName.DeviceCMYK)) {
            c.components = 4;
        } else if (PS_type(token) == kNameType) {
            // Any other name is looked for among the page's colour spaces. Zero components bring
            // the warning here, and later keep unfiltered data from being counted out with a wrong
            // row length.
            c.components = SpaceComponents(token);
            if (!c.components)
                LogMessage("WARNING: Unsupported InLine Image Color Space ",
                           PS_nametext(token.value.name));
        }
        c.state = 1;
        return token;
    default: // 7
        if ((PS_type(token) == kBooleanType && token.value.boolean) ||
            IsExecName(token, PdfName.True)) {
            // A mask has one bit for each sample and no colour space, so an image may leave out
            // both keys. Without these values the size test in CopyInlineImage would turn an
            // unfiltered mask away.
            c.bits = 1;
            c.components = 1;
        } else if (!(PS_type(token) == kBooleanType || IsExecName(token, PdfName.False))) {
            LogMessage("ERROR: Strange ImageMask Key - not boolean");
        }
        c.state = 1;
        return token;
    }
}

// Copies the source up to and including the first "EI".
void CopyToEI(int32_t source) {
    // The two letters end the copy wherever they stand, even inside a longer word, and so does the
    // end of the source. That is why CopyInlineImage first takes Ascii85 and Flate data to their
    // own ends.
    int previous = -1, c;
    while ((c = PS_readbyte(source)) >= 0) {
        fputc(c, PdfOut);
        if (previous == 'E' && c == 'I') break;
        previous = c;
    }
}

void CopyInlineImage(int32_t source) {
    ContentState &c = Content;
    LogFormat("INFO: copy InLine image: ", "F=%s, W=%d, H=%d, BPC=%d, CN=%d",
              c.filter ? PS_nametext(c.filter) : "(none)", c.width, c.height, c.bits, c.components);
    if (!c.operands.empty()) {
        PSObject last = c.operands.back();
        c.operands.pop_back();
        WriteOperands("ID", kAnyCount);
        Pdf_WriteObject(last, 0);
    }
    fputc('\n', PdfOut);
    // Unfiltered samples are written as hexadecimal below, so the image has to name that filter
    // before ID.
    if (!c.filter) fputs("/F /AHx\n", PdfOut);
    fputs("ID\n", PdfOut);
    // Ascii85 data may contain the letters EI, so it is copied up to its own end mark first.
    // Hexadecimal digits include E but not I, so that data needs no step of its own and CopyToEI
    // takes all of it.
    if (c.filter == PdfName.A85 || c.filter == PdfName.ASCII85Decode) {
        int previous = -1, ch;
        while ((ch = PS_readbyte(source)) >= 0) {
            fputc(ch, PdfOut);
            if (previous == '~' && ch == '>') break;
            previous = ch;
        }
    } else if (c.filter == PdfName.AHx || c.filter == PdfName.ASCIIHexDecode) {
    } else if (c.filter == PdfName.Fl || c.filter == PdfName.FlateDecode) {
        FlateHexTee(source);
    } else if (c.filter) {
        LogMessage("WARNING: Strange InLine Image Filter: ", PS_nametext(c.filter));
    } else if (c.width < 1 || c.height < 1 || c.bits < 1 || c.bits > 8 ||
               (c.components != 1 && c.components != 3 && c.components != 4)) {
        LogFormat("WARNING: wrong InLine Image params: ", "W=%d, H=%d, BPC=%d, CN=%d", c.width,
                  c.height, c.bits, c.components);
    } else {
        // Rows are padded to whole bytes: 10 pixels of 1 bit and 1 component give (10 + 7) / 8 = 2
        // bytes, 5 pixels of 8 bits and 3 components give 127 / 8 = 15. The product is made in 64
        // bits, as a large width could overflow 32.
        int64_t row = (int64_t(c.width) * c.bits * c.components + 7) / 8;
        bool short_data = false;
        for (int32_t y = 0; y < c.height && !short_data; ++y) {
            for (int64_t x = 0; x < row; ++x) {
                int byte = PS_readbyte(source);
                if (byte < 0) {
                    LogMessage("ERROR: Prematurely EOF in copying InLine image");
                    short_data = true;
                    break;
                }
                const unsigned char sample = (unsigned char)byte;
                Eps_Hex(&sample, 1);
            }
            fputc('\n', PdfOut);
        }
        // Marks the end of the hexadecimal data, also when the source ended early. CopyToEI then
        // adds what is left of the source up to EI.
        fputc('>', PdfOut);
    }
    CopyToEI(source);
    fputc('\n', PdfOut);
    // An image leaves the path and the saved q levels as they were, so these are carried over. The
    // rest has to start from zero, or the next image would inherit this one's filter and sizes.
    auto path = std::move(c.path);
    c = ContentState{};
    c.path = std::move(path);
}

} // namespace

void Pdf_CopyHex(int64_t offset, int64_t length) {
    int32_t slot = PdfReader.slot;
    if (!PS_setfileposition(slot, offset)) return;
    unsigned char buffer[kPdfHexBytesPerLine * 64];
    // Kept across the reads, so that lines break at the same width whatever sizes the reads
    // return. The file position is left behind the copied bytes.
    int column = 0;
    while (length > 0) {
        size_t n = PS_readbytes(slot, buffer, size_t(std::min<int64_t>(length, sizeof buffer)));
        if (!n) break;
        Eps_Hex(buffer, n, kPdfHexBytesPerLine, &column);
        length -= int64_t(n);
    }
}

void FlateHexTee(int32_t source) {
    // Inline Flate data carries no length, so it is inflated only to find where it ends. The
    // inflated bytes in out are never used; what goes to the page are the compressed bytes that
    // inflate took in, as hexadecimal.
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) {
        LogMessage("ERROR: Can't open FlateDecode stream");
        return;
    }
    unsigned char out[kPSFileBufferSize];
    PSFileSlot &s = PSFileSlots[source];
    HexColumn = 0;
    for (;;) {
        if (s.cur >= s.end) {
            // PS_getc refills the empty buffer but also takes a byte from it. Stepping back gives
            // that byte to inflate too; without it the first byte of each refill would be lost.
            if (PS_getc(source) < 0) break;
            --s.cur;
        }
        z.next_in = s.cur;
        z.avail_in = uInt(s.end - s.cur);
        z.next_out = out;
        z.avail_out = sizeof out;
        int result = inflate(&z, Z_NO_FLUSH);
        size_t used = size_t(z.next_in - s.cur);
        Eps_Hex(s.cur, used, kPdfHexBytesPerLine, &HexColumn);
        // Only the bytes that inflate used are taken from the slot. Reading therefore goes on
        // right behind the compressed data, where CopyToEI looks for EI.
        s.cur += used;
        // Each round offers the whole output buffer again, so a full one simply means another
        // round. On an error the bytes used up to it have already been written.
        if (result == Z_OK || result == Z_BUF_ERROR) continue;
        if (result == Z_STREAM_END) break;
        const char *text = result == Z_NEED_DICT      ? "dict request is unsupported"
                           : result == Z_STREAM_ERROR ? "inconsistent stream structure"
                           : result == Z_DATA_ERROR   ? "input data corrupted"
                           : result == Z_MEM_ERROR    ? "out of memory"
                                                      : "unknown ZLIB error code";
        LogMessage("ERROR: FlateDecode_Read ", text);
        break;
    }
    inflateEnd(&z);
    if (HexColumn) fputc('\n', PdfOut);
}

void Pdf_WriteObject(const PSObject &value, PSNameId context) {
    WriteValue(value, context);
}

// The finished dictionary is left on the PostScript stack for the caller's def. Its size is the
// entry count, which is enough even when integer keys and unusable fonts are left out.
void Pdf_WriteFonts(const PSObject &fonts) {
    PSDict *d = fonts.value.dict;
    fprintf(PdfOut, "%d dict begin\n", d->count);
    for (int32_t i = 0; i < d->count; ++i) {
        if (PS_isintkey(d->entries[i].key)) continue;
        PSNameId resource = PS_keyname(d->entries[i].key);
        PSObject value;
        if (!Pdf_DictGet(fonts, resource, &value)) continue;
        WriteFont(resource, value);
    }
    fputs(" currentdict end\n", PdfOut);
}

// Writes the two operands that MakeFont takes after the font names: the base encoding or null, and
// the array of differences. Every way out writes both, as a missing one would shift the operands
// of the call.
void Pdf_WriteEncoding(const PSObject &font) {
    PSObject encoding;
    if (!Pdf_DictGet(font, PdfName.Encoding, &encoding)) {
        fputs("null []", PdfOut);
        return;
    }
    if (PS_type(encoding) == kNameType) {
        fprintf(PdfOut, "/%s []", PS_nametext(encoding.value.name));
        return;
    }
    if (PS_type(encoding) != kDictType) {
        fputs("null []", PdfOut);
        return;
    }
    PSObject base, differences;
    std::string baseText = "null";
    if (Pdf_DictGet(encoding, PdfName.BaseEncoding, &base) && PS_type(base) == kNameType)
        baseText = std::string("/") + PS_nametext(base.value.name);
    if (!Pdf_DictGet(encoding, PdfName.Differences, &differences) ||
        PS_type(differences) != kArrayType) {
        fprintf(PdfOut, "%s []", baseText.c_str());
        return;
    }
    fprintf(PdfOut, "%s [\n", baseText.c_str());
    PSObject element;
    // The loop ends at the first index that has no element. A Differences array [65 /A /B] gives "
    // 65/A/B", where the slash alone parts the names; elements of other types are skipped with a
    // warning.
    for (int32_t i = 0; Pdf_ArrayGet(differences, i, &element); ++i) {
        if (PS_type(element) == kIntegerType) {
            fprintf(PdfOut, " %d", element.value.integer);
        } else if (PS_type(element) == kNameType) {
            fprintf(PdfOut, "/%s", PS_nametext(element.value.name));
        } else {
            LogMessage("WARNING: Wrong Type in encoding dict");
        }
    }
    fputs("\n]\n", PdfOut);
}

void Pdf_WriteResources(const PSObject &resources) {
    // Five places are enough: the four categories of the loop below and Font, which is written
    // apart because fonts are converted and not copied.
    fputs("/Resources 5 dict def\n/PDF /ProcSet findresource begin Resources begin\n", PdfOut);
    const PSNameId keys[] = {PdfName.ExtGState, PdfName.ColorSpace, PdfName.Shading,
                             PdfName.Pattern};
    for (PSNameId key : keys) {
        PSObject value;
        if (!Pdf_DictGet(resources, key, &value)) continue;
        fprintf(PdfOut, "%% Page Resource `%s'\n", PS_nametext(key));
        if (PS_type(value) != kDictType) {
            LogMessage("WARNING: Wrong Type of resource: ", PS_nametext(key));
            continue;
        }
        fprintf(PdfOut, "/%s \n", PS_nametext(key));
        // The category is the context of everything below it, which is how the entries of
        // ColorSpace come to have their ICCBased spaces replaced.
        Pdf_WriteObject(value, key);
        fputs(" def\n", PdfOut);
    }
    PSObject fonts;
    if (Pdf_DictGet(resources, PdfName.Font, &fonts)) {
        if (PS_type(fonts) == kDictType) {
            fputs("/Font ", PdfOut);
            Pdf_WriteFonts(fonts);
            fputs(" def\n", PdfOut);
        } else {
            LogMessage("WARNING: Wrong Type of `Font' in resource dict");
        }
    }
    fputs("end end\n", PdfOut);
}

namespace {

// The tokens of a content stream's data from the slot to its end; false when they can't be
// read to it.
bool ConvertTokens(int32_t source, const PSObject &xobjects) {
    bool hasXObjects = PS_type(xobjects) == kDictType;
    bool read = true;
    // A write that fails, as at the bound of the spool, ends the loop, since nothing more could
    // reach the output. read stays true then, so the caller has to ask the stream or the spool
    // about it.
    while (!ferror(PdfOut)) {
        PSObject token;
        if (PSNameId error = PS_token(source, &token, 1)) {
            // The end of the data is the normal way out, but only if the slot reports no fault; a
            // scanner error or a fault in the source means that content is missing.
            read = error == PSErr.endoffile && !PS_slotfault(source);
            break;
        }
        // Unfiltered content is read straight from the PDF file, so the scanner would run on into
        // the next object if this word did not stop it.
        if (IsExecName(token, PdfName.endstream)) break;
        std::vector<PSObject> &operands = Content.operands;
        // With the XObjects at hand, Do is replaced by the XObject itself. Without them, as in
        // ContentText, the token goes on to Take and is written as "/Name Do" for the renderer to
        // carry out.
        if (IsExecName(token, PdfName.Do) && hasXObjects && !operands.empty() &&
            IsLiteralName(operands.back())) {
            PSNameId name = operands.back().value.name;
            operands.clear(); // Do takes the name alone
            fprintf(PdfOut, "%% Embedding XObject `/%s'\n", PS_nametext(name));
            // The content may be read from the same file slot that EmbedXObject moves. Without
            // this the next token would be read from wherever the XObject's data ended.
            KeepPosition keep;
            EmbedXObject(xobjects, name);
            continue;
        }
        if (IsExecName(token, PdfName.ID)) {
            // What follows ID is image data and not tokens, so it has to be copied before the
            // scanner reads on.
            CopyInlineImage(source);
            continue;
        }
        Take(InlineImageState(token));
    }
    return read;
}

// The tokens of one content stream of a page or form, its operands carried on to the next
// stream: a page's contents may break between any two tokens, inside an array too.
int ConvertStream(const PSObject &stream, const PSObject &xobjects) {
    // Content is neither reset nor cleared here; the callers do so before the first stream and
    // after the last. A stream without its data or an integer Length is refused with a warning.
    PSObject value;
    int32_t length;
    if (!Pdf_DictGet(stream, PdfName.stream, &value)) {
        LogMessage("WARNING: page contents isn't stream object");
        return 0;
    }
    if (!Pdf_DictGet(stream, PdfName.Length, &value)) {
        LogMessage("WARNING: no streamlength");
        return 0;
    }
    if (PS_type(value) != kIntegerType) {
        LogMessage("WARNING: invalid type of stream length");
        return 0;
    }
    int64_t offset;
    if (!Pdf_StreamPlace(stream, &offset, &length)) return 0;
    PSObject filter;
    bool filtered = Pdf_DictGet(stream, PdfName.Filter, &filter);
    // The slot that is read belongs to the chain, so the chain has to live until the tokens are
    // done. It stays empty for unfiltered content, which is read from the file's own slot.
    std::optional<PdfFilterChain> chain;
    int32_t source = PdfReader.slot;
    if (filtered) {
        chain.emplace(stream);
        source = chain->slot();
        if (source < 0) return 0;
    } else if (!PS_setfileposition(source, offset)) {
        return 0;
    }
    bool read = ConvertTokens(source, xobjects);
    if (!read) LogMessage("ERROR: ", "The content stream can't be read to its end");
    return read ? 1 : 0;
}

} // namespace

// Converts one stream with a fresh state. It wipes whatever Content held, so a call from inside
// another conversion must set Content aside first, as ContentText does.
int Pdf_ConvertContent(const PSObject &stream, const PSObject &xobjects) {
    Content = ContentState{};
    int converted = ConvertStream(stream, xobjects);
    Content.operands.clear(); // operands without an operator
    return converted;
}

// A page's contents are one stream or an array of streams. One that can't be read makes the answer
// 0, but the streams after it are still converted, so as much of the page as possible is drawn.
int Pdf_ConvertContents(const PSObject &contents, const PSObject &xobjects) {
    if (PS_type(contents) == kDictType) return Pdf_ConvertContent(contents, xobjects);
    if (PS_type(contents) != kArrayType) {
        LogMessage("WARNING: Wrong type of page contents");
        return 0;
    }
    // Reset once for the whole array, because its streams count as one: waiting operands, q levels
    // and an unfinished path go on from each stream into the next.
    Content = ContentState{};
    int converted = 1;
    for (int32_t i = 0; i < contents.length; ++i) {
        PSObject chunk;
        if (!Pdf_ArrayGet(contents, i, &chunk)) {
            LogMessage("WARNING: Can't retrieve page contents chunk");
            converted = 0;
        } else if (PS_type(chunk) != kDictType) {
            LogMessage("WARNING: Wrong type of page contents chunk");
            converted = 0;
        } else if (!ConvertStream(chunk, xobjects)) {
            converted = 0;
        }
    }
    Content.operands.clear(); // operands without an operator
    return converted;
}

namespace {

// PdfOut is another stream for as long as it lives.
class WritingTo {
  public:
    explicit WritingTo(FILE *stream) : outer_(PdfOut) { PdfOut = stream; }
    ~WritingTo() { PdfOut = outer_; }
    WritingTo(const WritingTo &) = delete;
    WritingTo &operator=(const WritingTo &) = delete;

  private:
    FILE *outer_;
};

// What convert writes of the data of text, read from a slot over it; read: whether convert read
// it to its end.
template <class Convert>
std::string WrittenFromText(const char *text, bool *read, Convert convert) {
    // The limit on written values starts anew for each text. If the memory stream or the slot over
    // the text can't be opened, the result is empty and read stays false.
    Written = 0;
    TooMany = false;
    char *bytes = nullptr;
    size_t size = 0;
    FILE *output = open_memstream(&bytes, &size);
    int32_t source = -1;
    *read = false;
    if (output && !PS_stringfile(reinterpret_cast<const unsigned char *>(text),
                                 int32_t(std::min<size_t>(strlen(text), INT32_MAX)), &source)) {
        // Lives only to the end of this block, so PdfOut points at the earlier stream again before
        // the memory stream is closed.
        WritingTo writing(output);
        *read = convert(source);
        (void)PS_closefile(source);
    }
    std::string written;
    // The close settles the buffer and its size, so the text is taken only after it has succeeded.
    if (output && fclose(output) == 0) written.assign(bytes, size);
    free(bytes);
    return written;
}

} // namespace

std::string Pdf_ConvertText(const char *text, bool anew, bool *read) {
    // Without anew the text goes on from the call before: operands still waiting, the saved q
    // levels and a half-read inline image carry over. For the same reason operands left at the end
    // are not cleared here. The warnings cover this text alone, as the lists start empty.
    if (anew) Content = ContentState{};
    Dropped.clear();
    Short.clear();
    Pointless.clear();
    std::string converted =
        WrittenFromText(text, read, [](int32_t source) { return ConvertTokens(source, Null()); });
    WarnLeftOut(Dropped, "WARNING: Operators that are not PDF's are left out: ");
    WarnLeftOut(Short, "WARNING: Operators without their operands are left out: ");
    WarnLeftOut(Pointless, "WARNING: Path segments without a current point are left out: ");
    return converted;
}

std::string Pdf_ConvertApart(const char *text, bool *read) {
    // The state of the conversion around this call is moved out and put back, so the text neither
    // sees its operands and path nor changes them.
    ContentState outer = std::move(Content);
    std::string converted = Pdf_ConvertText(text, true, read);
    Content = std::move(outer);
    return converted;
}

std::string Pdf_ConvertValues(const char *text, bool *read, std::vector<std::string> *references) {
    // Each token is written as a value with a blank behind it, and no operator takes effect: "[ 1
    // /A foo ]" gives "[ 1 /A null ] ". While references is set, words that begin with @ are
    // gathered there; the pointer is cleared again afterwards, so that later writes don't add to
    // the caller's list.
    References = references;
    std::string written = WrittenFromText(text, read, [](int32_t source) {
        for (;;) {
            PSObject token;
            if (PSNameId error = PS_token(source, &token, 1))
                return error == PSErr.endoffile && !PS_slotfault(source);
            Pdf_WriteObject(token, 0);
            fputc(' ', PdfOut);
        }
    });
    References = nullptr;
    return written;
}

namespace {

// The page's own Resources, else those of the first ancestor that has them, else null (with a
// warning when report is set).
PSObject PageResources(const PSObject &page, bool report) {
    PSObject resources, node = page;
    // The bound on the depth ends a chain of Parent entries that leads back to itself.
    for (int depth = 0;; ++depth) {
        if (Pdf_DictGet(node, PdfName.Resources, &resources) && PS_type(resources) == kDictType)
            return resources;
        PSObject parent;
        if (depth >= kPdfMaxTreeDepth || !Pdf_DictGet(node, PdfName.Parent, &parent) ||
            PS_type(parent) != kDictType) {
            if (report) LogMessage("WARNING: Page has no resources dictionary");
            return Null();
        }
        node = parent;
    }
}

// The transparency that a resources dictionary and what it holds need, as in
// Pdf_PageTransparency; each dictionary is looked at once, so shared and self-holding
// resources end.
class TransparencyScan {
  public:
    // Looks through the graphics states, XObjects, patterns and fonts in this order and gives the
    // first cause found, such as "ExtGState /GS0: ca 0.5", or an empty string. A cause inside
    // nested resources is named by its innermost place, without the way that led to it. Once found
    // is set, the remaining entries are passed over.
    std::string Resources(const PSObject &resources, int depth) {
        if (PS_type(resources) != kDictType || depth > kPdfMaxWriteDepth || !First(resources))
            return "";
        std::string found;
        Each(resources, PdfName.ExtGState, [&](PSNameId name, const PSObject &state) {
            if (found.empty()) found = ExtGState(state, "ExtGState /" + Text(name));
        });
        Each(resources, PdfName.XObject, [&](PSNameId name, const PSObject &xobject) {
            if (!found.empty() || !First(xobject)) return;
            PSObject value;
            if (Pdf_DictGet(xobject, PdfName.SMask, &value) &&
                !IsNameOf(value, PdfName.None, PdfName.None)) {
                found = "XObject /" + Text(name) + ": SMask";
            } else if (Pdf_DictGet(xobject, PdfName.SMaskInData, &value) &&
                       Pdf_Number(value) != 0) {
                found = "XObject /" + Text(name) + ": SMaskInData";
            } else if (Pdf_DictGet(xobject, PdfName.Resources, &value)) {
                found = Resources(value, depth + 1);
            }
        });
        Each(resources, PdfName.Pattern, [&](PSNameId name, const PSObject &pattern) {
            if (!found.empty() || !First(pattern)) return;
            PSObject value;
            if (Pdf_DictGet(pattern, PdfName.ExtGState, &value))
                found = ExtGState(value, "Pattern /" + Text(name));
            if (found.empty() && Pdf_DictGet(pattern, PdfName.Resources, &value))
                found = Resources(value, depth + 1);
        });
        Each(resources, PdfName.Font, [&](PSNameId, const PSObject &font) {
            PSObject value;
            if (found.empty() && First(font) && Pdf_DictGet(font, PdfName.Resources, &value))
                found = Resources(value, depth + 1);
        });
        return found;
    }

  private:
    std::vector<const PSDict *> seen_;

    // True the first time the dictionary is met.
    bool First(const PSObject &dict) {
        // Values that are no dictionaries count as already met, so callers skip them without a
        // test of their own.
        if (PS_type(dict) != kDictType) return false;
        if (std::find(seen_.begin(), seen_.end(), dict.value.dict) != seen_.end()) return false;
        seen_.push_back(dict.value.dict);
        return true;
    }
    static std::string Text(PSNameId name) { return PS_nametext(name); }
    static std::string Number(const PSObject &value) {
        char text[32];
        snprintf(text, sizeof text, "%g", double(Pdf_Number(value)));
        return text;
    }
    // Calls f with the name and the value of each dictionary entry of resources/category.
    template <typename F> static void Each(const PSObject &resources, PSNameId category, F f) {
        PSObject entries;
        if (!Pdf_DictGet(resources, category, &entries) || PS_type(entries) != kDictType) return;
        PSDict *d = entries.value.dict;
        for (int32_t i = 0; i < d->count; ++i) {
            if (PS_isintkey(d->entries[i].key)) continue;
            PSNameId key = PS_keyname(d->entries[i].key);
            PSObject value;
            if (Pdf_DictGet(entries, key, &value) && PS_type(value) == kDictType) f(key, value);
        }
    }
    static std::string ExtGState(const PSObject &state, const std::string &where) {
        if (PS_type(state) != kDictType) return "";
        PSObject value;
        // An alpha of 1 paints opaquely, so only a smaller one counts. The text names the key and
        // its value, as in "CA 0.5".
        for (PSNameId alpha : {PdfName.CA, PdfName.ca})
            if (Pdf_DictGet(state, alpha, &value) && Pdf_Number(value) < 1)
                return where + ": " + Text(alpha) + " " + Number(value);
        if (Pdf_DictGet(state, PdfName.BM, &value)) {
            // BM may be an array of modes in order of preference; only the first is judged. Normal
            // and Compatible mean the same and need no blending.
            PSObject mode = value;
            if (PS_type(value) == kArrayType && !Pdf_ArrayGet(value, 0, &mode)) mode = Null();
            if (!IsNameOf(mode, PdfName.Normal, PdfName.Compatible))
                return where + ": BM " + (PS_type(mode) == kNameType ? Text(mode.value.name) : "");
        }
        if (Pdf_DictGet(state, PdfName.SMask, &value) &&
            !IsNameOf(value, PdfName.None, PdfName.None))
            return where + ": SMask";
        return "";
    }
};

} // namespace

// Writes one page and returns why it failed, or an empty string. The resources go out before the
// content that draws with them. A failure of the content takes precedence over a colour space that
// can't be drawn.
std::string Pdf_WritePage(int32_t index) {
    PSObject page = Pdf_PageDict(index);
    if (PS_type(page) != kDictType) return "The page can't be read";
    Written = 0;
    TooMany = false;
    Dropped.clear();
    Short.clear();
    Pointless.clear();
    std::string failure;
    PSObject resources = PageResources(page, true), xobjects = Null(), contents;
    // Cleared before the resources are looked at: on a page without a ColorSpace dictionary, names
    // would otherwise still be found among the spaces of the page written before.
    PageSpaces = Null();
    SpaceFailure.clear();
    if (PS_type(resources) == kDictType) {
        PSObject value;
        if (Pdf_DictGet(resources, PdfName.ColorSpace, &value) && PS_type(value) == kDictType)
            PageSpaces = value;
        Pdf_WriteResources(resources);
        if (Pdf_DictGet(resources, PdfName.XObject, &value) && PS_type(value) == kDictType)
            xobjects = value;
    }
    if (Pdf_DictGet(page, PdfName.Contents, &contents)) {
        fputs("/PDF /ProcSet findresource begin\n1 BeginPage\n", PdfOut);
        // EndPage and end are written after a failure too, so the dictionary opened above is
        // closed again and the page stays balanced.
        if (!Pdf_ConvertContents(contents, xobjects)) failure = "The page's content can't be read";
        fputs("EndPage\nend\n", PdfOut);
    }
    if (failure.empty()) failure = SpaceFailure;
    WarnLeftOut(Dropped, "WARNING: Operators that are not PDF's are left out: ");
    WarnLeftOut(Short, "WARNING: Operators without their operands are left out: ");
    WarnLeftOut(Pointless, "WARNING: Path segments without a current point are left out: ");
    return failure;
}

// With a name, asks whether the category type of the page's resources holds it; with a name of 0,
// whether the category is there at all. A page or category that is no dictionary gives 0.
int Pdf_PageHasResource(int32_t index, PSNameId type, PSNameId name) {
    PSObject page = Pdf_PageDict(index), resources, kind;
    if (PS_type(page) != kDictType) return 0;
    if (!Pdf_DictGet(page, PdfName.Resources, &resources) || PS_type(resources) != kDictType) {
        LogMessage("WARNING: Page has no resources dictionary");
        return 0;
    }
    if (!name) return PS_known(resources.value.dict, PS_namekey(type)) >= 0;
    if (!Pdf_DictGet(resources, type, &kind) || PS_type(kind) != kDictType) return 0;
    return PS_known(kind.value.dict, PS_namekey(name)) >= 0;
}

std::string Pdf_PageTransparency(int32_t index) {
    PSObject page = Pdf_PageDict(index);
    if (PS_type(page) != kDictType) return "";
    // Each call uses a new scan, so the list of dictionaries already met starts empty. Missing
    // resources give an empty answer without a warning, as report is false here.
    return TransparencyScan().Resources(PageResources(page, false), 0);
}
