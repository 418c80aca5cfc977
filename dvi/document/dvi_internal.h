// What the reader and the page interpreter share inside dvi/.
#pragma once

#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "graphics/graphics.h"

#include <functional>
#include <initializer_list>
#include <string>

// The page reader (byte_reader.h) at a DVI offset of a file or of the engine's buffer; 0 when
// a file can't be sought there.
int DVI_Seek(FILE *file, DVIBUF *buffer, int32_t offset);
// The page reader's next byte, or -1 past the end.
inline int DVI_Next_Byte() {
    return DVI_Next_Byte(TheReader);
}
// n big-endian bytes of the page reader; a byte past the end counts as 255.
inline uint32_t DVI_Get_Unsigned(int n) {
    return DVI_Get_Unsigned(TheReader, n);
}
inline int32_t DVI_Get_Signed(int n) {
    return DVI_Get_Signed(TheReader, n);
}
inline int32_t DVI_Get_Special_Length(int n) {
    return DVI_Get_Special_Length(TheReader, n);
}
inline int DVI_Peek_Byte() {
    return DVI_Peek_Byte(TheReader);
}

// A reader saved around a nested scan; the window of a file is copied with it.
struct DviSavedReader {
    DviReader reader;
    long filePosition;
};
void DVI_Save_Reader(DviSavedReader *saved);
void DVI_Restore_Reader(const DviSavedReader *saved);

// Font definitions of a document.
DviFontDef *DVI_Find_Font(DviDocument *document, int32_t number);
void DVI_Add_Font(DviDocument *document, int32_t number, int32_t scale, const char *name);
// Reads a fnt_def's k (n bytes) and the rest of it; 0 when its name is too long.
int DVI_Read_Font_Def(DviDocument *document, int n, bool truncate);

void DVI_Free_Literal_Headers(DviDocument *document);
// Frees the documents of the cache.
void DVI_Free_Documents();

// --- drawing (dvi_draw.cpp, dvi_specials.cpp) ---
inline constexpr char kPrescannedBackground[] = "\1";

// Fills the colour stacks at the start of the pages of a file up to page from the colour
// specials of the pages before it.
void DVI_Prescan_Color_Stacks(DviDocument *document, int32_t page);

// --- html anchors and source specials (dvi_regions.cpp) ---
// An "html:" special at a user-space point: closes and opens anchors.
void DVI_Html_Special(int32_t offset, const char *text, float x, float y);
// A link of a "pdf:bann" special around what is drawn until DVI_Close_Link: its target ("#name"
// or an address) and its annotation keys (border, colour, highlight).
void DVI_Open_Link(int32_t offset, const char *target, const char *keys, float x, float y);
void DVI_Close_Link(float x, float y);
void DVI_Forget_Anchor();
// The page epilogue closes an open anchor.
void DVI_Close_Anchor_At_End(float x, float y);
// Around a string shown inside an anchor: only its baseline's text slot gathers it. Begin
// answers the active slots to restore.
uint32_t DVI_Anchor_Text_Begin(float baseline);
void DVI_Anchor_Text_End(uint32_t saved);
// "src:" and "om:" specials, and the compact ones beginning ":" or ";".
void DVI_Source_Special(int32_t offset, const char *text, float x, float y);
void DVI_Compact_Source_Special(int32_t offset, const char *text);

// A file document whose file changed is read again (dvi_reload) before it is drawn or
// searched: its new pages become reachable, and no old offset is read in the new file.
void DVI_Reread_Changed(DviDocument *document);

// A TeX dimension at text ("8.5in", "614.295 truept") in points of 1/72 inch, and the place
// after it in *end (text itself when unreadable, with the result 0).
double DVI_Dimension(const char *text, const char **end);

// --- dvipdfmx's "pdf:" specials (dvi_pdf_specials.cpp) ---
// The text after "pdf:" or "x:" at a user-space point; offset is the special's.
void DVI_Pdf_Special(int32_t offset, const char *text, float x, float y);
// A color special's text after "color": push COLOR, pop, or COLOR in place of the top.
void DVI_Color_Stack_Special(const char *text);
// The colour stack's top colour set again, as after the graphics state went back to an older one.
void DVI_Reset_Color();
// The readable file an included file's name stands for: in the document's folder, else for a
// relative name the figure of the TeX trees, as dvips finds one there (mwe's example-image.eps,
// a class's logos); empty when it cannot be read.
std::string DVI_Included_File(DviDocument *document, const char *name);
// A "pdf:outline" special's item: its level (0 at the top), title bytes (FE FF: UTF-16) and
// the name of its destination (empty for another action); false for any other special.
bool DVI_Read_Pdf_Outline(const char *text, int32_t *level, std::string *title,
                          std::string *destination);
// The page epilogue ends the transformations its btrans specials left open.
void DVI_End_Pdf_Transforms();

// --- dvipdfmx's raw PDF content (dvi_pdf_content.cpp) ---
// A code, literal or content special (command) with its content, at a user-space point.
void DVI_Pdf_Content(const char *command, const char *content, float x, float y);
// bcontent and econtent: a block of content whose DVI positions are measured from the point.
void DVI_Pdf_Begin_Content(float x, float y);
void DVI_Pdf_End_Content();
// bxobj of the form name with its box, exobj, and uxobj of a form at a user-space point; a
// form's resources (put @resources) while one is begun, else the page's.
void DVI_Pdf_Begin_Form(const char *name, const float box[4]);
void DVI_Pdf_End_Form();
void DVI_Pdf_Use_Form(const char *name, float x, float y);
// A character or rule of the page at DVI position h, v: true when a form being made takes it,
// to be drawn where the form is used.
bool DVI_Pdf_Form_Mark(DviMark mark);
// btrans, x:gsave (save set: the graphics state saved first), x:scale and x:rotate of matrix m
// (PDF's, about the special's point), and etrans and x:grestore: true when a form being made
// takes them, as its content.
bool DVI_Pdf_Form_Concat(const float m[6], bool save);
bool DVI_Pdf_Form_Restore();
// Draws a character or rule of the page's DVI (dvi_draw.cpp).
void DVI_Draw_Mark(const DviMark &mark);
void DVI_Pdf_Put_Resources(const char *values);
// obj and stream make a named object (name with its @) of a PDF value, put adds to it: the
// document keeps it for the specials after it that refer to it. addition: what put added (a
// dictionary's entries or an array's elements), null for a new object.
void DVI_Pdf_Set_Object(const std::string &name, const std::string &value, const char *addition);
// The value of the named object, made on the page being drawn or before; null when there is
// none.
const std::string *DVI_Pdf_Object(const std::string &name);
// A colour special set the colour: it becomes the content's fill and stroke colour.
void DVI_Pdf_Content_Color();
// The page epilogue closes what its content left open.
void DVI_End_Pdf_Content();

// --- hyperref's pdfmark specials (dvi_pdfmarks.cpp) ---
// A "ps:" special's pdfmark array: its kind (OUT, DEST, ...) and the keys of bookmarks and
// anchors; false for a special that is none.
struct DviPdfmark {
    std::string kind, destination, title; // title: the string's bytes (FE FF: UTF-16)
    int32_t count = 0;
};
bool DVI_Read_Pdfmark(const char *text, DviPdfmark *mark);

// --- searches (dvi_search.cpp, dvi_source.cpp) ---
// Runs scan, after DVI_Reread_Changed, with the document's file open for it; false, after
// "ERROR: Can't open DVI-file: ", when the file can't be opened.
bool DVI_Run_Search(DviDocument *document, const std::function<void()> &scan);

// A compact source special (":" or ";", column, "+" step, ":" line, ":" file) into
// the page view's source position (mode 4, governed by offset); 0 without a file part, 1 with an
// empty one, 2 with a file name (in file).
int DVI_Parse_Compact_Source(const char *text, int32_t offset, std::string *file);

// Paints the page in a background colour; the colour's code runs inside a gsave, so what else
// it sets ends with the fill (xcolor's \nopagecolor clips to nothing: nothing is painted).
// Gives the colour painted.
PackedColor DVI_Fill_Background(const char *colour);
