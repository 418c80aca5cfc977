// The page converter: a PDF page as PostScript (the body of Torvane's EPS). Resources become
// PostScript dictionaries, fonts PostScript fonts, content streams one operator a line, and images
// and forms are embedded where they are used; the procedure set "PDF" gives the operators their
// meaning when the EPS is drawn.
#pragma once

#include "kernel/pdf_reader.h"

#include <cstdint>
#include <string>
#include <vector>

// Limits of the converter.
inline constexpr int kPdfMaxWriteDepth = 32;       // levels of nested values written
inline constexpr int32_t kPdfInlineStream = 65536; // smaller streams are written as strings
inline constexpr int kPdfHexBytesPerLine = 36;

// Writes the page; empty, or what kept it from being converted (a page that can't be read, a
// content stream that can't be read to its end). Operators that are not PDF's are left out
// with their operands, named in one warning.
std::string Pdf_WritePage(int32_t index);
void Pdf_WriteResources(const PSObject &resources);
void Pdf_WriteFonts(const PSObject &fonts);
void Pdf_WriteEncoding(const PSObject &font);
// context: the name of the key under which the value is written, or 0.
void Pdf_WriteObject(const PSObject &value, PSNameId context);
int Pdf_ConvertContents(const PSObject &contents, const PSObject &xobjects);
int Pdf_ConvertContent(const PSObject &stream, const PSObject &xobjects);
// PDF content given as text (a raw content special of a DVI page) as PostScript: its operators
// with their operands as a content stream's are written, what is not PDF's left out and named
// in a warning. The operands and the current point go on from the text before, as from one
// content stream of a page to the next, unless anew is set. read: false when the text can't
// be read to its end (what was read is converted).
std::string Pdf_ConvertText(const char *text, bool anew, bool *read);
// Pdf_ConvertText of a text on its own (a form's or a pattern's content): the operands and the
// current point of the text before go on to the text after it.
std::string Pdf_ConvertApart(const char *text, bool *read);
// PDF values given as text (the object of a special) as PostScript: numbers, strings, names,
// arrays and dictionaries; a bare word but true, false and null is null. With references, a
// bare word beginning with @ (a named object of dvipdfmx's specials) is written as its name
// and NamedObject, a procedure of the caller's (name -> object), and added to references.
std::string Pdf_ConvertValues(const char *text, bool *read,
                              std::vector<std::string> *references = nullptr);
int Pdf_PageHasResource(int32_t index, PSNameId type, PSNameId name);
// What of the page's resources needs transparency, which PostScript cannot draw: an ExtGState
// with a constant alpha below 1, a blend mode other than Normal or a soft mask, or an image
// with a soft mask, in the page's resources or those of its forms, patterns and Type 3 fonts.
// Empty when the page is opaque.
std::string Pdf_PageTransparency(int32_t index);

// Reads a Flate stream from the slot to its end, writing the compressed bytes it takes as
// hexadecimal, a newline after every 36; the slot is left after the last of them.
void FlateHexTee(int32_t source);
// Writes bytes of the PDF file from the offset as hexadecimal, a newline after every 36.
void Pdf_CopyHex(int64_t offset, int64_t length);
