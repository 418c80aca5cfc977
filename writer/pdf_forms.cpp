// Pages of PDF files placed as Form XObjects, as dvipdfmx places a PDF picture: the page's
// contents decoded into the form's stream, its resources and every object they reach copied
// with numbers of the document (stream data as they are, filters and all).
#include "kernel/pdf_picture.h"
#include "kernel/pdf_reader.h"
#include "writer/writer_internal.h"

#include <cstring>
#include <deque>
#include <unordered_map>

namespace {

constexpr int kMaxNesting = 64;          // arrays and dictionaries inside one copied value
constexpr int kMaxParents = 64;          // levels of the page tree searched for Resources
constexpr int64_t kMaxObjects = 1 << 20; // objects copied from one file

// The objects of the file being copied: their numbers in the document, and those still to be
// written (a source reference or a stream met as a direct value).
struct Copy {
    std::unordered_map<int64_t, int32_t> numbers; // by source number and generation
    std::unordered_map<const PSDict *, int32_t> direct;
    std::deque<std::pair<int32_t, PSObject>> pending;
    bool overflow = false;
};

bool IsStream(const PSObject &value) {
    return PS_type(value) == kDictType &&
           PS_known(value.value.dict, PS_namekey(PdfName.stream)) >= 0;
}

// The document's number for a reference or a stream value, queued to be written; 0 for any
// other value.
int32_t Indirect(Copy &copy, const PSObject &value) {
    if (PS_type(value) == kPdfRefType) {
        int64_t key = int64_t(value.value.integer) << 16 | value.length;
        auto found = copy.numbers.find(key);
        if (found != copy.numbers.end()) return found->second;
        if (int64_t(copy.numbers.size()) >= kMaxObjects) {
            copy.overflow = true;
            return 0;
        }
        int32_t number = PDFWrite_NewObject();
        copy.numbers.emplace(key, number);
        copy.pending.emplace_back(number, value);
        return number;
    }
    if (!IsStream(value)) return 0;
    auto found = copy.direct.find(value.value.dict);
    if (found != copy.direct.end()) return found->second;
    int32_t number = PDFWrite_NewObject();
    copy.direct.emplace(value.value.dict, number);
    copy.pending.emplace_back(number, value);
    return number;
}

// A page of the file stands for nothing in the document (an annotation's /P): null.
bool IsPage(const PSObject &value) {
    const PSObject *type =
        PS_type(value) == kDictType ? Dict_Value(value.value.dict, "Type") : nullptr;
    return type && PS_type(*type) == kNameType && type->value.name == PdfName.Page;
}

void WriteValue(Copy &copy, const PSObject &value, int depth, bool top = false);

void WriteEntries(Copy &copy, const PSDict *dict, int depth) {
    for (int16_t i = 0; i < dict->count; ++i) {
        const PSDictEntry &entry = dict->entries[i];
        if (PS_isintkey(entry.key)) continue;
        PSNameId key = PS_keyname(entry.key);
        if (key == PdfName.stream || key == PdfName.Length) continue; // the stream's own
        PDFWrite_Name(PdfWriter.document, PS_nametext(key));
        PDFWrite_Puts(PdfWriter.document, " ");
        WriteValue(copy, entry.value, depth + 1);
        PDFWrite_Puts(PdfWriter.document, "\n");
    }
}

void WriteValue(Copy &copy, const PSObject &value, int depth, bool top) {
    int32_t out = PdfWriter.document;
    if (!top) {
        if (int32_t number = Indirect(copy, value)) {
            PDFWrite_Long(out, number);
            PDFWrite_Puts(out, " 0 R");
            return;
        }
    }
    if (PS_type(value) == kPdfRefType || depth > kMaxNesting || IsPage(value)) {
        PDFWrite_Puts(out, "null");
    } else if (PS_type(value) == kArrayType) {
        PDFWrite_Puts(out, "[");
        for (int32_t i = 0; i < value.length; ++i) {
            if (i) PDFWrite_Puts(out, " ");
            WriteValue(copy, value.value.array[i], depth + 1);
        }
        PDFWrite_Puts(out, "]");
    } else if (PS_type(value) == kDictType) {
        PDFWrite_Puts(out, "<<\n");
        WriteEntries(copy, value.value.dict, depth);
        PDFWrite_Puts(out, ">>");
    } else {
        PDFWrite_Object(&value, out);
    }
}

// A stream of the file as it is stored: its keys, then its data.
void WriteStream(Copy &copy, int32_t number, const PSObject &stream) {
    int64_t offset = 0;
    int32_t length = 0;
    std::string data;
    if (Pdf_StreamPlace(stream, &offset, &length) && PS_setfileposition(PdfReader.slot, offset)) {
        data.resize(size_t(length));
        data.resize(PS_readbytes(PdfReader.slot, data.data(), data.size()));
    }
    int32_t out = PdfWriter.document;
    PDFWrite_BeginObject(number);
    PDFWrite_Puts(out, "<<\n");
    WriteEntries(copy, stream.value.dict, 0);
    PDFWrite_Puts(out, "/Length ");
    PDFWrite_Long(out, long(data.size()));
    PDFWrite_Puts(out, "\n>>\nstream\n");
    if (PDFSec_On()) PDFSec_EncryptBuffer(number, (unsigned char *)data.data(), data.size());
    PS_writebytes(out, data.data(), data.size());
    PDFWrite_Puts(out, "\nendstream\nendobj\n");
}

// Writes the queued objects, and those they queue in turn.
void WritePending(Copy &copy) {
    while (!copy.pending.empty()) {
        auto [number, source] = copy.pending.front();
        copy.pending.pop_front();
        PSObject value = Pdf_Resolve(source);
        if (IsStream(value)) {
            WriteStream(copy, number, value);
            continue;
        }
        PDFWrite_BeginObject(number);
        WriteValue(copy, value, 0, true);
        PDFWrite_Puts(PdfWriter.document, "\nendobj\n");
    }
}

// The decoded bytes of a content stream added to contents; false when it can't be decoded.
bool AppendContents(const PSObject &stream, std::string *contents) {
    if (!IsStream(stream)) return false;
    PdfFilterChain chain(stream);
    if (chain.slot() < 0 || !chain.whole()) return false;
    char buffer[16384];
    for (size_t n; (n = PS_readbytes(chain.slot(), buffer, sizeof buffer)) > 0;) {
        if (int64_t(contents->size() + n) > kPdfMaxDecoded) return false;
        contents->append(buffer, n);
    }
    contents->push_back('\n');
    return true;
}

// The page's Resources, from the page or the nearest node above it that has them, unresolved.
PSObject Resources(PSObject node) {
    for (int level = 0; level < kMaxParents && PS_type(node) == kDictType; ++level) {
        if (const PSObject *resources = Dict_Value(node.value.dict, "Resources")) return *resources;
        const PSObject *parent = Dict_Value(node.value.dict, "Parent");
        node = parent ? Pdf_Resolve(*parent) : PS_makeobject(kNullType);
    }
    return PS_makeobject(kNullType);
}

} // namespace

const char *PDFWrite_PdfForm(int32_t index, PdfPictureRecord *form) {
    PSObject page, contents;
    if (const char *failure = Pdf_PicturePage(index, &page, form->box)) return failure;
    std::string data;
    if (Pdf_DictGet(page, PdfName.Contents, &contents)) {
        if (PS_type(contents) == kArrayType) {
            for (int32_t i = 0; i < contents.length; ++i) {
                PSObject part;
                if (!Pdf_ArrayGet(contents, i, &part) || !AppendContents(part, &data))
                    return "the page's contents can't be decoded";
            }
        } else if (!AppendContents(contents, &data)) {
            return "the page's contents can't be decoded";
        }
    }
    Copy copy;
    int32_t resources = PDFWrite_NewObject();
    PDFWrite_BeginObject(resources);
    PSObject source = Pdf_Resolve(Resources(page));
    if (PS_type(source) == kDictType) {
        WriteValue(copy, source, 0, true);
    } else {
        PDFWrite_Puts(PdfWriter.document, "<<>>");
    }
    PDFWrite_Puts(PdfWriter.document, "\nendobj\n");
    WritePending(copy);
    if (copy.overflow) LogMessage("WARNING: ", "a PDF picture has too many objects; some are null");
    bool compress = PdfParams.compression > 0;
    if (compress) data = PDFWrite_Deflate(data);
    std::string keys = "\n/Type /XObject\n/Subtype /Form\n/BBox " +
                       PDFWrite_NumberArray({form->box, form->box + 4}) + "\n/Resources " +
                       std::to_string(resources) + " 0 R";
    if (compress) keys += kFlateKeys;
    form->object = PDFWrite_NewObject();
    PDFWrite_StreamObject(form->object, data, keys);
    return nullptr;
}
