// Rastelle's settings and its EPS writer: the header comments, the preamble copy, the image
// dictionary that QORImage takes, the samples run-length compressed and encoded, and the EPS
// whose page shows an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The program's name in its messages and for Tansyl.
inline constexpr const char *kRastelle = "RASTELLE";
// The resolution when -r gives no positive value, in dots per inch.
inline constexpr double kDefaultResolution = 300;
inline constexpr const char *kDefaultPreamble = "qorimage.pro";

enum RasterEncoding : int { kEncodingBinary = 0, kEncodingHex = 1, kEncoding85 = 2 };
enum RasterCompression : int {
    kCompressionNone = 0,
    kCompressionRunLength = 1,
    kCompressionDct = 2,
};

// The decode filter of each encoding and compression, and whether a compression is available.
inline constexpr const char *kEncodingFilters[] = {"", "/ASCIIHexDecode", "/ASCII85Decode"};
inline constexpr const char *kCompressionFilters[] = {"", "/RunLengthDecode", "/DCTDecode"};
inline constexpr bool kCompressionAvailable[] = {true, true, false};

struct RasterEpsOptions {
    int encoding = kEncodingHex;
    int level = 2;
    int compression = kCompressionRunLength;
    double resolution = 0; // dots per inch; not above 0 means kDefaultResolution
    double box[4] = {0, 0, 0, 0};
    bool header_only = false;
    std::string preamble_name; // "" for no preamble
    std::string preamble_path;
    bool verbose = false;
    std::string input_name;
    std::string image_path;
    std::FILE *output = stdout;
};

// The settings of the run; the writer reads them.
extern RasterEpsOptions RasterOptions;

// Starts a new EPS on RasterOptions.output: the writer's column, groups and block are reset.
void Raster_Start();

// Completes the bounding box from the image size and writes the header comments, the preamble
// and the page comment. With header-only set it writes just the BoundingBox comment and
// returns false: the EPS is complete.
bool Raster_WriteHeader(int width, int height);

// The header and the image dictionary followed by QORImage; the palette holds entries × 3
// bytes for an Indexed image and is null otherwise. False as Raster_WriteHeader.
bool Raster_BeginImage(int width, int height, int bits, int components, int entries,
                       const uint8_t *palette);

// Passes a row of samples on to the compression and the encoding.
void Raster_PutRow(const uint8_t *bytes, size_t count);

// Composites a row of pixels of components colour samples and one alpha sample, of 8 or 16
// bits each, over white in place, leaving components 8-bit samples a pixel, and passes the
// row on.
void Raster_DropAlpha(uint8_t *row, size_t row_bytes, int components, int bits);

// A colour sample c of opacity a, both from 0 to 255, composited over white: c·a/255 + 255 − a.
inline uint8_t Raster_OverWhite(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 127) / 255 + 255 - a);
}

// Finishes the compression and the encoding and writes the closing comment.
void Raster_EndImage();

// Writes the EPS whose page shows the text, and the message on standard error.
void Raster_ErrorEps(const std::string &text);

// Writes out what the writer holds; false when the output could not be written.
bool Raster_Flush();
