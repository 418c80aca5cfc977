// The DVI document reader: the document cache, the page reader over a file or the engine's
// buffer, the preamble and postamble, font definitions, global specials and the page index.
#include "dvi/document/dvi_internal.h"
#include "engine/ostrex.h"
#include "fonts/fonts.h"
#include "kernel/kernel.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text_format.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The allocation tag of everything a document owns. Memory must go back to xfree under the tag it
// was taken with; the header scan below writes the same text out as a literal.
constexpr char kDocumentTag[] = "TeX";
// Longest keyword kept from a global special. A longer one is cut here, and its remaining bytes
// are skipped with the rest of the special.
constexpr int kKeywordMax = 64;
constexpr char kEngineComment[] = "Ostrex DVI BUFFER";
// Limits given to an engine document, which is opened without a postamble to read them from.
constexpr int32_t kEngineMaxPosition = 10000, kEngineStackDepth = 64;

// An alias for the pointer itself, so assigning to it changes the head of the shared list.
constexpr DviDocument *&Documents = Dvi.reader.documents; // newest first
// Installed from above; not part of the state that FontPool_Init starts afresh.
constexpr DviSource &Source = Dvi.kept.source;

// The text need not end in a zero, since length alone decides what is copied. Returns null when
// the allocation fails; otherwise the caller owns the copy.
char *CopyText(const char *text, size_t length) {
    auto *copy = static_cast<char *>(xmalloc(length + 1, kDocumentTag));
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// The old text is freed before the new one is copied, so the text passed in must not point into
// the field being replaced. After a failed allocation the field is null.
void Replace(char **field, const char *text, size_t length) {
    if (*field) xfree(*field, kDocumentTag);
    *field = CopyText(text, length);
}

// Closes a file, which the reader then no longer reads.
void CloseFile(FILE *file) {
    // Detaching comes before fclose, or the reader would keep a pointer to a closed stream.
    if (TheReader.file == file) DVI_Seek(nullptr, nullptr, 0);
    fclose(file);
}

// What the document remembers of the file it read.
void Record(DviDocument *document, const platform::FileStatus &status) {
    document->fileTime = status.modifiedNs;
    // DVI offsets are 32-bit, so a size that does not fit is recorded as 0. ReadPostamble then
    // refuses the file, because no postamble offset lies below 0.
    document->fileSize = status.size < 0 || status.size > INT32_MAX ? 0 : int32_t(status.size);
}

// Frees the per-page strings first, while totalPages still tells how many there are, then the
// arrays. It also copes with an index whose allocation stopped halfway: totalPages is still 0
// then, so the uninitialised string arrays are not walked.
void FreeIndex(DviDocument *document) {
    for (int32_t i = 0; i < document->totalPages; ++i) {
        if (document->pageColorStacks && document->pageColorStacks[i])
            xfree(document->pageColorStacks[i], kDocumentTag);
        if (document->pageBackgrounds && document->pageBackgrounds[i])
            xfree(document->pageBackgrounds[i], kDocumentTag);
    }
    // The pointers are cleared as they are freed, so a second call finds nothing left to free.
    for (void **array :
         {(void **)&document->pageOffsets, (void **)&document->pageCounters,
          (void **)&document->pageColorStacks, (void **)&document->pageBackgrounds}) {
        if (*array) xfree(*array, kDocumentTag);
        *array = nullptr;
    }
    document->totalPages = 0;
}

// Allocates one entry more than there are pages, so that the end of the last page has a place too.
// With 3 pages there are 4 entries, and pageOffsets[3] is where page 2 ends. An older index must
// be freed first, since the pointers are simply overwritten.
bool AllocateIndex(DviDocument *document, int32_t pages) {
    size_t entries = size_t(pages) + 1;
    document->pageOffsets = static_cast<int32_t *>(xmalloc(entries * 4, kDocumentTag));
    document->pageCounters = static_cast<int32_t *>(xmalloc(entries * 4, kDocumentTag));
    document->pageColorStacks =
        static_cast<char **>(xmalloc(entries * sizeof(char *), kDocumentTag));
    document->pageBackgrounds =
        static_cast<char **>(xmalloc(entries * sizeof(char *), kDocumentTag));
    if (!document->pageOffsets || !document->pageCounters || !document->pageColorStacks ||
        !document->pageBackgrounds)
        return false;
    memset(document->pageOffsets, 0, entries * 4);
    memset(document->pageCounters, 0, entries * 4);
    // Null marks a page without a string of its own, which is what FreeIndex tests before freeing.
    memset(document->pageColorStacks, 0, entries * sizeof(char *));
    memset(document->pageBackgrounds, 0, entries * sizeof(char *));
    // Set last, so that a failure above leaves a document with no pages rather than a page count
    // without usable tables.
    document->totalPages = pages;
    return true;
}

// Frees the definitions but not the fonts they point to, which come from the font pool.
void FreeFonts(DviDocument *document) {
    while (DviFontDef *font = document->fonts) {
        document->fonts = font->next;
        xfree(font, kDocumentTag);
    }
}

// Logs the message and returns false, so that a reading step can report and give up in one return
// statement.
bool Fail(const char *first, const char *second) {
    LogMessage(first, second);
    return false;
}

// Reads the fields in file order: the opcode, the format id, num, den, mag and a comment with a
// one-byte length. It must run before ReadPostamble, which compares its own copies of num, den and
// mag with those stored here.
bool ReadPreamble(DviDocument *document) {
    DVI_Seek(document->file, nullptr, 0);
    if (DVI_Next_Byte() != kDviOpPre)
        return Fail("ERROR:", "DVI file doesn't start with preamble.");
    if (DVI_Next_Byte() != kDviId) return Fail("ERROR:", "Bad version of DVI-file for me.");
    document->num = DVI_Get_Unsigned(4);
    document->den = DVI_Get_Unsigned(4);
    document->mag = DVI_Get_Signed(4);
    // The file holds the magnification in thousandths: a mag of 1200 gives 1.2.
    document->magScale = float(document->mag / 1000.0);
    int length = DVI_Next_Byte();
    std::string comment;
    for (int i = 0; i < length; ++i) {
        int byte = DVI_Next_Byte();
        // A file that ends inside the comment is not refused here; the part already read is kept.
        // Only a missing length byte makes the preamble fail.
        if (byte < 0) break;
        comment += char(byte);
    }
    Replace(&document->comment, comment.data(), comment.size());
    return length >= 0;
}

// Finds the postamble from the end of the file, checks it against the preamble and allocates the
// page index. The file size must already be recorded, because both the search and the range check
// use it. On success the reader stands at the font definitions that follow.
bool ReadPostamble(DviDocument *document, int32_t *lastBop, int32_t *postamble) {
    *postamble = DVI_Find_Postamble(document->file, document->fileSize);
    if (*postamble == -1) return Fail("ERROR:", "DVI file corrupted");
    if (*postamble < 0 || *postamble >= document->fileSize ||
        !DVI_Seek(document->file, nullptr, *postamble) || DVI_Next_Byte() != kDviOpPost)
        return Fail("ERROR:", "Postamble doesn't begin with POST");
    *lastBop = DVI_Get_Signed(4);
    uint32_t num = DVI_Get_Unsigned(4), den = DVI_Get_Unsigned(4);
    int32_t mag = DVI_Get_Signed(4);
    // The postamble repeats these three values, so a difference means that the two ends do not
    // belong to the same sound file.
    if (num != document->num || den != document->den || mag != document->mag)
        return Fail("ERROR:", "Postamble doesn't match preamble");
    document->maxV = DVI_Get_Signed(4);
    document->maxH = DVI_Get_Signed(4);
    document->maxStackDepth = int32_t(DVI_Get_Unsigned(2));
    int32_t pages = int32_t(DVI_Get_Unsigned(2));
    // The last page must begin after the preamble and before the postamble. A back pointer of -1,
    // which stands for no page at all, is refused here as well.
    if (*lastBop <= 0 || *lastBop >= *postamble) return Fail("ERROR:", "DVI file corrupted");
    return AllocateIndex(document, pages);
}

// Reads the run of font definitions after the postamble's fixed fields. The old list goes first,
// because DVI_Add_Font only prepends and a rescan would otherwise pile up duplicates.
bool ReadFontDefs(DviDocument *document) {
    FreeFonts(document);
    for (;;) {
        // Peeks, so that the first opcode that is not a font definition stays unread for the loop
        // in ScanFile.
        int op = DVI_Peek_Byte();
        if (op < kDviOpFntDef1 || op > kDviOpFntDef4) return true;
        DVI_Next_Byte();
        // The four opcodes differ in how many bytes hold the font number: the first has 1, the
        // fourth 4.
        if (!DVI_Read_Font_Def(document, op - kDviOpFntDef1 + 1, false)) return false;
    }
}

// Reads one global special's keyword and acts on it; the rest of the special is skipped.
bool ReadGlobalSpecial(DviDocument *document, int op, bool *indexed) {
    int32_t length = DVI_Get_Special_Length(op - kDviOpXxx1 + 1);
    // The length may not reach past the end of the file. With a file of 1000 bytes and the reader
    // at 900, a length of 101 is refused.
    if (length < 0 || length > document->fileSize - DVI_Offset())
        return Fail("ERROR: ", kDviSpecialTooLong);
    char keyword[kKeywordMax + 1];
    int used = 0;
    // Counts the bytes of the special not yet read. Each read below must lower it, because the
    // final seek uses it to land on the next opcode.
    int32_t left = length;
    while (left > 0 && used < kKeywordMax) {
        int byte = DVI_Next_Byte();
        --left;
        // The byte that ends the keyword is consumed and counted but not kept. A negative byte, at
        // the end of the file, stops the loop here too.
        if (byte <= 0x20 || byte >= 0x80 || byte == '=' || byte == ':') break;
        keyword[used++] = char(byte);
    }
    keyword[used] = 0;
    LogMessage("Global special: ", keyword);
    if (strcasecmp(keyword, "pageindex") == 0) {
        int32_t pages = document->totalPages;
        // An entry takes 8 bytes, a counter and an offset, and there is one more entry than pages:
        // 3 pages need 32 bytes. The 64-bit product cannot overflow.
        if (left < 8 * (int64_t(pages) + 1)) {
            LogMessage("Too short pageindex");
        } else {
            bool sound = true;
            // Offsets must rise strictly. Starting from -1 lets a first offset of 0 through this
            // test, while a negative one fails it.
            int32_t previous = -1;
            for (int32_t i = 0; i <= pages; ++i) {
                // The entries go straight into the document's tables, even if a later one proves
                // wrong. In that case indexed stays unset and ScanFile builds the index by walking
                // the pages instead.
                document->pageCounters[i] = DVI_Get_Signed(4);
                document->pageOffsets[i] = DVI_Get_Signed(4);
                if (document->pageOffsets[i] <= previous) sound = false;
                previous = document->pageOffsets[i];
            }
            left -= 8 * (pages + 1);
            // By now previous is the last entry, the one past the last page. As the offsets rise,
            // checking this one against the file size covers the others.
            if (sound && previous < document->fileSize) {
                *indexed = true;
            } else {
                LogMessage("ERROR: ", "Page offsets of the pageindex special out of order");
            }
        }
    } else if (strcasecmp(keyword, "header") == 0) {
        // This keyword and the two below are only logged. The header text and paper size kept in
        // the document come from the specials of page 0, in ScanHeaders.
        LogMessage("Global header");
    } else if (strncasecmp(keyword, "papersize", 9) == 0) {
        LogMessage("Global papersize specification");
    } else if (strncasecmp(keyword, "landscape", 9) == 0) {
        LogMessage("Global landscape specification");
    } else {
        LogMessage("Skipped DVI Resource: ", keyword);
    }
    // Skips what the keyword's branch left unread, so that the caller finds the next opcode.
    return DVI_Seek(document->file, nullptr, DVI_Offset() + left) != 0;
}

// The page index from the back pointers: every one must lead to an earlier bop.
bool WalkPageIndex(DviDocument *document, int32_t lastBop, int32_t postamble) {
    LogMessage("Collect Page Index by walking pages");
    DviWalkFault fault;
    // The walk goes from the last page back to the first, and the page count of the postamble
    // tells how many pages it must find. The entry past the last page is left for ScanFile to set.
    if (DVI_Walk_Back_Pointers(TheReader, document->file, lastBop, postamble, document->totalPages,
                               document->pageOffsets, document->pageCounters, &fault))
        return true;
    std::string text = platform::format_text("Bad page counters(j=%d) in DVI-file '%s':%d",
                                             fault.byte, document->path, fault.offset);
    return Fail("ERROR:", text.c_str());
}

// The header scan of page 0: its "header" specials joined by ";" into the header text, its "!"
// specials (newest first) and the size of its last "papersize" special.
struct HeaderScan {
    DviDocument *document;
    std::string text;
};

// Called for the specials of page 0 by the scan that ScanHeaders starts; context is its
// HeaderScan. Specials are sorted by how they begin: "header", then "!", and the others are
// offered to DVI_Paper_Size.
void HeaderSpecial(void *context, int32_t, const char *special, int32_t length, int32_t, int32_t) {
    auto *scan = static_cast<HeaderScan *>(context);
    DviDocument *document = scan->document;
    // The special comes with a length, so this copy provides the closing zero that the string
    // functions below rely on.
    std::string text(special, size_t(length));
    if (strncasecmp(text.c_str(), "header", 6) == 0) {
        if (!scan->text.empty()) scan->text += ';';
        // Drops the keyword and the one character after it: "header=a.pro" adds "a.pro", and a
        // following "header=b.pro" makes the text "a.pro;b.pro".
        scan->text += text.size() > 7 ? text.substr(7) : std::string();
        if (scan->text.size() > size_t(kDviHeaderTextMax)) scan->text.resize(kDviHeaderTextMax);
    } else if (text[0] == '!' || (text.size() > 1 && text[0] == ' ' && text[1] == '!')) {
        auto *node = static_cast<DviLiteralHeader *>(xmalloc(sizeof(DviLiteralHeader), "TeX"));
        char *copy = static_cast<char *>(xmalloc(text.size() + 1, "TeX"));
        // When either allocation fails, the other is given back and this special is dropped; the
        // list stays as it was.
        if (!node || !copy) {
            if (node) xfree(node, "TeX");
            if (copy) xfree(copy, "TeX");
            return;
        }
        memcpy(copy, text.c_str(), text.size() + 1);
        // The length includes the closing zero, so "!x" is stored with length 3.
        node->length = int32_t(text.size()) + 1;
        node->text = copy;
        node->next = document->literalHeaders;
        document->literalHeaders = node;
    } else {
        DVI_Paper_Size(text.c_str(), document->paperSize);
    }
}

// Rebuilds what the document takes from the specials of its first page. The page index must be in
// place, since page 0 is found through it. Earlier results are cleared first, because
// HeaderSpecial adds to the front of the list and a rescan would repeat the entries.
void ScanHeaders(DviDocument *document) {
    DVI_Free_Literal_Headers(document);
    document->paperSize[0] = document->paperSize[1] = 0;
    HeaderScan scan{document, {}};
    DviActions actions{};
    actions.context = &scan;
    actions.special = HeaderSpecial;
    // Fonts and marks are not needed here, so the scan is asked for the specials alone.
    actions.specialsOnly = true;
    DVI_Scan_Page(document, 0, &actions);
    if (document->headerText) xfree(document->headerText, "TeX");
    document->headerText = xstrdup(scan.text.c_str());
}

// Reads the whole frame of the file in an order the steps depend on: the status gives the size
// that bounds the later reads, the preamble gives the values the postamble is checked against, and
// the postamble gives the page count for the index. The headers come last, as they need a finished
// index. A failure can leave tables partly filled, which the callers clear up.
bool ScanFile(DviDocument *document) {
    platform::FileStatus status;
    if (!platform::stream_status(document->file, &status)) return false;
    Record(document, status);
    // ReadPostamble allocates a new index over the old pointers, so a rescan must release the
    // previous one here.
    FreeIndex(document);
    if (!ReadPreamble(document)) return false;
    int32_t lastBop, postamble;
    if (!ReadPostamble(document, &lastBop, &postamble)) return false;
    if (!ReadFontDefs(document)) return false;
    bool indexed = false;
    // After the font definitions, specials may follow in any number; the opcode that closes the
    // postamble must end them.
    for (;;) {
        int op = DVI_Next_Byte();
        if (op >= kDviOpXxx1 && op <= kDviOpXxx4) {
            if (!ReadGlobalSpecial(document, op, &indexed)) return false;
            continue;
        }
        if (op != kDviOpPostPost) return Fail("ERROR: ", "Illegal code when DVI POSTPOST expected");
        break;
    }
    if (!indexed) {
        if (!WalkPageIndex(document, lastBop, postamble)) return false;
        // The walk yields only the starts of pages, so the last page is given the postamble as its
        // end. A pageindex special supplies this entry itself.
        document->pageOffsets[document->totalPages] = postamble;
    }
    // Byte 0 belongs to the preamble, so an offset of 0 cannot be a page.
    if (document->totalPages > 0 && document->pageOffsets[0] != 0) {
        LogMessage("Scanning headers on first page of ", document->path);
        ScanHeaders(document);
    }
    return true;
}

// A cached document found unchanged: already current (state 3) or re-activated (state 2).
void Reactivate(DviDocument *document, DviDocument *current, const std::string &full) {
    if (document == current) {
        LogMessage("Already opened document: ", full.c_str());
        document->cacheState = 3;
    } else {
        LogMessage("Activate Cached document: ", full.c_str());
        document->cacheState = 2;
        // The outline is loaded again only when the view switches to another document, not when
        // the same one is opened twice.
        Reload_Outline(document);
    }
}

// The engine document: its pages are the engine's DVI buffer, its index the typesetting
// link's copy of the buffer's.
DviDocument *OpenEngineDocument(const std::string &full, DviDocument *current) {
    // Without an installed source, or while the engine has no buffer, there is no document to
    // open.
    DVIBUF *buffer = Source.buffer ? Source.buffer() : nullptr;
    if (!buffer) return nullptr;
    DviDocument *document = Documents;
    // The path holds a "*" before the file name, put there by DVI_Open_Document, so the search
    // does not mix this document up with a file of the same name.
    while (document && strcmp(document->path, full.c_str()) != 0)
        document = document->next;
    if (document) {
        Reactivate(document, current, full);
        return document;
    }
    LogMessage("Openning NEW document: ", full.c_str());
    document = static_cast<DviDocument *>(xmalloc(sizeof(DviDocument), kDocumentTag));
    if (!document) return nullptr;
    memset(document, 0, sizeof *document);
    document->zoom = 1.0f;
    document->path = CopyText(full.data(), full.size());
    document->engineBuffer = buffer;
    document->comment = CopyText(kEngineComment, strlen(kEngineComment));
    document->headerText = CopyText("", 0);
    document->maxV = document->maxH = kEngineMaxPosition;
    document->maxStackDepth = kEngineStackDepth;
    // The index is filled in before the document joins the list and its outline is loaded.
    if (Source.index) Source.index(document);
    document->next = Documents;
    Documents = document;
    LogMessage("DVIBUFFER file is opened ... ", full.c_str());
    Reload_Outline(document);
    return document;
}

} // namespace

// Copies the whole set of functions. The buffer, index and font functions are tested before they
// are called, so a source may leave them unset.
void DVI_Set_Source(const DviSource &source) {
    Source = source;
}

const DviSource &DVI_Source() {
    return Source;
}

// Takes in the engine's pages once: as soon as takenIn is above 0, further calls return at once.
// Documents read from a file are left alone.
void DVI_Take_In_Engine_Pages(DviDocument *document) {
    DVIBUF *buffer = document->engineBuffer;
    if (!buffer || buffer->takenIn > 0) return;
    if (document->totalPages > 0) ScanHeaders(document);
    document->cacheState = 1;
    // While no page is complete this stays 0, so the next call does the work again.
    buffer->takenIn = buffer->complete;
    Reload_Outline(document);
}

// Defines a font of an engine document on demand, from what the engine says of its number. Returns
// 0 when no source is installed or the engine does not know the font.
int DVI_Engine_Font(DviDocument *document, int32_t number) {
    TeXFontInfo info = {};
    if (!Source.font || !Source.font(number, &info)) return 0;
    DVI_Add_Font(document, number, info.scale, info.name);
    return 1;
}

int DVI_Seek(FILE *file, DVIBUF *buffer, int32_t offset) {
    // Set again at each seek, so that a source installed since the last one takes effect. A seek
    // with neither file nor buffer detaches the reader, as CloseFile does.
    TheReader.bufferGet = Source.bytes;
    return DVI_Seek(TheReader, file, buffer, offset);
}

int DVI_Refill() {
    return DVI_Refill(TheReader);
}

int32_t DVI_Offset() {
    return DVI_Offset(TheReader);
}

// Saves the reader together with the stream's own position, which a nested read of the same stream
// would move. Pair it with DVI_Restore_Reader.
void DVI_Save_Reader(DviSavedReader *saved) {
    saved->reader = TheReader;
    saved->filePosition = TheReader.file ? ftell(TheReader.file) : 0;
}

void DVI_Restore_Reader(const DviSavedReader *saved) {
    bool inWindow = saved->reader.read >= saved->reader.window &&
                    saved->reader.read <= saved->reader.window + kDviWindowSize;
    TheReader = saved->reader;
    if (inWindow) { // the copied window: point into it again
        TheReader.read = TheReader.window + (saved->reader.read - saved->reader.window);
        TheReader.end = TheReader.window + (saved->reader.end - saved->reader.window);
    }
    // The file that was being read when the state was saved must still be open here.
    if (TheReader.file) fseek(TheReader.file, saved->filePosition, SEEK_SET);
}

// Finds a font by number and moves it to the front. With the list 3, 1, 2, a search for 2 leaves
// 2, 3, 1. As this changes the order, it must not be called while walking the same list. Of two
// definitions with one number, the one nearer the front is found.
DviFontDef *DVI_Find_Font(DviDocument *document, int32_t number) {
    // Holds the address of the pointer that leads to the font, so that unlinking the first entry
    // needs no special case.
    for (DviFontDef **link = &document->fonts; *link; link = &(*link)->next) {
        DviFontDef *font = *link;
        if (font->number != number) continue;
        *link = font->next; // most recently used first
        font->next = document->fonts;
        document->fonts = font;
        return font;
    }
    return nullptr;
}

// Adds a definition at the front without looking for an older one of the same number; the new one
// then hides the old from DVI_Find_Font. If memory runs out, nothing is added.
void DVI_Add_Font(DviDocument *document, int32_t number, int32_t scale, const char *name) {
    auto *font = static_cast<DviFontDef *>(xmalloc(sizeof(DviFontDef), kDocumentTag));
    if (!font) return;
    font->number = number;
    font->scale = scale;
    font->font = FontPool_Get(name);
    font->next = document->fonts;
    document->fonts = font;
    if (*PageViewHook.traceState & 2) {
        std::string text = platform::format_text("%d: %s scaled %d/%d\n", number, font->font->name,
                                                 scale, font->font->designSize);
        LogMessage("DVI define font: ", text.c_str());
    }
}

// Reads a definition whose opcode has already been read; n is the width of its font number in
// bytes. With truncate unset, as in the scan of the postamble, a long name is an error and the
// font is added. With it set, a long name is cut and a font already known by that number is
// updated in place.
int DVI_Read_Font_Def(DviDocument *document, int n, bool truncate) {
    // Only the four-byte form of the number is signed.
    int32_t number = n == 4 ? DVI_Get_Signed(4) : int32_t(DVI_Get_Unsigned(n));
    DVI_Get_Unsigned(4); // checksum
    int32_t scale = DVI_Get_Signed(4);
    DVI_Get_Unsigned(4); // design size
    // The name is stored as an area followed by the name proper, each with a length of its own;
    // the two are read below as one string.
    int area = int(DVI_Get_Unsigned(1)), length = int(DVI_Get_Unsigned(1));
    if (!truncate && area + length >= kDviFontNameMax) {
        LogMessage("ERROR:", "Too long font name");
        return 0;
    }
    char name[kDviFontNameMax + 1];
    int kept = 0;
    for (int i = 0; i < area + length; ++i) {
        int byte = DVI_Next_Byte();
        if (byte < 0) break;
        // Bytes beyond the limit are still read, though not kept, so that the reader ends up
        // behind the definition.
        if (kept < kDviFontNameMax) name[kept++] = char(byte);
    }
    name[kept] = 0;
    if (area + length > kDviFontNameMax)
        LogMessage("WARNING: TeX font name was truncated to ", name);
    if (!truncate) {
        DVI_Add_Font(document, number, scale, name);
        return 1;
    }
    if (DviFontDef *font = DVI_Find_Font(document, number)) {
        font->scale = scale;
        if (strcasecmp(font->font->name, name) != 0) {
            font->font = FontPool_Get(name);
            LogMessage("WARNING: Reassign font: ", name);
        }
    } else {
        DVI_Add_Font(document, number, scale, name);
    }
    return 1;
}

// Releases what a scan fills in, but neither the path nor the document itself, which the callers
// free. Null fields are skipped, so a document whose scan failed early can be passed too.
void DVI_Release_Tables(DviDocument *document) {
    FreeIndex(document);
    FreeFonts(document);
    DVI_Free_Literal_Headers(document);
    for (char **text : {&document->comment, &document->headerText}) {
        if (*text) xfree(*text, kDocumentTag);
        *text = nullptr;
    }
}

void DVI_Free_Documents() {
    while (DviDocument *document = Documents) {
        // The document leaves the list before it is freed. Once the loop ends, no pointer to a
        // document handed out earlier may be used.
        Documents = document->next;
        DVI_Release_Tables(document);
        xfree(document->path, kDocumentTag);
        xfree(document, kDocumentTag);
    }
}

int DVI_Scan_Global_Specials(DviDocument *document, FILE *file) {
    DviSavedReader saved; // the reader is left as it was found, not on a file it may outlive
    DVI_Save_Reader(&saved);
    // Stays set after the scan, because the callers own the file; they close it and then clear
    // this field.
    document->file = file;
    bool scanned = ScanFile(document);
    // A rescan that fails thus leaves a cached document with no pages instead of offsets into the
    // older contents.
    if (!scanned) FreeIndex(document); // no usable page
    DVI_Restore_Reader(&saved);
    if (scanned) Reload_Outline(document);
    return scanned ? 1 : 0;
}

// Turns the name into a full path, which is the key of the cache, and then reuses, rescans or
// creates the document. A name that starts with "*" asks for the engine's document, just as the
// engine argument does. Returns null when the folder or file cannot be opened or a new file cannot
// be read.
DviDocument *DVI_Open_Document(const char *name, DviDocument *current, int engine) {
    std::string path = name ? name : "";
    if (!engine && !path.empty() && path[0] == '*') {
        engine = 1;
        path.erase(0, 1);
    }
    for (char &c : path)
        if (c == '\\') c = '/';
    // A relative name is taken in the folder of the document shown (else the current folder);
    // the folder's own links are resolved.
    char base[4096];
    if (!path.empty() && path[0] != '/' && current &&
        DVI_Document_Folder(current, base, sizeof base))
        path = std::string(base) + "/" + path;
    // Splits the path: "/a/b.dvi" gives the folder "/a" and the file "b.dvi", "/b.dvi" gives "/",
    // and a bare name gives ".".
    std::string file = path, folder = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        file = path.substr(slash + 1);
    }
    std::error_code error;
    // Only the folder is resolved, so one file reached through two links to its folder has one
    // cache entry. A link in the file name itself is kept as it is.
    std::string full = std::filesystem::canonical(folder, error).string();
    if (error || !platform::is_directory(full)) return nullptr;
    // The root already ends in a slash, and a second one would make a different key.
    if (full.back() != '/') full += '/';
    if (engine) full += '*';
    full += file;
    LogMessage("Open DVI file: ", full.c_str());
    if (engine) return OpenEngineDocument(full, current);
    FILE *handle = platform::open_regular_file(full);
    // The name is tried as given first, then with the suffix: "paper" becomes "paper.dvi". The
    // path that opened is the one the cache stores.
    if (!handle) {
        full += ".dvi";
        handle = platform::open_regular_file(full);
        if (!handle) return nullptr;
    }
    DviDocument *document = Documents;
    while (document && strcmp(document->path, full.c_str()) != 0)
        document = document->next;
    if (!document) {
        LogMessage("Openning NEW document: ", full.c_str());
        document = static_cast<DviDocument *>(xmalloc(sizeof(DviDocument), kDocumentTag));
        if (!document) {
            fclose(handle);
            return nullptr;
        }
        memset(document, 0, sizeof *document);
        document->zoom = 1.0f;
        document->path = CopyText(full.data(), full.size());
        // The document joins the list only after a successful scan, so a failure here can free it
        // without unlinking anything.
        if (!document->path || !DVI_Scan_Global_Specials(document, handle)) {
            CloseFile(handle);
            document->file = nullptr;
            DVI_Release_Tables(document);
            if (document->path) xfree(document->path, kDocumentTag);
            xfree(document, kDocumentTag);
            return nullptr;
        }
        document->next = Documents;
        Documents = document;
    } else if (DVI_File_Changed(document, handle) != 1) {
        // This branch also takes the case where the file's status could not be read; only a
        // definite change leads to a rescan.
        Reactivate(document, current, full);
    } else {
        LogMessage("rescan Cached document: ", full.c_str());
        document->cacheState = 1;
        // The result is not tested: after a failed rescan the document is still returned, but
        // without pages.
        DVI_Scan_Global_Specials(document, handle);
    }
    CloseFile(handle);
    document->file = nullptr;
    return document;
}

// Returns 1 for a changed file, 0 for an unchanged one and -1 when its status cannot be read. With
// a file given, that open stream is examined; otherwise the path is. Any difference in size or
// time counts, an older time too.
int DVI_File_Changed(const DviDocument *document, FILE *file) {
    platform::FileStatus status;
    if (file ? !platform::stream_status(file, &status)
             : !platform::file_status(document->path, &status))
        return -1;
    return status.size != document->fileSize || status.modifiedNs != document->fileTime ? 1 : 0;
}

int dvi_reload(DviDocument *document) {
    // The pointer is looked up in the list before anything is read through it, so one to a
    // document already freed gives 0.
    DviDocument *cached = Documents;
    while (cached && cached != document)
        cached = cached->next;
    if (!cached || document->engineBuffer) return 0;
    platform::FileStatus status;
    if (!platform::file_status(document->path, &status)) return 0;
    if (DVI_File_Changed(document) == 0) {
        LogMessage("INFO: Already opened document: ", document->path);
        document->cacheState = 3;
        return 0;
    }
    LogMessage("INFO: Rescan Cached document: ", document->path);
    Record(document, status); // a file that can't be opened now is tried at its next change
    document->cacheState = 1;
    FILE *file = platform::open_regular_file(document->path);
    if (!file) {
        LogMessage("ERROR: dvi_reload can't open to rescan file: ", document->path);
        // The result tells that the file had changed, not that the new contents could be read.
        return 1;
    }
    DVI_Scan_Global_Specials(document, file);
    CloseFile(file);
    document->file = nullptr;
    return 1;
}

void DVI_Reread_Changed(DviDocument *document) {
    // A result of -1, for instance while the file is missing, leaves the loaded pages as they are.
    if (document && !document->engineBuffer && DVI_File_Changed(document) == 1)
        dvi_reload(document);
}

// Writes the folder without a trailing slash: "/a/b.dvi" gives "/a", and "/b.dvi" gives "/". A
// path with no slash takes the current folder. If the folder and its closing zero do not fit, the
// result is 0 and the buffer is not touched.
int DVI_Document_Folder(DviDocument *document, char *buffer, int32_t size) {
    if (size <= 0) return 0;
    const char *slash = strrchr(document->path, '/');
    std::string folder;
    if (slash) {
        folder.assign(document->path, size_t(slash - document->path));
        if (folder.empty()) folder = "/";
    } else {
        folder = platform::current_folder();
        if (folder.empty()) return 0;
    }
    if (folder.size() >= size_t(size)) return 0;
    memcpy(buffer, folder.c_str(), folder.size() + 1);
    return 1;
}

// Returns the name unchanged when it is empty or absolute, or when there is no document or folder
// to start from.
std::string DVI_In_Document_Folder(DviDocument *document, const std::string &name) {
    char folder[4096];
    if (name.empty() || name[0] == '/' || !document ||
        !DVI_Document_Folder(document, folder, sizeof folder))
        return name;
    return std::string(folder) + (strcmp(folder, "/") == 0 ? "" : "/") + name;
}

// Reads again the special whose opcode stands at offset. At most size - 1 bytes are copied, then a
// zero: a size of 8 keeps the first 7. When the opcode there is not a special, the result is 0 and
// the buffer is left as it was.
int DVI_Read_Special(DviDocument *document, int32_t offset, char *buffer, int32_t size) {
    if (size <= 0) return 0;
    FILE *file = nullptr; // the engine's pages are read from its buffer
    if (!document->engineBuffer) {
        file = platform::open_regular_file(document->path);
        if (!file) return 0;
        if (DVI_File_Changed(document, file) != 0) { // never an old offset in a new file
            fclose(file);
            return 0;
        }
    }
    DviSavedReader saved;
    DVI_Save_Reader(&saved);
    int result = 0;
    if (DVI_Seek(file, document->engineBuffer, offset)) {
        int op = DVI_Next_Byte();
        if (op >= kDviOpXxx1 && op <= kDviOpXxx4) {
            int32_t length = DVI_Get_Special_Length(op - kDviOpXxx1 + 1);
            int32_t copied = 0;
            while (copied < length && copied < size - 1) {
                int byte = DVI_Next_Byte();
                if (byte < 0) break;
                buffer[copied++] = char(byte);
            }
            buffer[copied] = 0;
            result = length >= 0 ? 1 : 0;
        }
    }
    // Closing detaches the reader from this file, and the saved state then goes back over it.
    if (file) CloseFile(file);
    DVI_Restore_Reader(&saved);
    return result;
}
