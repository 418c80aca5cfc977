// The picture files a document places (dvipdfmx's pdf:image of a PDF or PNG file): each
// written once a document, as a form or an image, and drawn where the document places it.
#include "kernel/pdf_reader.h"
#include "writer/writer_internal.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr float kUnit = 0.072f; // points per device unit

// Writes the picture of the file into the record: null, or what went wrong.
const char *WritePicture(const char *path, int32_t page, PdfPictureRecord *picture) {
    char magic[8] = {};
    FILE *file = fopen(path, "rb");
    size_t got = file ? fread(magic, 1, sizeof magic, file) : 0;
    if (file) fclose(file);
    if (got == sizeof magic && memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
        picture->image = true;
        if (PdfWriter.mode == kModePDF) return PDFWrite_PngImage(path, picture);
        png_image png = {};
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&png, path)) return "the PNG file can't be read";
        float box[4] = {0, 0, float(png.width), float(png.height)};
        memcpy(picture->box, box, sizeof box);
        png_image_free(&png);
        picture->number = picture->object = SVGWrite_PictureFile(path);
        return nullptr;
    }
    if (got < 4 || memcmp(magic, "%PDF", 4) != 0) return "the file is no PDF or PNG file";
    if (PdfWriter.mode != kModePDF) return "a PDF file is drawn only in PDF";
    // The file's objects live in VM only while they are copied.
    int level = PS_save();
    if (level < 0) return "no save level is left for the PDF file";
    if (!PdfName.stream) Pdf_InternNames();
    const char *failure = Pdf_Open(path);
    if (!failure) failure = PDFWrite_PdfForm(page - 1, picture);
    Pdf_Close();
    (void)PS_restore(level, 1); // our own level: a refusal logs
    return failure;
}

} // namespace

int32_t PDFWrite_Picture(const char *path, int32_t page, float box[4]) {
    if (!PDFWrite_DocumentOpen() || PdfWriter.mode == kModePS) return 0;
    std::string key = std::string(path) + '\0' + std::to_string(page);
    auto found = PdfWriter.pictures.find(key);
    if (found == PdfWriter.pictures.end()) {
        PdfPictureRecord picture;
        if (const char *failure = WritePicture(path, page, &picture)) {
            LogMessage("ERROR: a picture can't be drawn: ", path);
            LogMessage("ERROR: ", failure);
            picture.object = 0;
        } else if (PdfWriter.mode == kModePDF) {
            picture.number = ++PdfWriter.nextImage;
        }
        found = PdfWriter.pictures.emplace(key, picture).first;
    }
    if (!found->second.object) return 0;
    memcpy(box, found->second.box, sizeof found->second.box);
    return found->second.number;
}

void PDFWrite_PlacePicture(int32_t number) {
    if (!PDFWrite_DocumentOpen() || PdfWriter.mode == kModePS) return;
    for (const auto &[key, picture] : PdfWriter.pictures) {
        if (picture.number != number || !picture.object) continue;
        if (PdfWriter.mode == kModeSVG) { // pixels, the first row at the top
            PDFWrite_EndText();
            PDFWrite_UpdateClip();
            SVGWrite_OpenPendingLink();
            float w = picture.box[2], h = picture.box[3];
            Matrix fill = {1, 0, 0, -1, 0, h};
            Matrix m = GC.CTM;
            Matrix_Concat(&m, &fill); // fill, then the CTM
            Matrix svg = {kUnit, 0, 0, -kUnit, 0, 0};
            Matrix_Concat(&svg, &m); // m, then SVG units

            SVGWrite_PlaceImage(picture.object, svg, int32_t(w), int32_t(h), false);
            return;
        }
        Matrix user = GC.CTM;
        if (picture.image) { // the unit square onto the pixels
            Matrix fill = {picture.box[2], 0, 0, picture.box[3], 0, 0};
            Matrix_Concat(&user, &fill);
        }
        Matrix placement = PDFWrite_PageMatrix(user);
        if (!Matrix_IsFinite(placement)) return;
        PDFWrite_CloseRun();
        PDFWrite_UpdateClip();
        PDFWrite_EndText();
        int32_t out = PdfWriter.stream;
        PDFWrite_Puts(out, "q\n");
        for (float v :
             {placement.a, placement.b, placement.c, placement.d, placement.tx, placement.ty})
            PDFWrite_RealBlank(out, v);
        PDFWrite_Puts(out, "cm\n/Im");
        PDFWrite_Long(out, number);
        PDFWrite_Puts(out, " Do\nQ\n");
        PDFWrite_UseImage(picture.object, number);
        return;
    }
}
