// What the Win32 driver's files share: its context, its world-transform parameters, the
// image slots and the text slots.
#pragma once

#include "graphics/images.h"
#include "graphics/text.h"
#include "platform/gdi/gdi.h"

#include <string>

gdi::DC *Win32_Context();
// "Graph_NT": 0 untried, 1 world transforms work, -1 refused.
int &Win32_GraphNT();
int Win32_GraphWarn();
int Win32_TextOutMode();

// Printing (device_gdi_print.cpp): the page range of the print dialog and the set-up switch,
// which are driver parameters; the slots around a printer document, and its context while a
// job runs (null otherwise).
struct Win32PrintParams {
    int fromPage = 0, toPage = 0;
    int printSetup = 0; // setting it to any value opens the printer set-up
};
extern Win32PrintParams Win32Print;
void Win32_PrintSetup();
int Win32_StartDoc(const char *output, int pages);
int Win32_EndDoc();
gdi::DC *Win32_PrintContext();
int Win32_AttachDC(void *context);

int Win32_Image_Begin(ImageDesc *image, int mode, PSFileSlot **passThrough, unsigned char *palette);
int Win32_Image_Data(ImageDesc *image, const unsigned char *row, int bytes);
int Win32_Image_End(ImageDesc *image, unsigned char *paletteBlock, int components, int, int);

// Text output: the SelectFont and TextOut slots, and the pending run, which the other slots
// write out (flush) or, at the start of a page, drop.
int Win32_SelectFont();
int Win32_TextOut(float x, float y, const char *chars, int length, float, float);
void Win32_FlushText();
void Win32_DropText();

inline constexpr int kTextRunLength = 256;

// The characters of successive TextOut calls on one baseline, written by one ExtTextOut.
// Positions are logical units; x in the baseline frame of the font.
struct TextRun {
    int count = 0;
    int wide = 0; // 1: units, 0: bytes
    int32_t origin_x = 0, origin_y = 0;
    int32_t baseline_y = 0;
    float start_x = 0, end_x = 0;
    uint8_t bytes[kTextRunLength];
    char16_t units[kTextRunLength];
    // One entry past the last character: gap[count] and delta[count] are read and written too.
    float advance[kTextRunLength + 1]; // to the next character: its width and the gap after it
    float gap[kTextRunLength + 1];     // before the character
    int32_t delta[kTextRunLength + 1];
    int32_t stop_index[kTextRunLength + 1];
    GlyphMarks marks = {}; // what the stop indexes are marks of
};

// The ExtTextOut advances of a run by "TextOutMode": 1 accurate (rounded running sums), 2 the
// GDI widths given (one a character) with the difference to the line length put into the
// word spaces, any other mode each advance rounded.
void TextRun_Deltas(TextRun &run, int mode, const int32_t *gdi_widths);
