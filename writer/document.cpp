// The PDFWrite device: its record and parameters, the document and page lifecycle of PDF and
// PostScript output, the object index, the cross-reference table and the PostScript hooks.
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "writer/writer_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

// The state of the document being written. StartDoc replaces it whole, and a nextObject other than
// 0 marks a document as open.
PdfWriterState PdfWriter;
// The parameters outlive a document: StartDoc does not reset them.
PdfWriterParams PdfParams;

namespace {

// Page contents compress at this level at most: level 9 takes about half again as long for
// 2 to 6 % fewer bytes.
constexpr int kPageLevel = 7;

// The names SetParam and GetParam accept, each with the field it stands for. The null row ends the
// table.
const DriverParam kParams[] = {
    {"AllFlags", &PdfParams.allFlags},
    {"PDF_Compression", &PdfParams.compression},
    {"Embed_Fonts", &PdfParams.embedFonts},
    {"PDF_CompressFonts", &PdfParams.compressFonts},
    {"Always_RecomputeCS", &PdfParams.recomputeCS},
    {"PDF_MirrorImage", &PdfParams.mirror},
    {"PDF_NegativeImage", &PdfParams.negative},
    {"Generate_Cmaps", &PdfParams.cmaps},
    {"PDF_CMYKOutput", &PdfParams.cmyk},
    {"PDF_EmbedStdFonts", &PdfParams.embedStdFonts},
    {"SVG_Fonts", &PdfParams.svgFonts},
    {"PDF_ObjectStreams", &PdfParams.objectStreams},
    {nullptr, nullptr},
};

// A slot of the writer stays open across the document's save levels.
void KeepOpen(int32_t slot) {
    // A PostScript restore closes the files opened since its save; level 0 lies outside every
    // save.
    if (slot >= 0) PSFileSlots[slot].saveLevel = 0;
}

// A file of the document under its temporary name, open for writing; -1 after the warning.
int32_t OpenStaged(const std::string &path) {
    std::string temporary = PDFWrite_StageFile(path);
    int32_t slot = -1;
    // The staged name is dropped again on failure, so that no entry remains for a file that was
    // not opened.
    if (temporary.empty() || PS_file(temporary.c_str(), "w", &slot)) {
        LogMessage("WARNING: Can't create file: ", path.c_str());
        PDFWrite_DropStaged(path);
        return -1;
    }
    KeepOpen(slot);
    return slot;
}

// The fault is read before the close, while the slot still has it, and goes into PdfWriter.failed.
// The slot becomes -1, so a second call does nothing.
void CloseSlot(int32_t *slot) {
    if (*slot < 0) return;
    if (PS_slotfault(*slot)) PdfWriter.failed = true;
    (void)PS_closefile(*slot); // our open slot: can't fail
    *slot = -1;
}

// The extension with its dot, as a pointer into path, valid while path is unchanged. "out/x.PS"
// gives ".PS"; "a.b/doc" gives null, as its dot belongs to a directory.
const char *Extension(const std::string &path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    return path.c_str() + dot;
}

// The stream in use: the page buffer between BeginPage and EndPage, otherwise the document file.
int32_t Out() {
    return PdfWriter.stream;
}

void Puts(const char *text) {
    PDFWrite_Puts(PdfWriter.stream, text);
}
void PutLong(long value) {
    PDFWrite_Long(PdfWriter.stream, value);
}

// Everything that must not carry over from the page before. BeginPage calls it before anything is
// written to the new page.
void ResetPageState() {
    PdfWriter.textOpen = PdfWriter.runOpen = false;
    PdfWriter.textMatrix = {1, 0, 0, 1, 0, 0};
    PdfWriter.cache = PdfGraphicsCache();
    // A PDF page starts with black ink, which in a negative image stands for white, so the cached
    // colours start there.
    PackedColor start = PdfParams.negative ? PackedColor_Make(255, 255, 255) : 0;
    PdfWriter.cache.fill = PdfWriter.cache.stroke = start;
    PdfWriter.links.clear();
    PdfWriter.annotations.clear();
    PdfWriter.clip.clear();
    PdfWriter.pageImages.clear();
    PdfWriter.pageDrawings.clear();
    // The fonts stay for the whole document; the flag tells PageResources which of them this page
    // uses.
    for (auto &font : PdfWriter.fonts)
        font->used = false;
}

// The encryption dictionary of statusdict, as the document's passwords.
void ReadEncryption() {
    const PSObject *encrypt = PSStatusDict ? Dict_Value(PSStatusDict, "Encrypt") : nullptr;
    // No dictionary is the normal case and leaves the document unencrypted.
    if (!encrypt || PS_type(*encrypt) != kDictType) {
        LogMessage("PDFWrite INFO: ", "No Encryption Dictionary.");
        return;
    }
    LogMessage("PDFWrite INFO: ", "There is Encryption Dictionary.");
    const PSObject *o = Dict_Value(encrypt->value.dict, "O");
    const PSObject *u = Dict_Value(encrypt->value.dict, "U");
    const PSObject *p = Dict_Value(encrypt->value.dict, "P");
    if (!o || !u || !p) {
        LogMessage("PDFWrite INFO: ", "Encryption is disabled.");
        return;
    }
    // The values are used as raw strings and an integer below, so their types must be checked
    // first.
    if (PS_type(*o) != kStringType || PS_type(*u) != kStringType || PS_type(*p) != kIntegerType) {
        LogMessage("PDFWrite ERROR: ", "invalid type of encryption params.");
        return;
    }
    LogMessage("PDFWrite INFO: ", "Encryption is enabled.");
    // The keys are derived from the passwords, so this order matters. StartDoc has reset the
    // security state before, so nothing remains from an earlier document.
    PDFSec_SetPasswords(o->value.string, o->length, u->value.string, u->length, p->value.integer);
    PDFSec_DeriveKeys();
}

// Runs a hook with its operands pushed; true when it ran.
bool RunHook(const char *name) {
    return PDFWrite_RunHook(name) == 0;
}

// The writer has no device context of its own: the argument is ignored and the driver points at
// the writer's state.
int PDFWrite_AttachDC(void *) {
    PDFWriteDriver.hDC = &PdfWriter;
    return 1;
}

int PDFWrite_InitGraphics() {
    return 1;
}

// This and the stubs after it fill places in the driver table; they accept the call and write
// nothing.
int PDFWrite_SetColor(PackedColor) {
    return 1;
}
int PDFWrite_ToDevicePoints(int *, int) {
    return 0;
}
int PDFWrite_Clip(const PathElement *, int, int) {
    return 1;
}
int PDFWrite_Emphasize(PackedColor) {
    return 1;
}
int PDFWrite_SetIcon(float, float, const char *, int, int) {
    return 1;
}

// Sets one parameter by name, or with AllFlags the whole packed set. An unknown name is logged and
// gives 0.
int PDFWrite_SetParam(const char *name, int value) {
    const DriverParam *row = DriverParam_Find(kParams, name);
    if (!row) {
        LogMessage("ERROR: PDFWrite_SetParam - no parameter name - ", name);
        return 0;
    }
    *row->value = value;
    if (row->value != &PdfParams.allFlags) return 1;
    // AllFlags of 0 is stored but leaves the single parameters as they are.
    if (value == 0) return 0;
    // The low byte is the compression level and the higher bits are switches. 0x10306 gives level
    // 6 and turns on embedFonts, compressFonts and embedStdFonts, with the other switches off. Bit
    // 13 is not read.
    PdfParams.compression = value & 0xFF;
    PdfParams.embedFonts = (value >> 8) & 1;
    PdfParams.compressFonts = (value >> 9) & 1;
    PdfParams.recomputeCS = (value >> 10) & 1;
    PdfParams.mirror = (value >> 11) & 1;
    PdfParams.negative = (value >> 12) & 1;
    PdfParams.cmaps = (value >> 14) & 1;
    PdfParams.cmyk = (value >> 15) & 1;
    PdfParams.embedStdFonts = (value >> 16) & 1;
    PdfParams.svgFonts = (value >> 17) & 1;
    PdfParams.objectStreams = (value >> 18) & 1;
    // For AllFlags the result is the CMYK switch, so 0 does not mean failure here.
    return PdfParams.cmyk;
}

// AllFlags reads back as last set; setting a single parameter does not change it.
int PDFWrite_GetParam(const char *name, int *value) {
    const DriverParam *row = DriverParam_Find(kParams, name);
    if (!row) {
        LogMessage("ERROR: PDFWrite_GetParam - no parameter name - ", name);
        return 0;
    }
    *value = *row->value;
    return 1;
}

// Opens a document: resets the state, picks the format by the extension, opens the files under
// temporary names and writes the header. Returns 0 with nextObject at 0 when a file can't be
// opened, and the later calls then do nothing.
int PDFWrite_StartDoc(const char *output, int pages) {
    PdfWriter = PdfWriterState();
    PDFSec_Reset();
    PdfWriter.path = output ? output : "";
    const char *extension = Extension(PdfWriter.path);
    PdfWriter.mode = kModePDF;
    if (SVGWrite_IsSvgPath(PdfWriter.path.c_str())) {
        PdfWriter.mode = kModeSVG;
    } else if (extension) {
        // The comparison ignores case. An unknown extension is logged and, like a missing one,
        // gives PDF.
        if (!strcasecmp(extension, ".ps")) {
            PdfWriter.mode = kModePS;
        } else if (strcasecmp(extension, ".pdf") != 0) {
            LogMessage("PDFWrite: Non standard file extension: ", PdfWriter.path.c_str());
        }
    }
    PdfWriter.pageCount = std::max(pages, 0);
    // 0 means that the page has no object number yet.
    PdfWriter.pageObjects.assign(size_t(PdfWriter.pageCount), 0);
    // Page numbers count from 0. A negative first page means the first one, a negative last page
    // the end of the document.
    PdfWriter.firstPage = std::max(Dvi.kept.exportRange.first, 0);
    PdfWriter.lastPage =
        Dvi.kept.exportRange.last >= 0 ? Dvi.kept.exportRange.last : PdfWriter.pageCount - 1;
    // SVG opens no file here, but it sets nextObject as well, because BeginPage and EndPage take 0
    // for no document.
    if (PdfWriter.mode == kModeSVG) {
        PdfWriter.nextObject = kFirstFreeObject;
        PdfWriter.offsets.assign(size_t(kFirstFreeObject), 0);
        if (SVGWrite_StartDoc()) return 1;
        PDFWrite_DiscardFiles();
        PdfWriter.nextObject = 0;
        return 0;
    }
    int32_t slot = OpenStaged(PdfWriter.path);
    if (slot < 0) return 0;
    if (PdfWriter.mode == kModePS) {
        // PostScript pages go to a second file, because the fonts must precede them in the output
        // and are written at the end. EndDoc appends this file to the document.
        PdfWriter.pagesFile = OpenStaged(PdfWriter.path + "_Pages");
        if (PdfWriter.pagesFile < 0) {
            (void)PS_closefile(slot); // our open slot: can't fail
            PDFWrite_DiscardFiles();
            return 0;
        }
    }
    PdfWriter.document = PdfWriter.stream = slot;
    // The numbers below kFirstFreeObject belong to fixed objects such as the catalog and the page
    // tree. Their offsets stay 0 until they are written.
    PdfWriter.nextObject = kFirstFreeObject;
    PdfWriter.offsets.assign(size_t(kFirstFreeObject), 0);
    if (PdfWriter.mode == kModePDF) {
        PDFWriteDriver.Device = "PDF";
        ReadEncryption();
        // The four bytes above 127 in the comment tell transfer programs that the file is binary.
        Puts("%PDF-1.4\n%\342\343\317\323\n");
    } else {
        PDFWriteDriver.Device = "PS";
        Puts("%!PS-Adobe-2.0\n%%Creator: Tarnel DVI Viewer - tarnel\n%%Title: ");
        Puts(PdfWriter.path.c_str());
        Puts("\n%%Pages: ");
        // Both ends count: pages 2 to 5 make 4.
        PutLong(PdfWriter.lastPage - PdfWriter.firstPage + 1);
        Puts("\n%%EndComments\n");
        // The hook takes the output file as its operand.
        if (ps::push_object(PS_makefile(slot)) == 0) RunHook("PSWrite.Prolog");
    }
    return 1;
}

// Starts a page in a memory buffer; the scale and the other argument are ignored. Returns 0 when
// no document is open or the buffer can't be opened.
int PDFWrite_BeginPage(int page, float, const int *) {
    if (!PdfWriter.nextObject) return 0;
    ResetPageState();
    PdfWriter.previousPage = PdfWriter.currentPage;
    PdfWriter.currentPage = page;
    if (PdfWriter.mode == kModeSVG && !SVGWrite_BeginPage(page)) return 0;
    if (PSNameId error = PDFWrite_OpenBuffer(&PdfWriter.pageBuffer)) {
        (void)PS_handleerror(error); // reported; no page is begun
        return 0;
    }
    // From here the page's operators go to the buffer, until EndPage points the stream back at the
    // document.
    PdfWriter.stream = PdfWriter.pageBuffer;
    if (PdfParams.mirror && PdfWriter.mode != kModeSVG) {
        // The matrix maps x to width - x: on a page 612 wide, 100 becomes 512. Without a page size
        // the page is written unmirrored.
        float width = PDFWrite_PageWidth(), height = PDFWrite_PageHeight();
        if (width > 0 && height > 0) {
            Puts("-1 0 0 1 ");
            PDFWrite_Real(Out(), width);
            Puts(" 0 cm\n");
        } else {
            LogMessage("ERROR: ", "Can't mirror image with undefined page size");
        }
    }
    return 1;
}

// The keys of a link annotation that a document's anchor may give: how the link looks.
const char *const kLinkAppearanceKeys[] = {"Border", "BS", "C", "F", "H"};

// Dictionary keys given as text: a link's extra keys from the document, read as PostScript (in
// restricted mode) of which only the link's appearance keys with inert values are written, or
// an action from the writer's hook, as it is or, with security on, read the same way and
// written with its strings encrypted. Text that does not read as a dictionary's keys is left
// out.
void WriteKeys(int32_t out, const std::string &text, bool fromDocument) {
    if (text.empty()) return;
    // Without encryption the hook's text can go out as it is; with it, the strings inside must be
    // found and encrypted, which takes reading the text first.
    if (!fromDocument && !PDFSec_On()) {
        PDFWrite_Puts(out, text.c_str());
        PDFWrite_Puts(out, "\n");
        return;
    }
    int32_t depth = ps::operand_count();
    // The save lets the restore at the end undo what reading the text created. If it fails, no
    // keys are written.
    int level = PS_save();
    if (level < 0) return;
    std::string dictionary = "<< " + text + " >>";
    PSNameId error = kernel::DocumentRun().run_text(dictionary.c_str());
    // The text must make exactly one dictionary. "/C 1 >> << /F 2" would close the wrapper early
    // and leave two operands, so it is refused.
    if (!error && ps::operand_count() == depth + 1 && PS_type(ps::operand(0)) == kDictType) {
        const PSDict *dict = ps::operand(0).value.dict;
        std::string refused;
        for (int16_t i = 0; i < dict->count; ++i) {
            const PSDictEntry &entry = dict->entries[i];
            if (PS_isintkey(entry.key)) continue;
            const char *key = PS_nametext(PSNameId(entry.key));
            bool appearance =
                std::any_of(std::begin(kLinkAppearanceKeys), std::end(kLinkAppearanceKeys),
                            [key](const char *k) { return !strcmp(k, key); });
            // The list of keys binds the document's text alone; the hook's action may use other
            // keys.
            if (fromDocument && (!appearance || !PDFWrite_InertValue(entry.value, false))) {
                refused += std::string(refused.empty() ? "" : " ") + "/" + key;
                continue;
            }
            PDFWrite_Name(out, key);
            PDFWrite_Puts(out, " ");
            PDFWrite_Object(&entry.value, out);
            PDFWrite_Puts(out, "\n");
        }
        if (!refused.empty())
            LogMessage("PDFWrite WARNING: Link keys other than its appearance are left out: ",
                       refused.c_str());
    } else {
        LogMessage("PDFWrite WARNING: Link keys that do not read as a dictionary are left out: ",
                   text.c_str());
    }
    // The operands go before the restore, because PostScript refuses a restore while the stack
    // holds composite objects newer than the save.
    if (ps::operand_count() > depth) ps::pop_to(depth);
    (void)PS_restore(level, 1); // a refused restore logs why
}

// The page's resource dictionary: the fonts it used, its shadings and images, the ProcSet.
std::string PageResources() {
    // Builds the dictionary as text instead of writing it, so that EndPage can compare it with
    // those of earlier pages.
    int32_t buffer;
    if (PSNameId error = PDFWrite_OpenBuffer(&buffer)) {
        (void)PS_handleerror(error); // reported; the page gets no resources
        return "<<\n>>\n";
    }
    PDFWrite_Puts(buffer, "<<\n/Font <<");
    for (auto &font : PdfWriter.fonts) {
        if (!font->used) continue;
        PDFWrite_Puts(buffer, " /F");
        // The name /F with the resource number is the one the font object carries as well.
        PDFWrite_Long(buffer, font->resource);
        PDFWrite_Puts(buffer, " ");
        PDFWrite_Long(buffer, font->object);
        PDFWrite_Puts(buffer, " 0 R");
    }
    PDFWrite_Puts(buffer, " >>\n");
    PDFWrite_ShadingResources(buffer);
    PDFWrite_AlphaResources(buffer);
    PDFWrite_ImageResources(buffer);
    PDFWrite_Puts(buffer, "/ProcSet ");
    PDFWrite_Long(buffer, kProcSetObject);
    PDFWrite_Puts(buffer, " 0 R\n>>\n");
    return PDFWrite_CloseBuffer(buffer, false);
}

// Writes the page's links as annotation objects, the last link first, and appends their numbers.
// It must run while no other object is open in the document.
void WriteLinks(std::vector<int32_t> *numbers) {
    int32_t out = PdfWriter.document;
    for (auto link = PdfWriter.links.rbegin(); link != PdfWriter.links.rend(); ++link) {
        std::string action;
        // A target that starts with # is a place in this document; for others the hook decides on
        // the action.
        bool local = !link->target.empty() && link->target[0] == '#';
        if (!local) {
            int32_t depth = ps::operand_count();
            // The hook gets the corners and the target, and leaves a boolean on top with the
            // action string under it.
            bool pushed = !ps::push_real(link->x0) && !ps::push_real(link->y0) &&
                          !ps::push_real(link->x1) && !ps::push_real(link->y1) &&
                          !ps::push_string(link->target.c_str(), true);
            bool ran = pushed && RunHook("PDF.HyperShell");
            if (ran && ps::operand_count() > depth && PS_type(ps::operand(0)) == kBooleanType) {
                bool accepted = ps::operand(0).value.boolean;
                if (accepted && ps::operand_count() > depth + 1 &&
                    PS_type(ps::operand(1)) == kStringType)
                    action.assign((const char *)ps::operand(1).value.string, ps::operand(1).length);
            }
            if (ps::operand_count() > depth) ps::pop_to(depth);
            // A refused link is skipped before it takes an object number, so no number is left
            // unused.
            if (action.empty()) continue;
        }
        int32_t number = PDFWrite_NewObject();
        PDFWrite_BeginObject(number);
        PDFWrite_Puts(out, "<</Type/Annot/Subtype/Link");
        // For other links the rectangle is not written here; the hook was given the corners.
        if (local) {
            PDFWrite_Puts(out, "/Rect[");
            const float box[4] = {link->x0, link->y0, link->x1, link->y1};
            for (int i = 0; i < 4; ++i) {
                if (i) PDFWrite_Puts(out, " ");
                PDFWrite_Real(out, box[i]);
            }
            PDFWrite_Puts(out, "]");
        }
        WriteKeys(out, link->extra, true);
        if (local) {
            PDFWrite_Puts(out, "/Dest");
            // Without its #, the target "#sec.1" becomes /sec.1, a key of the dictionary that
            // WriteDestinations fills.
            PDFWrite_Name(out, link->target.c_str() + 1);
        } else {
            WriteKeys(out, action, false);
        }
        PDFWrite_Puts(out, ">>\nendobj\n");
        numbers->push_back(number);
    }
}

// Closes the page buffer and writes the page. PDF gets the contents, the annotations, the page
// object and, if new, its resources; PostScript gets a section in the pages file.
int PDFWrite_EndPage() {
    if (!PdfWriter.nextObject || PdfWriter.pageBuffer < 0) return 0;
    // Open text and clips must be closed while the stream is still the page buffer.
    PDFWrite_EndText();
    if (PdfWriter.mode == kModeSVG)
        SVGWrite_ClosePage();
    else
        PDFWrite_CloseClip();
    bool compress = PdfWriter.mode == kModePDF && PdfParams.compression > 0;
    std::string body = PDFWrite_CloseBuffer(PdfWriter.pageBuffer, false);
    // Sharing drawings works on the plain operators, so it comes before the compression.
    if (PdfWriter.mode == kModePDF) body = PDFWrite_ShareDrawings(body);
    // A compression setting of 9 gives level 7 here.
    if (compress) body = PDFWrite_Deflate(body, std::min(PdfParams.compression, kPageLevel));
    // Cleared before the returns below, so that PDFWrite_DocumentOpen no longer reports an open
    // page.
    PdfWriter.pageBuffer = -1;
    PdfWriter.stream = PdfWriter.document;
    if (PdfWriter.mode == kModeSVG) return SVGWrite_EndPage(body);
    if (PdfWriter.mode == kModePS) {
        int32_t pages = PdfWriter.pagesFile;
        PDFWrite_Puts(pages, "%%Page: ");
        // The page's label, then its place in the output: an export that starts at page index 4
        // begins with "5 1".
        PDFWrite_Long(pages, PdfWriter.currentPage + 1);
        PDFWrite_Puts(pages, " ");
        PDFWrite_Long(pages, long(PdfWriter.kids.size()) + 1);
        PDFWrite_Puts(pages, "\nPSWrite.Dict begin\n");
        PDFWrite_RealBlank(pages, PDFWrite_PageWidth());
        PDFWrite_RealBlank(pages, PDFWrite_PageHeight());
        PDFWrite_Long(pages, PdfWriter.currentPage);
        PDFWrite_Puts(pages, " BeginPage\n");
        // Written by length, since the body may contain zero bytes.
        PS_writebytes(PdfWriter.pagesFile, body.data(), body.size());
        PDFWrite_Puts(PdfWriter.pagesFile, "\nEndPage\nend\n");
        // PostScript has no page objects; the entry just counts the page.
        PdfWriter.kids.push_back(0);
        return PdfWriter.failed ? 0 : 1;
    }
    int32_t out = PdfWriter.document;
    int32_t contents = PDFWrite_NewObject();
    PDFWrite_StreamObject(contents, body, PdfParams.compression > 0 ? kFlateKeys : "");
    int32_t page = PdfWriter.currentPage;
    // The page may already have a number, given by something that refers to it, and must then be
    // written under that one.
    int32_t number =
        page >= 0 && page < PdfWriter.pageCount ? PdfWriter.pageObjects[size_t(page)] : 0;
    if (!number) number = PDFWrite_NewObject();
    if (page >= 0 && page < PdfWriter.pageCount) PdfWriter.pageObjects[size_t(page)] = number;
    PdfWriter.kids.push_back(number);
    // the annotations go first, so that the page lists them in its own dictionary
    std::vector<int32_t> annots;
    WriteLinks(&annots);
    // These annotations are already written; a 0 stands for none.
    for (auto a = PdfWriter.annotations.rbegin(); a != PdfWriter.annotations.rend(); ++a)
        if (*a) annots.push_back(*a);
    PDFWrite_BeginObject(number);
    PDFWrite_Puts(out, "<</Type/Page/Parent ");
    PDFWrite_Long(out, kPagesObject);
    PDFWrite_Puts(out, " 0 R");
    // The hook writes straight into the open page dictionary.
    PDFWrite_RunFileHook("PDFWrite_ThisPage");
    std::string resources = PageResources();
    // Pages with the same resource text share one object. A new one just gets its number here and
    // is written after this page's endobj, because objects can't nest.
    auto [shared, added] = PdfWriter.resources.try_emplace(resources, 0);
    if (added) shared->second = PDFWrite_NewObject();
    PDFWrite_Puts(out, "/Resources ");
    PDFWrite_Long(out, shared->second);
    PDFWrite_Puts(out, " 0 R/Contents ");
    PDFWrite_Long(out, contents);
    PDFWrite_Puts(out, " 0 R");
    if (!annots.empty()) {
        PDFWrite_Puts(out, "/Annots[");
        for (size_t i = 0; i < annots.size(); ++i) {
            if (i) PDFWrite_Puts(out, " ");
            PDFWrite_Long(out, annots[i]);
            PDFWrite_Puts(out, " 0 R");
        }
        PDFWrite_Puts(out, "]");
    }
    PDFWrite_Puts(out, ">>\nendobj\n");
    if (added) {
        PDFWrite_BeginObject(shared->second);
        PDFWrite_Puts(out, resources.c_str());
        PDFWrite_Puts(out, "endobj\n");
    }
    // A write fault stays with the slot, so one test here covers the writes of the page.
    if (PS_slotfault(out)) PdfWriter.failed = true;
    return PdfWriter.failed ? 0 : 1;
}

// Writes the dictionary behind /Dests, which gives the named targets of local links their page and
// position. Names that lead to no exported page are left out.
void WriteDestinations(int32_t number) {
    int32_t out = PdfWriter.document;
    PDFWrite_BeginObject(number);
    PDFWrite_Puts(out, "<<\n");
    for (PdfDestination &d : PdfWriter.destinations) {
        int32_t page = Resolve_Destination(d.name.c_str());
        if (page < 0) continue;
        int32_t object = page < PdfWriter.pageCount ? PdfWriter.pageObjects[size_t(page)] : 0;
        if (!object) continue; // a page that was not exported
        int32_t depth = ps::operand_count();
        // The operands are a band of 30 units under the destination, the page's object number and
        // the name. For v 700 on a page 612 wide, the band is 0 670 612 700.
        bool pushed = !ps::push_real(0) && !ps::push_real(d.v - 30) &&
                      !ps::push_real(PDFWrite_PageWidth()) && !ps::push_real(d.v) &&
                      !ps::push_integer(object) && !ps::push_string(d.name.c_str(), true);
        if (pushed && RunHook("PDF.Destination") && ps::operand_count() > depth &&
            PS_type(ps::operand(0)) == kStringType) {
            const PSObject &text = ps::operand(0);
            PDFWrite_Name(out, d.name.c_str());
            PDFWrite_Puts(out, "[");
            // Written while the string is still an operand, before the stack is cut back.
            PS_writebytes(out, text.value.string, text.length);
            PDFWrite_Puts(out, "]\n");
        }
        if (ps::operand_count() > depth) ps::pop_to(depth);
    }
    PDFWrite_Puts(out, ">>\nendobj\n");
}

// Writes the table and begins the trailer dictionary, which stays open for EndDoc to finish.
void WriteCrossReference() {
    int32_t out = PdfWriter.document;
    // The entries run from 0 to the last number given out, so /Size is the same count.
    int32_t count = PdfWriter.nextObject;
    PDFWrite_Puts(out, "xref\n0 ");
    PDFWrite_Long(out, count);
    PDFWrite_Puts(out, "\n");
    for (int32_t n = 0; n < count; ++n) {
        int64_t offset = size_t(n) < PdfWriter.offsets.size() ? PdfWriter.offsets[size_t(n)] : 0;
        char line[32];
        // Each entry is 20 bytes: its line end is CR LF or a blank and LF.
        const char *end = PDFWriteCRLF ? "\n" : " \n";
        // An object at byte 17 gives "0000000017 00000 n". Offset 0 marks a number that was never
        // written, and object 0, as free.
        if (offset)
            snprintf(line, sizeof line, "%010lld 00000 n%s", (long long)offset, end);
        else
            snprintf(line, sizeof line, "0000000000 65535 f%s", end);
        PDFWrite_Puts(out, line);
    }
    PDFWrite_Puts(out, "trailer\n<<\n/Size ");
    PDFWrite_Long(out, count);
}

// Closes the document: its files take their names, or, when it failed (here or in the export
// job), they go; 1 when it was written.
int FinishFiles() {
    bool failed = PdfWriter.failed || ExportFailed;
    // The document counts as closed from here on, whether or not it was written.
    PdfWriter.nextObject = 0;
    if (failed) {
        PDFWrite_DiscardFiles();
        LogMessage("PDFWrite ERROR: The document could not be written: ", PdfWriter.path.c_str());
    } else if (!PDFWrite_CommitFiles()) {
        failed = true;
    } else if (!PdfWriter.path.empty() && !ps::push_string(PdfWriter.path.c_str(), true)) {
        RunHook("PDF.FinishDoc");
    }
    // StartDoc may have set this to PS.
    PDFWriteDriver.Device = "PDF";
    return failed ? 0 : 1;
}

// Finishes the document in a fixed order: encodings and fonts, the fixed objects, the
// cross-reference table or the PostScript pages, then the check for write errors, and last the
// renaming in FinishFiles.
int PDFWrite_EndDoc() {
    if (!PdfWriter.nextObject) return 0;
    if (PdfWriter.pageBuffer >= 0) { // a page begun and not ended is left out
        PDFWrite_CloseBuffer(PdfWriter.pageBuffer, false);
        PdfWriter.pageBuffer = -1;
    }
    PdfWriter.stream = PdfWriter.document;
    if (PdfWriter.mode == kModeSVG) {
        LogMessage("XXXWrite: ", "EndDoc");
        SVGWrite_EndDoc();
        return FinishFiles();
    }
    int32_t out = PdfWriter.document;
    int64_t table = 0; // the cross-reference table's offset
    // Fonts wait until the end because the codes they must contain are known after the last page.
    // The encodings go before them, as the PostScript fonts refer to them by name.
    PDFWrite_WriteEncodings();
    if (PdfParams.cmaps && PdfWriter.mode == kModePDF) PDFWrite_ToUnicodeCMaps();
    LogMessage("XXXWrite: ", "EndDoc");
    PDFWrite_WriteFonts();
    if (PdfWriter.mode == kModePDF) {
        PDFWrite_BeginObject(kProcSetObject);
        PDFWrite_Puts(out, "[ /PDF /Text /ImageB /ImageC ]\nendobj\n");
        PDFWrite_BeginObject(kPagesObject);
        PDFWrite_Puts(out, "<<\n/Kids [");
        for (int32_t kid : PdfWriter.kids) {
            PDFWrite_Long(out, kid);
            PDFWrite_Puts(out, " 0 R ");
        }
        PDFWrite_Puts(out, "]\n/Count ");
        PDFWrite_Long(out, long(PdfWriter.kids.size()));
        PDFWrite_Puts(out, "\n/Type /Pages\n");
        // The hook can add keys to the page tree before the dictionary closes.
        PDFWrite_RunFileHook("PDFWrite_Pages");
        PDFWrite_Puts(out, ">>\nendobj\n");
        PDFWrite_BeginObject(kInfoObject);
        PDFWrite_RunFileHook("PDFWrite_DocInfo");
        PDFWrite_Puts(out, "\nendobj\n");
        int32_t encrypt = 0;
        if (PDFSec_On()) {
            encrypt = PDFWrite_NewObject();
            PDFWrite_BeginObject(encrypt);
            PDFWrite_Puts(out, PDFSec_EncryptDictionary().c_str());
            PDFWrite_Puts(out, "endobj\n");
        }
        LogMessage("PDFWrite: ", "Writing Root object ...");
        PDFWrite_BeginObject(kCatalogObject);
        PDFWrite_Puts(out, "<<\n/Pages ");
        PDFWrite_Long(out, kPagesObject);
        PDFWrite_Puts(out, " 0 R\n");
        // The numbers are given out while the catalog is open, but the objects themselves follow
        // after its endobj.
        int32_t outlines = 0, dests = 0;
        if (!Outline_Empty()) {
            outlines = PDFWrite_NewObject();
            PDFWrite_Puts(out, "/Outlines ");
            PDFWrite_Long(out, outlines);
            PDFWrite_Puts(out, " 0 R\n");
        }
        if (!PdfWriter.destinations.empty()) {
            dests = PDFWrite_NewObject();
            PDFWrite_Puts(out, "/Dests ");
            PDFWrite_Long(out, dests);
            PDFWrite_Puts(out, " 0 R\n");
        }
        PDFWrite_Puts(out, "/Type /Catalog\n");
        PDFWrite_RunFileHook("PDFWrite_Catalog");
        PDFWrite_Puts(out, ">>\nendobj\n");
        LogMessage("DPFWrite: ", "Write Destinations ...");
        if (dests) WriteDestinations(dests);
        if (outlines) PDFWrite_Outlines(outlines);
        // The start of the table, taken when the last object has been written; startxref needs
        // exactly this offset.
        table = PS_fileposition(out);
        WriteCrossReference();
        if (encrypt) {
            PDFWrite_Puts(out, "\n/ID [<");
            // PDF asks for two identifiers, the second changing with updates of the file; a new
            // file has the same one twice.
            PDFWrite_Puts(out, PDFSec_FileID().c_str());
            PDFWrite_Puts(out, "><");
            PDFWrite_Puts(out, PDFSec_FileID().c_str());
            PDFWrite_Puts(out, ">]\n/Encrypt ");
            PDFWrite_Long(out, encrypt);
            PDFWrite_Puts(out, " 0 R");
        }
        // The numbers 3 and 1 are spelled out and must agree with kCatalogObject and kInfoObject.
        PDFWrite_Puts(out, "\n/Root 3 0 R\n/Info 1 0 R\n>>\nstartxref\n");
        PDFWrite_Long(out, long(table));
        PDFWrite_Puts(out, "\n%%EOF\n");
        // From here the offset doubles as a switch: 0 skips the packing into object streams, which
        // is not done without compression or with encryption.
        if (!PdfParams.objectStreams || PdfParams.compression <= 0 || encrypt) table = 0;
    } else {
        std::string pages = PdfWriter.path + "_Pages";
        // Closing flushes the pages to disk and records a write fault, so it must come before the
        // file is read again.
        CloseSlot(&PdfWriter.pagesFile);
        LogMessage("PSWrite Copy: ", pages.c_str());
        FILE *file = fopen(PDFWrite_StagedName(pages).c_str(), "rb");
        if (!file) {
            LogMessage("PSWrite-ERROR: Can't reopen file: ", pages.c_str());
            PdfWriter.failed = true;
        } else {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
                PS_writebytes(out, buffer, n);
            if (ferror(file)) PdfWriter.failed = true;
            fclose(file);
        }
        // The copy is in the document now; the pages file must not take a final name with it.
        PDFWrite_DropStaged(pages);
        PDFWrite_Puts(out, "%%Trailer\n%%EOF\n");
    }
    PdfWriter.stream = -1;
    PSFileSlot &slot = PSFileSlots[out];
    // Pushes buffered bytes through to the file, so that an error such as a full disk shows now.
    // The result of the close is ignored and would hide it.
    if (slot.callbacks.flush) slot.callbacks.flush(&slot);
    FILE *stream = slot.handle.stream;
    if (PS_slotfault(out) || (stream && (fflush(stream) != 0 || ferror(stream))))
        PdfWriter.failed = true;
    CloseSlot(&PdfWriter.document);
    // Packing works on the finished file by its name, so the document's slot is closed first.
    if (table && !PdfWriter.failed &&
        !PDFWrite_PackObjects(PDFWrite_StagedName(PdfWriter.path), table))
        PdfWriter.failed = true;
    return FinishFiles();
}

// Passes 1 for stroke, where Fill passes 2 and its rule. Outside a page the call is accepted and
// draws nothing.
int PDFWrite_Stroke(const PathElement *path, int count) {
    if (PdfWriter.nextObject && PdfWriter.pageBuffer >= 0) PDFWrite_Path(path, count, 1, 0);
    return 1;
}

int PDFWrite_Fill(const PathElement *path, int count, int rule) {
    if (PdfWriter.nextObject && PdfWriter.pageBuffer >= 0) PDFWrite_Path(path, count, 2, rule);
    return 1;
}

const char *const kDevices[] = {"PDF", "SVG", nullptr};

} // namespace

// Runs a procedure of .pdfhost with the operands already pushed; returns 0 or the name of the
// error.
PSNameId PDFWrite_RunHook(const char *name) {
    return kernel::run_host_procedure(".pdfhost", name);
}

// The initialisers go by position, so their order must be that of the fields of DeviceDriver. The
// second one, Device, changes while PostScript is written.
DeviceDriver PDFWriteDriver = {
    "PDFWrite",
    "PDF",
    kDevices,
    PDFWrite_AttachDC,
    PDFWrite_StartDoc,
    PDFWrite_EndDoc,
    PDFWrite_InitGraphics,
    PDFWrite_BeginPage,
    PDFWrite_EndPage,
    PDFWrite_SetParam,
    PDFWrite_GetParam,
    PDFWrite_SelectFont,
    PDFWrite_SetColor,
    PDFWrite_TextOut,
    PDFWrite_ToDevicePoints,
    PDFWrite_Stroke,
    PDFWrite_Fill,
    PDFWrite_Shading,
    PDFWrite_Clip,
    PDFWrite_Image_Begin,
    PDFWrite_Image_Data,
    PDFWrite_Image_End,
    PDFWrite_Emphasize,
    PDFWrite_SetIcon,
    nullptr,
    nullptr,
    &PdfWriter,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    kDeviceWritesSvg,
};

// True between BeginPage and EndPage, not for the whole time a document is open.
bool PDFWrite_DocumentOpen() {
    return PdfWriter.nextObject != 0 && PdfWriter.pageBuffer >= 0;
}

// The size comes from the current page layout, so it can change from page to page.
float PDFWrite_PageWidth() {
    return PageViewHook.layout->size[0];
}
float PDFWrite_PageHeight() {
    return PageViewHook.layout->size[1];
}

// Reserves a number, so that an object can be referred to before it is written. Its offset is 0
// until PDFWrite_BeginObject; a number never written ends up as a free entry.
int32_t PDFWrite_NewObject() {
    int32_t n = PdfWriter.nextObject++;
    if (PdfWriter.offsets.size() <= size_t(n)) PdfWriter.offsets.resize(size_t(n) + 1, 0);
    return n;
}

void PDFWrite_BeginObject(int32_t number) {
    if (number <= 0) return;
    if (PdfWriter.offsets.size() <= size_t(number)) PdfWriter.offsets.resize(size_t(number) + 1);
    // The offset must be taken before the number is written, because the cross-reference entry
    // points at that number. The object goes to the document file, even while the stream is a page
    // buffer.
    PdfWriter.offsets[size_t(number)] = PS_fileposition(PdfWriter.document);
    PDFWrite_Long(PdfWriter.document, number);
    PDFWrite_Puts(PdfWriter.document, " 0 obj\n");
    PdfWriter.currentObject = number;
}

// Writes a whole stream object. The keys follow the length directly, so they must begin with a
// delimiter such as a slash.
void PDFWrite_StreamObject(int32_t number, const std::string &data, const std::string &keys) {
    int32_t out = PdfWriter.document;
    PDFWrite_BeginObject(number);
    PDFWrite_Puts(out, "<</Length ");
    PDFWrite_Long(out, long(data.size()));
    PDFWrite_Puts(out, keys.c_str());
    PDFWrite_Puts(out, ">>\nstream\n");
    if (PDFSec_On()) {
        std::string copy = data;
        // The encryption takes the object's number and works in place, so the length written above
        // still holds. The copy keeps the caller's data unchanged.
        PDFSec_EncryptBuffer(number, (unsigned char *)copy.data(), copy.size());
        PS_writebytes(out, copy.data(), copy.size());
    } else {
        PS_writebytes(out, data.data(), data.size());
    }
    PDFWrite_Puts(out, "\nendstream\nendobj\n");
}

PSNameId PDFWrite_OpenBuffer(int32_t *buffer) {
    *buffer = -1;
    if (PSNameId error = kernel::open_filter_by_name("BufferWrite", buffer)) return error;
    KeepOpen(*buffer);
    return 0;
}

// Returns what was written to the buffer, deflated on request. The writing filter must be closed
// before BufferRead can hand back its bytes; if the reader can't be opened, the result is empty.
std::string PDFWrite_CloseBuffer(int32_t buffer, bool compress) {
    if (buffer < 0) return std::string();
    (void)PS_closefile(buffer); // our open slot: can't fail
    std::string bytes;
    int32_t reader = -1;
    if (kernel::open_filter_by_name("BufferRead", &reader)) return bytes;
    char chunk[4096];
    for (size_t n; (n = PS_readbytes(reader, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, n);
    (void)PS_closefile(reader); // our open slot: can't fail
    return compress ? PDFWrite_Deflate(bytes) : bytes;
}

// Runs a hook of the internal dictionary that writes to the document file. A missing or failing
// hook is logged and the export goes on.
void PDFWrite_RunFileHook(const char *name) {
    const PSObject *hook = PSInternalDict ? Dict_Value(PSInternalDict, name) : nullptr;
    if (!hook) {
        std::string text = std::string("missed ") + name;
        LogMessage("PDFWrite ERROR: ", text.c_str());
        return;
    }
    // A copy, so that the hook stays valid should it change its own dictionary entry.
    PSObject procedure = *hook;
    int32_t depth = ps::operand_count();
    if (ps::push_object(PS_makefile(PdfWriter.document))) return;
    int type = PS_type(procedure);
    // A procedure is run by its elements, since executing the array as a single object would just
    // push it. Other objects are executed as one.
    PSNameId error = PS_isexecutable(procedure) && (type == kArrayType || type == kPackedArrayType)
                         ? PS_exec(procedure.value.array, procedure.length, PSExecChain)
                         : PS_exec(&procedure, 1, PSExecChain);
    if (error) {
        LogMessage((std::string(name) + " ERROR: ").c_str(), PS_nametext(error));
        (void)PS_handleerror(error); // reported; the document goes on
    }
    // Operands the hook left are removed, so the next hook starts at the right depth; operands it
    // took from its caller can't be put back and are just reported.
    if (ps::operand_count() > depth) {
        LogMessage((std::string(name) + " WARNING: ").c_str(), "Garbage on stack was removed");
        ps::pop_to(depth);
    } else if (ps::operand_count() < depth) {
        LogMessage((std::string(name) + " ERROR: ").c_str(), "Operand Stack underfull");
    }
}
