// The PDF, SVG and PostScript writer. Until it lands this is its stand-in: the text output that
// the font dump writes through, and the list of named destinations that the DVI reader's target
// collection fills. No document is ever written: object numbers are 0, and SVG marks and frames
// write nothing.
#pragma once

#include <cstdint>

// Registers the writer's records with graphics (WriterHook) and fonts (Type1WriterHook); a
// host calls it at start.
void Writer_Register();

// While on (the default), every line feed that PDFWrite_Puts writes is preceded by a carriage
// return.
extern bool PDFWriteCRLF;

void PDFWrite_Puts(int32_t slot, const char *text);
void PDFWrite_Long(int32_t slot, long value);
void PDFWrite_Int(int32_t slot, int value);
// "0" below 0.0001 in magnitude, else "%.5g", falling back to "%g" and "%f" when the text
// holds an exponent.
void PDFWrite_Real(int32_t slot, float value);

// The named destinations: AddDestination finds or adds one by name; the others read and clear
// the list.
void PDFWrite_AddDestination(const char *name, int32_t page, float v);
int32_t PDFWrite_DestinationCount();
bool PDFWrite_GetDestination(int32_t index, const char **name, int32_t *page, float *v);
void PDFWrite_ClearDestinations();
