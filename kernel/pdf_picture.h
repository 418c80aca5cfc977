// Pages of PDF files placed as pictures (dvipdfmx's pdf:image and pdf:epdf): the page's box,
// and the page as PostScript for outputs that are not PDF.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>
#include <string>

// The most bytes of PostScript one picture's page may take.
inline constexpr int64_t kPdfPictureProgramLimit = int64_t(256) << 20;

// The page (0-based) of the open PDF file and its box as the picture's (the CropBox, else the
// MediaBox, lower left corner first): null, or why it is not drawn.
const char *Pdf_PicturePage(int32_t index, PSObject *page, float box[4]);

// The page (1-based) of the PDF file as a program that draws it in its own user space through
// the procedure set "PDF", and its box: null, or why it is not drawn. The file's objects live
// in VM only while the page is converted; the conversion is kept while the file stays as it
// was, so a page drawn again is converted once.
const char *Pdf_PictureProgram(const char *path, int32_t page, float box[4], std::string *program);
