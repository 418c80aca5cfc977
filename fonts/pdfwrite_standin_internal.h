// Stand-in for the text output of the PDF, SVG and PostScript writer, which the font dump
// writes through; it goes when the writer lands.
#pragma once

#include <cstdint>

// While on, every line feed that PDFWrite_Puts writes is preceded by a carriage return.
extern bool PDFWriteCRLF;

void PDFWrite_Puts(int32_t slot, const char *text);
void PDFWrite_Long(int32_t slot, long value);
void PDFWrite_Int(int32_t slot, int value);
// "0" below 0.0001 in magnitude, else "%.5g", falling back to "%g" and "%f" when the text
// holds an exponent.
void PDFWrite_Real(int32_t slot, float value);
