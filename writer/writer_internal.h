// The writer's state record and the routines its files share.
#pragma once

#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "platform/gdi/gdi.h"
#include "writer/writer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

enum WriterMode { kModePDF = 1, kModeSVG = 2, kModePS = 3 };

// Reserved object numbers.
inline constexpr int32_t kInfoObject = 1, kProcSetObject = 2, kCatalogObject = 3, kPagesObject = 4,
                         kFirstFreeObject = 5;

// The line parameters and colours last written on the page.
struct PdfGraphicsCache {
    float lineWidth = 1, miterLimit = 10;
    int16_t lineCap = 0, lineJoin = 0, dashCount = 0;
    float dashOffset = 0;
    float dash[kMaxDash] = {};
    PackedColor fill = 0, stroke = 0;
    float fillAlpha = 1, strokeAlpha = 1; // of the ExtGState last set
};

// An ExtGState of constant opacities (ca and CA), written once for the document; GSn on pages.
struct PdfAlphaRecord {
    float fill = 1, stroke = 1;
    int32_t object = 0;
    bool used = false; // on the current page
};

struct PdfEncodingRecord {
    int32_t object = 0;
    int32_t cmap = 0; // object number of its ToUnicode CMap, 0 while none
    PSNameId names[256] = {};
};

struct PdfFontRecord {
    int32_t object = 0;
    int32_t resource = 0; // the n of the resource name Fn
    bool used = false;    // on the current page
    bool processed = false;
    PdfEncodingRecord *encoding = nullptr;
    bool hasWidths = false;
    bool bitmap = false; // a font of PK glyphs, written as a Type 3 font
    int32_t widths[256] = {};
    float readerWidths[256] = {}; // with hasWidths: the widths a reader takes, in ems
    uint8_t usedCodes[256] = {};
    float unitsPerEm = 1000;
    // SVG: the family (a system font's face name, else the font name), weight and style.
    std::string family;
    int32_t weight = 400;
    bool italic = false;
    std::string name;     // Font_GetName
    std::string fontName; // FontName, by which PDF.LoadFont finds the font
    // The font dictionary when it was made outside every save level (so no restore can free
    // it), a copy of it when it was made inside one (program); else (or when no copy could be
    // made) the font is looked up again by name.
    PSDict *dict = nullptr;
    // A font made inside a save level (an included figure's, which the figure's restore frees)
    // is told from the fonts of its name by the fingerprint of its program, and numbered among
    // such programs (its glyph ids and subset tag). 0 for other fonts.
    uint64_t program = 0;
    int32_t keptNumber = 0;
};

struct Type1FontContext;

struct PdfLink {
    float x0, y0, x1, y1; // PDF units
    std::string extra, target;
};

struct PdfDestination {
    std::string name;
    int32_t page = -1; // index, -1 until known
    float v = 0;       // PDF units, the top of the view
};

// An image XObject of the page: Im<number> is object.
struct PdfImageRecord {
    int32_t object = 0, number = 0;
};

// A run of paths a page drew: the times pages drew it after the first, its form XObject
// Im<number> once they draw it often (object 0 until then); refused when a form can't stand
// for it or would not pay.
struct PdfSharedDrawing {
    int32_t object = 0, number = 0, sightings = 0;
    bool refused = false;
};

// A picture file of the document written once (a page of a PDF file as a form, a PNG file as
// an image): its object, its number among the images (the resource name Im<number>) and its
// box (the form's in its own units; the image's 0 0 width height in pixels); object 0 when it
// could not be written.
struct PdfPictureRecord {
    int32_t object = 0, number = 0;
    float box[4] = {};
    bool image = false;
};

// A palette of indexed images (3 bytes a colour, 4 for CMYK), written once as a stream.
struct PdfStreamObject {
    int32_t object = 0;
    std::string bytes;
};

// The image between Image_Begin and Image_End.
struct PdfImageState {
    bool active = false; // Image_Begin took it
    bool inlined = false;
    int taken = 0;            // the mode taken: rows, DCT or fax data
    int32_t object = 0;       // an XObject's number
    int32_t number = 0;       // its n of Imn
    size_t rowBytes = 0;      // rows: the bytes of one
    int32_t height = 0;       // rows expected
    int32_t rows = 0;         // rows written
    std::string keys;         // an XObject's entries
    std::string data;         // an XObject's samples or compressed data
    int32_t passThrough = -1; // the slot the engine copies compressed data into
};

// A function as written: the values that make two functions the same.
struct PdfFunction {
    int32_t type = 0, inputs = 0, outputs = 0;
    std::vector<float> domain, range;
    int32_t order = 1, bitsPerSample = 0; // type 0
    std::vector<int32_t> size;
    std::vector<float> encode, decode; // types 0 (encode, decode) and 3 (encode)
    std::string samples;
    float n = 1; // type 2
    std::vector<float> c0, c1;
    std::vector<int32_t> functions; // type 3: object numbers (PostScript: Func numbers)
    std::vector<float> bounds;
    bool operator==(const PdfFunction &) const = default;
};
struct PdfFunctionRecord {
    int32_t object = 0;
    PdfFunction function;
};

// A shading as written; mesh data given as an array are packed into data.
struct PdfShading {
    int32_t type = 0, components = 0;
    std::vector<int32_t> functions;
    bool hasBBox = false;
    std::array<float, 4> bbox = {};
    std::array<float, 4> domain = {};
    std::array<float, 6> matrix = {};
    std::array<float, 6> coords = {};
    std::array<bool, 2> extend = {};
    int32_t verticesPerRow = 0;
    int32_t bitsPerCoordinate = 0, bitsPerComponent = 0, bitsPerFlag = 0;
    std::vector<float> decode;
    std::string data;
    bool operator==(const PdfShading &) const = default;
};
struct PdfShadingRecord {
    int32_t resource = 0; // the n of Shn
    int32_t object = 0;
    bool used = false; // on the current page
    PdfShading shading;
};
// One frame of an SVG animation; record 0 holds the id counter and the current duration.
struct SvgFrame {
    int32_t id = 0;
    float duration = 0;
};
inline constexpr int kSvgMaxFrames = 128;

// What an SVG page keeps while it is written.
struct SvgPageState {
    int32_t clipNumber = 0;  // clip paths of the page so far, ids Clip1, Clip2, ...
    int32_t openClips = 0;   // clip groups open in the body
    std::string pendingLink; // the opening tag of the link of what is drawn next
    bool linkWritten = false;
    SvgFrame frames[kSvgMaxFrames];
    int32_t frameCount = 0; // 0: no frame sequence runs
    int64_t frameStart = 0; // body length where the current frame began
    int32_t repeatCount = 0;
    int32_t specialGroups = 0; // g elements opened by specials and marks
    // The root element and "<defs>" are written by the first definition or the end of the
    // page, so that a page size set at the page's start is the one of its view box.
    bool rootWritten = false;
    // Image masks drawn as paths in the definitions, by their bits: the number of the id
    // "BitsN" that their use elements name.
    std::unordered_map<std::string, int32_t> maskPaths;
};

struct PdfWriterState {
    WriterMode mode = kModePDF;
    std::string path;
    int32_t nextObject = 0; // 0: no document open
    int32_t currentObject = 0;
    bool failed = false; // a write error happened

    int32_t document = -1;  // the document file's slot
    int32_t pagesFile = -1; // PostScript: the pages collected before they are appended
    int32_t stream = -1;    // the current output: the document or the page content
    int32_t pageBuffer = -1;

    int32_t firstPage = 0, lastPage = 0;
    int32_t previousPage = -1, currentPage = -1;
    std::vector<int32_t> pageObjects; // by page index
    std::vector<int32_t> kids;        // page objects in the order the pages were written
    int32_t pageCount = 0;

    std::vector<int64_t> offsets; // by object number; 0: not written

    std::vector<PathElement> clip; // the clip path last written
    PdfGraphicsCache cache, savedCache;

    // text state
    bool textOpen = false, runOpen = false;
    Matrix textMatrix = {1, 0, 0, 1, 0, 0};
    float tdX = 0, tdY = 0, expectedX = 0, runY = 0;
    std::string runText;           // characters of the open run not yet written (strings without a
                                   // kerning number between them become one)
    PdfFontRecord *font = nullptr; // the current font record
    PdfFontRecord *tfFont = nullptr; // the font and size of the text object's last Tf
    float tfSize = 0;
    float sizeOfText = 0; // the last size written by Tf, and its text: sizes repeat
    std::string sizeText = "0";
    struct {
        bool known = false;
        float rgb[3] = {};
        PackedColor packed = 0;
    } lastColor; // the last colour packed: text runs mostly keep theirs

    std::vector<std::unique_ptr<PdfFontRecord>> fonts; // in order of registration
    std::vector<std::unique_ptr<PdfEncodingRecord>> encodings;
    // The record each font identifier (by its serial) registered last, tried first, and the
    // elements of the Encoding array it was registered with. While the kernel's store count,
    // the font dictionary and the bytes of a FullName string the name came from stay, it is
    // the record without a look at the font.
    struct FontOfId {
        PdfFontRecord *record = nullptr;
        std::array<PSObject, 256> elements;
        uint64_t stores = 0;
        const PSDict *dict = nullptr;
        PSObject nameSource = {}; // a string or null
        std::string nameBytes;
    };
    std::unordered_map<int32_t, FontOfId> fontsById;
    int32_t keptFonts = 0;      // the programs of fonts made inside a save level
    int64_t keptBytes = 0;      // of global VM their copies took
    std::vector<PdfLink> links; // of the page, newest last
    std::vector<int32_t> annotations;
    std::vector<PdfDestination> destinations;
    int32_t nextFont = 0;

    PdfImageState image;
    std::vector<PdfImageRecord> pageImages;
    std::vector<PdfStreamObject> palettes;
    // The resource dictionaries of the pages, written once each (pages share them).
    std::unordered_map<std::string, int32_t> resources;
    int32_t nextImage = 0; // images are Im1, Im2, ... in document order
    // The picture files placed by the document, by path, NUL and page number.
    std::unordered_map<std::string, PdfPictureRecord> pictures;
    // The ranges of the page's contents that paths wrote, in order, and the runs of them that
    // pages drew, by their bytes (drawingBytes in all).
    std::vector<std::pair<int64_t, int64_t>> pageDrawings;
    std::unordered_map<std::string, PdfSharedDrawing> drawings;
    size_t drawingBytes = 0;

    std::vector<PdfFunctionRecord> functions;
    std::vector<PdfShadingRecord> shadings;
    std::vector<PdfAlphaRecord> alphas; // GS1, GS2, ... in document order
    // The Info and Catalog entries the document gave (WriterHooks' documentEntries).
    std::string infoEntries, catalogEntries;
    int32_t nextShading = 0; // shading resources and SVG gradients share the numbers
    // SVG: the page state and the glyph names' text (PDF.LoadToUnicodeMap's name map as
    // UTF-16 units); the side files are numbered as images, the gradients as shadings.
    SvgPageState svg;
    std::string pageFile;                                   // the page file open in document
    std::unordered_map<uint32_t, std::u16string> glyphText; // by PSNameId
    // The files written so far, each under a temporary name until the document is complete:
    // pairs of the file's own name and its temporary one.
    std::vector<std::pair<std::string, std::string>> staged;
    bool specialRefused = false; // an svg: special was left out
};
extern PdfWriterState PdfWriter;

// Parameters of the device.
struct PdfWriterParams {
    int allFlags = 0;
    int compression = 9;
    int embedFonts = 1;
    int compressFonts = 0;
    int recomputeCS = 0;
    int mirror = 1;
    int negative = 1;
    int cmaps = 0;
    int cmyk = 1;
    int embedStdFonts = 0;
    int svgFonts = 0;      // SVG text as <text> in SVG fonts instead of glyph paths
    int objectStreams = 0; // PDF 1.5: objects in object streams, a cross-reference stream
};
extern PdfWriterParams PdfParams;

// The value of a key in a dictionary, or null.
const PSObject *Dict_Value(const PSDict *dict, const char *key);

// --- output primitives (output.cpp) ---
void PDFWrite_RealBlank(int32_t slot, float value);
// A position or length on the page in points as PDFWrite_Real writes it, but to a thousandth
// of a point at most, in text; its length. PDFWrite_CoordinateBlank writes it and a blank.
size_t PDFWrite_CoordinateChars(float value, char (&text)[64]);
void PDFWrite_CoordinateBlank(int32_t slot, float value);
std::string PDFWrite_RealText(float value); // what PDFWrite_Real writes
// The value rounded to 0 to 8 decimal places, as std::to_chars's fixed format prints it less
// its trailing zeros (and point), "-0" as "0", into text (40 bytes); its length, or 0 when
// the value is too large.
size_t PDFWrite_FixedChars(float value, int decimals, char *text);
// The value in thousandths as PDF text in text (room for 64 characters), as text positions
// are written: no trailing zeros, no "-0"; its length.
size_t PDFWrite_ThousandthsChars(float value, char *text);
void PDFWrite_HexByte(int32_t slot, int byte);
void PDFWrite_Name(int32_t slot, const char *name);
// A literal string with octal escapes; encrypted with the current object's key when
// security is on and encrypt is set.
void PDFWrite_String(int32_t slot, const unsigned char *bytes, int32_t length,
                     bool encrypt = false);
// Marks the codes used and adds them to the run's pending string, which the next kerning
// number or the end of the run writes.
void PDFWrite_TextChars(const unsigned char *bytes, int32_t length);
void PDFWrite_FlushRunText();
void PDFWrite_TextString(int32_t slot, const unsigned char *bytes, int32_t length);
void PDFWrite_EndText();
void PDFWrite_CloseRun();
// The current colour as packed RGB.
PackedColor PDFWrite_CurrentColor();
// An outline title for the HTML index: escaped; UTF-16 with a byte-order mark as references.
void SVGWrite_TitleText(int32_t slot, const unsigned char *bytes, int32_t length);
// UTF-16 units as XML text: & < > " escaped, a surrogate pair as one reference, a lone
// surrogate as U+FFFD, units below 32 moved to U+E000 and up.
std::string SVGWrite_UnitsText(const std::u16string &units);
// 2 fill, 1 stroke: the current colour and, in a PDF, the constant opacities of the graphics
// state, where they differ from those last written.
void PDFWrite_ColorOps(int flags);
// The page's /ExtGState entry of the opacities it used (none when it used none).
void PDFWrite_AlphaResources(int32_t slot);
// Writes a PostScript object in PDF syntax (strings encrypted with the current object's key).
void PDFWrite_Object(const PSObject *object, int32_t slot);
// The line end position of the last "\n" written by PDFWrite_Puts.
int64_t PDFWrite_LastLineEnd();
// The bytes as a zlib stream at level 1 to 9, by default the level of PDF_Compression (empty
// when that fails).
std::string PDFWrite_Deflate(const std::string &bytes, int level = 0);
// "[", the numbers separated by one blank, "]".
std::string PDFWrite_NumberArray(const std::vector<float> &numbers);

// --- document (document.cpp) ---
int32_t PDFWrite_NewObject();
void PDFWrite_BeginObject(int32_t number);
// Writes a stream object of bytes: "<</Length n" keys ">>\nstream\n" data "\nendstream".
void PDFWrite_StreamObject(int32_t number, const std::string &data, const std::string &keys);
// The keys of a stream that PDFWrite_Deflate compressed.
constexpr char kFlateKeys[] = "/Filter/FlateDecode";
// Opens a memory buffer as a slot: 0 or the error.
PSNameId PDFWrite_OpenBuffer(int32_t *buffer);
// Runs one of the start-up file's hooks (PDF.FinishDoc, PDF.LoadFont, ...), from its read-only
// dictionary, never by a name a document can define: 0, or the error after handleerror ran.
PSNameId PDFWrite_RunHook(const char *name);
// Closes it and takes its bytes, compressed by PDFWrite_Deflate when compress.
std::string PDFWrite_CloseBuffer(int32_t buffer, bool compress);
// Runs a hook with the document file pushed; the name is looked up in internaldict.
void PDFWrite_RunFileHook(const char *name);
bool PDFWrite_DocumentOpen();
// Whether a value is numbers, strings, booleans, literal names and arrays and dictionaries of
// them (nested at most 4 deep), with numberProcedures also procedures of numbers alone (a
// font's FontBBox): nothing that refers to an object or runs as PostScript.
bool PDFWrite_InertValue(const PSObject &value, bool numberProcedures, int depth = 0);

// Rewrites the finished PDF at path as PDF 1.5: every object but the streams in compressed
// object streams, the cross-reference table (at table) a compressed cross-reference stream.
// A file whose objects are not as the writer wrote them is kept as it is; false when the file
// could not be read or written.
bool PDFWrite_PackObjects(const std::string &path, int64_t table);

// The files of a document are written under temporary names beside their own and take their
// names only when the whole document was written, so that a failed export leaves the files it
// would have replaced as they were and nothing beside them.
// The temporary name to write path under, made now (empty); empty when it can't be made.
std::string PDFWrite_StageFile(const std::string &path);
// The name a file of the document is being written under: its temporary one, else path.
std::string PDFWrite_StagedName(const std::string &path);
// Removes the file written for path and forgets it.
void PDFWrite_DropStaged(const std::string &path);
// Gives every staged file its own name (false when one could not take it), or removes them all.
bool PDFWrite_CommitFiles();
void PDFWrite_DiscardFiles();
float PDFWrite_PageWidth();
float PDFWrite_PageHeight();

// --- paths and clips (paths.cpp) ---
int PDFWrite_Path(const PathElement *path, int count, int op, int rule);
void PDFWrite_UpdateClip();
// Opens a clip group (SVG) or writes "q", and saves the graphics cache; the end closes every
// open group or writes "Q" and restores it.
void PDFWrite_BeginClip();
void PDFWrite_EndClip();
// Ends the clip when one is written and forgets it.
void PDFWrite_CloseClip();
// Whether a stroke needs an elliptical pen: its normalised matrix (with y flipped for SVG) and
// the inverse.
bool PDFWrite_Pen(const PathElement *path, int count, bool svg, Matrix *pen, Matrix *inverse);

// --- SVG documents (svg_document.cpp) ---
bool SVGWrite_IsSvgPath(const char *path);
// The mode's part of the document and page lifecycle: the first page file, a page file's
// root element and definitions, what is closed at the end of a page, the page's
// definitions and body, and the HTML index (or the removal of a file without pages).
int SVGWrite_StartDoc();
int SVGWrite_BeginPage(int page);
void SVGWrite_ClosePage();
int SVGWrite_EndPage(const std::string &body);
void SVGWrite_EndDoc();
// The file of a page: the output path without its file name's extension, then ".svg" for
// the first exported page and "_p%d.svg" for the others, "z" added when compressed; only
// the file name when asked. Valid until the next call.
const char *SVGWrite_PageFileName(int32_t page, bool nameOnly);
// The page file for the page's definitions, its root element written first.
int32_t SVGWrite_Defs();
// The PNG side file of image number n.
std::string SVGWrite_SideFileName(int32_t number);
// Text for an attribute value or character data: & < > " escaped, control characters as
// U+FFFD, bytes that are no UTF-8 read as Latin-1.
std::string SVGWrite_EscapedText(const std::string &text);
// Links: the pending link of a target, its end, and the writing of a pending link by the next
// drawing.
void SVGWrite_BeginLink(const char *target);
void SVGWrite_EndLink();
void SVGWrite_OpenPendingLink();
// The link of the HTML index to a named destination (an href with target "Pellin-main"), or
// "" when it has none.
std::string SVGWrite_IndexLink(const char *name);

// --- SVG paths (svg_paths.cpp) ---
int SVGWrite_Path(const PathElement *path, int count, int op, int rule);
void SVGWrite_BeginClip();
void SVGWrite_EndClip();
// The clip parts as clip paths, each after the first in a nested clip group.
void SVGWrite_ClipPath(const PathElement *path, int count);
void SVGWrite_Color(int32_t slot);
void SVGWrite_Matrix(int32_t slot, const Matrix &m);
// A path as a d attribute in its own coordinates (glyph outlines).
void SVGWrite_GlyphPath(const PathElement *path, int count, int32_t slot);
// A path as path data in SVG units with "x,y " points (marks and specials).
void SVGWrite_PathData(const PathElement *path, int count, int32_t slot);
void SVGWrite_CurrentPoint(float *x, float *y);

// --- SVG text (svg_text.cpp) ---
// Reads the glyph names' text from PDF.LoadToUnicodeMap.
void SVGWrite_LoadGlyphText();
// The XML text of a glyph of a font.
std::string SVGWrite_GlyphText(PSNameId glyph, const PdfFontRecord *font);
int SVGWrite_FontSwitch();
int SVGWrite_TextOut(const unsigned char *chars, int length);
// The glyphs of a Type 1 font marked in the context (the page's) as an SVG font in the page's
// definitions, their outlines in glyph units; 0.
int SVGWrite_DumpFont(const Type1FontContext &c, const PdfFontRecord &font);

// --- SVG images (svg_images.cpp) ---
// The image slots in SVG mode: the bitmap of the decoded rows (colour rows as blue, green,
// red), then its PNG side file and the image element; without a bitmap neither is written.
int SVGWrite_ImageBegin(ImageDesc *image);
int SVGWrite_ImageData(const ImageDesc *image, const unsigned char *row, int length);
int SVGWrite_ImageEnd(const ImageDesc *image, unsigned char *block);
// The image element of side file number, width x height pixels placed by m (pixels to SVG
// units), sharp cells unless interpolated.
void SVGWrite_PlaceImage(int32_t number, const Matrix &m, int32_t width, int32_t height,
                         bool interpolate);
// A copy of a PNG file as a side file (an identical earlier one reused): its number, or 0
// after a message.
int32_t SVGWrite_PictureFile(const char *path);

// --- PNG files (png_writer.cpp) ---
enum PngResult {
    kPngWritten = 0,
    kPngBadHeader = 1, // not a plain uncompressed single-plane bitmap, or no rows
    kPngBadDepth = 2,  // not 1, 4, 8 or 24 bits a pixel
    kPngNoFile = 3,
    kPngNoMemory = 4, // for the row table
    kPngNoStruct = 5, // libpng's write or info structure
    kPngFailed = 6,   // libpng reported an error while writing
};
// A bitmap (rows of 32-bit multiples, bottom-up for a positive height) as a PNG of its own
// format, or as 8-bit RGBA whose palette indices (1, 4, 8 bits) or colours (24 bits, red in
// the lowest byte) from low to high are transparent. The colour table is read for 1, 4 and 8
// bits a pixel.
int PNG_WriteDIB(const gdi::BitmapInfo *bitmap, const unsigned char *samples, const char *path);
int PNG_WriteDIBMasked(const gdi::BitmapInfo *bitmap, const unsigned char *samples, uint32_t low,
                       uint32_t high, const char *path);

// --- SVG gradients (svg_gradients.cpp) ---
struct SvgRgb {
    float c[3];
};
// The Shading slot in SVG mode: 1 for an axial shading or a radial one of nested circles,
// written as a gradient; 0 leaves any other to the engine.
int SVGWrite_Shading(const PSShading *shading);
// The gradient definitions; the id n of "Sh" n.
int32_t SVGWrite_LinearGradient(const PSShading &s, const SvgRgb &start, const SvgRgb &end);
int32_t SVGWrite_RadialGradient(const PSShading &s, float cx, float cy, float fx, float fy,
                                float radius, float innerRadius, bool reversed, const SvgRgb &inner,
                                const SvgRgb &outer, bool innerExtended);
// The stops after a's between a and c (fractions of the gradient, colours at both), halving
// while the shading's colour at the middle leaves the straight line by more than the
// smoothness; offsets from inner to 1. The count of stops written.
int32_t SVGWrite_GradientStops(const PSShading &s, float a, const SvgRgb &atA, float c,
                               const SvgRgb &atC, int depth, bool reversed, float inner);

// --- SVG frames, marks and specials (svg_frames.cpp) ---
void SVGWrite_StartFrames();
void SVGWrite_FrameParams(PSNameId key, const PSObject *value);
void SVGWrite_NextFrame();
void SVGWrite_EndFrames();
// An element with attributes from key-value items; mode 1 opens it, -1 closes it, 0 writes it
// empty. 0, or the error of a currentpoint procedure.
PSNameId SVGWrite_Mark(PSNameId name, const PSObject *items, int32_t count, int mode,
                       const PSExecNode *node);
// The text of an svg: special with $p, $x, $y, $-x and $-y replaced.
void SVGWrite_Special(const char *text);
// An svg: special of the DVI document: copied with SVGWrite_Special when SVGWriteRawSpecials
// is set, else left out (with one warning a document).
void SVGWrite_DocumentSpecial(const char *text);

// --- images (images.cpp) ---
int PDFWrite_Image_Begin(ImageDesc *image, int mode, PSFileSlot **passThrough,
                         unsigned char *palette);
int PDFWrite_Image_Data(ImageDesc *image, const unsigned char *row, int bytes);
int PDFWrite_Image_End(ImageDesc *image, unsigned char *paletteBlock, int components, int, int);
// The object number of a palette of count entries (blue, green, red, unused), written when new.
int32_t PDFWrite_RegisterPalette(int32_t count, const unsigned char *entries, bool cmyk);
// The page's /XObject resources.
void PDFWrite_ImageResources(int32_t slot);
// Marks an image or form object as used by the page (its /XObject resource Im<number>).
void PDFWrite_UseImage(int32_t object, int32_t number);

// --- drawings that pages repeat (shared_drawings.cpp) ---
// Notes that paths wrote the page's contents from start to end.
void PDFWrite_MarkDrawing(int64_t start, int64_t end);
// The page's contents with each run of paths an earlier page drew in the same bytes replaced
// by its form XObject, which becomes one of the page's images.
std::string PDFWrite_ShareDrawings(const std::string &body);

// --- pictures (pictures.cpp, pdf_forms.cpp, png_pictures.cpp) ---
// Page page (from 1) of a PDF file, or a PNG file, as a picture of the document: its number
// among the images and its box; 0 after a message when it can't be had.
int32_t PDFWrite_Picture(const char *path, int32_t page, float box[4]);
// Draws picture number in the current user space in its own units (an image's pixel a unit).
void PDFWrite_PlacePicture(int32_t number);
// Write the form of page index of the PDF file open in the reader, or the image and soft mask
// of a PNG file, into the record: null, or what went wrong.
const char *PDFWrite_PdfForm(int32_t index, PdfPictureRecord *form);
const char *PDFWrite_PngImage(const char *path, PdfPictureRecord *image);
// A matrix of user space to the page's PDF space (points, y up): CTM, 0.072, page height.
Matrix PDFWrite_PageMatrix(const Matrix &ctm);

// --- functions and shadings (shadings.cpp) ---
int PDFWrite_Shading(const PSShading *shading);
// The object number of the function (PostScript: n of its definition /Func<n>), written when
// new; 0 for a function the writer refuses (a stitching function of too many parts).
int32_t PDFWrite_RegisterFunction(const PSFunction &function);
// The record of the shading, written when new; null when refused.
PdfShadingRecord *PDFWrite_RegisterShading(const PSShading &shading);
// The page's /Shading resources; the marks of use are cleared.
void PDFWrite_ShadingResources(int32_t slot);

// --- text and fonts (text.cpp) ---
// Finds or makes the record of a font and encoding; it becomes the current font.
PdfFontRecord *PDFWrite_RegisterFont(FontID *id);
// The Unicode maps of PDF.LoadToUnicodeMap: the name map and the names that need none.
struct UnicodeMaps {
    PSDict *map = nullptr, *known = nullptr;
};
bool PDFWrite_LoadUnicodeMaps(UnicodeMaps *maps);
// The value of a "uniXXXX" name (upper-case digits), else 0.
uint32_t PDFWrite_UniValue(const char *name);
int PDFWrite_SelectFont();
int PDFWrite_TextOut(float x, float y, const char *chars, int length, float ax, float ay);
// At the end of the document: the encodings (with the codes shown), then the fonts.
void PDFWrite_WriteEncodings();
void PDFWrite_WriteFonts();
void PDFWrite_ToUnicodeCMaps();
// A font object's /Encoding and /ToUnicode entries of its encoding (none for null).
void PDFWrite_EncodingKeys(int32_t out, const PdfEncodingRecord *encoding);
// The font dictionary of the font being embedded (PDFWrite.FontDict), or null.
PSDict *PDFWrite_EmbeddingDict();

// --- fonts made inside a save level (kept_fonts.cpp) ---
// The fingerprint of the program of a font dictionary (never 0; 1 when the font is too large
// to take).
uint64_t PDFWrite_FontProgram(const PSDict *dict);
// A copy of the font dictionary in global VM, or null (logged with the font's name) when it
// passes the font's or the document's share of VM.
PSDict *PDFWrite_KeepFont(const PSDict *dict, const char *name);

// --- font embedding (font_embed.cpp) ---
struct PdfDescriptor {
    float bbox[4] = {-1000, -1000, 1000, 1000};
    int32_t capHeight = 562, xHeight = 426, ascent = 629, descent = -157, stemV = 81, stemH = 29;
    const char *fileKey = "FontFile";
};
int32_t PDFWrite_LoadFont(PdfFontRecord *font, const std::vector<const uint8_t *> &used,
                          const std::vector<PdfEncodingRecord *> &encodings,
                          PdfDescriptor *descriptor);
// The name a font is stored under (font_names.cpp): the program's private INI file's mapping,
// with the subset tag of the font being embedded in front.
const char *PDFWrite_MapFontName(const char *name);
// The next name asked for is mapped with the subset tag then, even when it was the last one
// (a font of the name the font before had).
void PDFWrite_NewFontName();
// The mapping through the "PDF Font Name Mapping" section of an INI file, switched on or off
// by the section's presence at its first use; the last name asked for gives its last result
// again, tag and all.
struct FontNameMapping {
    std::string ini;
    int state = 0; // 0 not looked at yet, 1 on, -1 off
    bool cached = false;
    std::string name, result;
};
// The name with the tag's six letters (the lowest base-26 digit first) and "+" in front when
// the tag is not 0; valid until the next call.
const char *FontNameMapping_Map(FontNameMapping *mapping, const char *name, uint32_t tag);
extern uint32_t PdfSubsetTag;

// --- bitmap fonts (bitmap_fonts.cpp) ---
// Writes a font of PK glyphs (the PKPath, Glyphs and FontMatrix of its dictionary, null when it
// can't be had) as a Type 3 font of the codes its record showed: in PDF the font object and
// its glyph procedures, in PostScript a font definition.
void PDFWrite_BitmapFont(const PSDict *dict, const PdfFontRecord &record);

// --- security (security.cpp) ---
void MD5_Buffer(const unsigned char *bytes, size_t length, unsigned char out[16]);
// The bytes XOR the RC4 keystream of the key, in place.
void RC4_Crypt(const unsigned char *key, size_t keyLength, unsigned char *bytes, size_t n);
// O, U and the file key of the standard security handler, revision 2.
void PDFSec_ComputeEntries(const std::string &ownerPassword, const std::string &userPassword,
                           int32_t permissions, const unsigned char id[16], unsigned char o[32],
                           unsigned char u[32], unsigned char key[5]);
bool PDFSec_On();
void PDFSec_Reset();
void PDFSec_SetPasswords(const unsigned char *owner, int32_t ownerLength, const unsigned char *user,
                         int32_t userLength, int32_t permissions);
void PDFSec_DeriveKeys();
// Encrypts bytes in place with the key of an object (nothing when security is off).
void PDFSec_EncryptBuffer(int32_t object, unsigned char *bytes, size_t length);
std::string PDFSec_EncryptDictionary();
std::string PDFSec_FileID();

// --- outline and destinations (outline.cpp) ---
bool Outline_Empty();
int32_t PDFWrite_Outlines(int32_t root);
void PDFWrite_AddLink(float x0, float y0, float x1, float y1, const char *target,
                      const char *extra);
int32_t Resolve_Destination(const char *name);
// The outline as nested lists of links to the page files.
void SVGWrite_OutlineIndex(int32_t slot);
