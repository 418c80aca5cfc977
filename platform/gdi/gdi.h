// A GDI-like drawing layer over Cairo: device contexts with map modes, window
// and viewport origins and extents and world transforms; geometric pens,
// brushes with hatches, path brackets, fills with both rules, regions and clip
// regions, polylines and polygons. A context draws either on an image surface
// of its own (headless, written out as PNG) or on a cairo_t it is given, such
// as the one of a wxWidgets DC.
//
// The calls keep GDI's names and meaning, so that code written against GDI
// reads the same: coordinates are logical int32 units, mapped through the
// world transform (advanced graphics mode) and the page mapping to device
// pixels; a path is recorded in device pixels as it is built, so a world
// transform set after EndPath shapes only the pen. Calls answer false or null
// where GDI fails; refuse() makes a chosen call fail, to test fallbacks.
#pragma once

#include "platform/large_blocks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gdi {

// 0x00BBGGRR, as a COLORREF.
using Color = uint32_t;
inline constexpr Color rgb(int r, int g, int b) {
    return Color(r & 255) | Color(g & 255) << 8 | Color(b & 255) << 16;
}

struct Point {
    int32_t x = 0, y = 0;
};
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Regions, paths and masks live in device pixels as doubles.
struct DevicePoint {
    double x = 0, y = 0;
};
// A path in device pixels: a Bezier segment and the two after it make one curve.
enum class SegmentKind : uint8_t { Move, Line, Bezier, Close };
struct Segment {
    SegmentKind kind;
    DevicePoint point;
};
// Maps (x, y) to (m11·x + m21·y + dx, m12·x + m22·y + dy).
struct XForm {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

enum class MapMode { Text, HiEnglish, Isotropic, Anisotropic };
enum class GraphicsMode { Compatible, Advanced };
enum class FillMode { Alternate, Winding };
enum class BkMode { Transparent, Opaque };
enum class CombineMode { And, Or, Xor, Diff, Copy };

// Pen styles; the geometric pen's parts are or'ed together.
enum PenStyle : uint32_t {
    PS_SOLID = 0,
    PS_NULL = 5,
    PS_USERSTYLE = 7,
    PS_STYLE_MASK = 0x0F,
    PS_ENDCAP_ROUND = 0x000,
    PS_ENDCAP_SQUARE = 0x100,
    PS_ENDCAP_FLAT = 0x200,
    PS_ENDCAP_MASK = 0xF00,
    PS_JOIN_ROUND = 0x0000,
    PS_JOIN_BEVEL = 0x1000,
    PS_JOIN_MITER = 0x2000,
    PS_JOIN_MASK = 0xF000,
    PS_COSMETIC = 0x00000,
    PS_GEOMETRIC = 0x10000,
};

enum class HatchStyle { Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

// A pen as selected into a context; pens are values, so deleting one that a
// context still uses is harmless.
struct Pen {
    uint32_t style = PS_SOLID;
    // Logical units for geometric pens; cosmetic pens are one pixel wide.
    int32_t width = 0;
    Color color = 0;
    // Logical units; unlike GDI's whole units they may have fractions, so long dashed
    // lines don't drift.
    std::vector<float> dashes;
    // Stroke adjustment, which GDI lacks: a stroke of lines gets a width of whole pixels (at
    // least one) and its horizontal and vertical segments move so that it covers whole pixels.
    bool adjust = false;
};
struct Brush {
    bool hatched = false;
    HatchStyle hatch = HatchStyle::Horizontal;
    Color color = 0;
};

std::unique_ptr<Pen> CreatePen(uint32_t style, int32_t width, Color color);
// Geometric pens with user styles take the dash lengths in logical units; null
// for a style it cannot make (a user style without dashes, a zero pattern).
std::unique_ptr<Pen> ExtCreatePen(uint32_t style, int32_t width, Color color,
                                  const std::vector<float> &dashes = {});
std::unique_ptr<Brush> CreateSolidBrush(Color color);
std::unique_ptr<Brush> CreateHatchBrush(HatchStyle hatch, Color color);

// A set of device pixels: the intersection of terms, each an area of polygons
// under a fill rule or a mask of pixels.
class Region;
struct RegionDelete {
    void operator()(Region *region) const;
};
using RegionPtr = std::unique_ptr<Region, RegionDelete>;
RegionPtr CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Device coordinates; counts[i] points make polygon i.
RegionPtr CreatePolyPolygonRgn(const Point *points, const int *counts, int polygons, FillMode mode);
// dest = a op b; answers false when it fails.
bool CombineRgn(Region &dest, const Region &a, const Region *b, CombineMode mode);
bool OffsetRgn(Region &region, int32_t dx, int32_t dy);
// The bounding box in device pixels; empty when the region is.
Rect GetRgnBox(const Region &region);
bool PtInRegion(const Region &region, int32_t x, int32_t y);

class DC;
struct DCDelete {
    void operator()(DC *dc) const;
};
using DCPtr = std::unique_ptr<DC, DCDelete>;
// A white page of width × height pixels at the given resolution (dots per
// inch), which MM_HIENGLISH uses.
DCPtr CreateImageDC(int width, int height, double dpi);
// Draws on cairo (referenced, not owned beyond the context's life) whose
// device space has width × height pixels.
DCPtr CreateCairoDC(cairo_t *cairo, int width, int height, double dpi);
// A transparent cell of width × height pixels to draw as on page, whose pixel (0, 0) is the
// page's device pixel (x, y): the page's mapping, world transform and drawing attributes,
// no clip. CellBlt paints a cell OVER the page with its top-left pixel at device pixel
// (x, y), under the page's clip.
DCPtr CreateCellDC(const DC &page, int32_t x, int32_t y, int width, int height);
// Makes every pixel of a cell that its drawing touched opaque, in the colour drawn there: the
// cell as a device without anti-aliasing paints it, any pixel a shape touches.
void SolidifyCell(DC &cell);
bool CellBlt(DC &page, int32_t x, int32_t y, DC &cell);
// The surface, to read: what is drawn through it directly goes past PictureStamp.
cairo_surface_t *GetSurface(DC &dc);
bool WritePNG(DC &dc, const std::string &path);
// Pixel of the page as a Color; 0 outside or for a wrapped context without image.
Color GetPixel(DC &dc, int32_t x, int32_t y);
// The image's pixels as red, green and blue bytes, rows from the top; empty for a wrapped
// context without image.
std::vector<uint8_t> GetRGBPixels(DC &dc);

// Device-pixel operations, whatever the mapping and clip: a copy of a rectangle of an image
// context, a solid fill, an XOR of the pixels with a colour (a second XOR takes it away) over
// a rectangle or its one-pixel frame, and a move of the whole image by (dx, dy) that leaves
// the uncovered band as it was. The XOR and the move need an image context.
bool BitBlt(DC &dest, int32_t x, int32_t y, int32_t w, int32_t h, DC &source, int32_t xSrc,
            int32_t ySrc);
bool FillPixels(DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, Color color);
bool XorPixels(DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, Color color);
bool XorFrame(DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, Color color);
bool ScrollPixels(DC &dc, int32_t dx, int32_t dy);
// A number no other picture has had, taken anew by each drawing call on the context: a context
// whose stamp is the same as before holds the same pixels.
uint64_t PictureStamp(const DC &dc);
// The size of an image context; 0 for a wrapped one.
int ImageWidth(const DC &dc);
int ImageHeight(const DC &dc);

// Printer pages: EndPage ends the surface's page (a new page of a PDF surface).
bool StartPage(DC &dc);
bool EndPage(DC &dc);
// A printer context on the pages of a PDF file of width × height points, whose device pixel is
// 1/dpi inch; null when the file can't be made. FinishDocument writes the file's end: true when
// the whole file was written.
DCPtr CreatePdfDC(const std::string &path, double width, double height, double dpi);
bool FinishDocument(DC &dc);

// Context state: a stack of saved states; RestoreDC(-1) takes the last one,
// a positive level returns to what SaveDC answered then.
int SaveDC(DC &dc);
bool RestoreDC(DC &dc, int level);
bool SetMapMode(DC &dc, MapMode mode);
bool SetWindowOrgEx(DC &dc, int32_t x, int32_t y);
bool SetWindowExtEx(DC &dc, int32_t x, int32_t y);
bool SetViewportOrgEx(DC &dc, int32_t x, int32_t y);
bool SetViewportExtEx(DC &dc, int32_t x, int32_t y);
bool SetGraphicsMode(DC &dc, GraphicsMode mode);
// Only in advanced mode; refuses a singular or non-finite matrix.
bool SetWorldTransform(DC &dc, const XForm &xform);
bool LPtoDP(DC &dc, Point *points, int count);
// The mapping LPtoDP applies, unrounded: logical units to device pixels.
XForm GetLogicalToDevice(const DC &dc);
bool DPtoLP(DC &dc, Point *points, int count);
bool SetMiterLimit(DC &dc, float limit);
bool SetPolyFillMode(DC &dc, FillMode mode);
bool SetTextColor(DC &dc, Color color);
bool SetBkColor(DC &dc, Color color);
bool SetBkMode(DC &dc, BkMode mode);
bool SetTextAlign(DC &dc, uint32_t align);
inline constexpr uint32_t TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
// Answer the previous pen or brush.
Pen SelectPen(DC &dc, const Pen &pen);
Brush SelectBrush(DC &dc, const Brush &brush);

// Path bracket: between BeginPath and EndPath the drawing calls below record
// their figures instead of drawing; StrokePath, FillPath, StrokeAndFillPath
// and PathToRegion take the closed path and discard it.
bool BeginPath(DC &dc);
bool EndPath(DC &dc);
bool AbortPath(DC &dc);
bool CloseFigure(DC &dc);
bool StrokePath(DC &dc);
bool FillPath(DC &dc);
bool StrokeAndFillPath(DC &dc);
RegionPtr PathToRegion(DC &dc);

bool MoveToEx(DC &dc, int32_t x, int32_t y, Point *previous = nullptr);
bool LineTo(DC &dc, int32_t x, int32_t y);
// Three points per curve: two control points and the end.
bool PolyBezierTo(DC &dc, const Point *points, int count);
bool Polyline(DC &dc, const Point *points, int count);
bool Polygon(DC &dc, const Point *points, int count);
bool PolyPolygon(DC &dc, const Point *points, const int *counts, int polygons);
bool Ellipse(DC &dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool SetPixel(DC &dc, int32_t x, int32_t y, Color color);
// Paints the logical rectangle white (WHITENESS) or black (BLACKNESS) under the clip.
inline constexpr uint32_t BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
bool PatBlt(DC &dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
// The region in logical units, mapped as points are.
bool FillRgn(DC &dc, const Region &region, const Brush &brush);
// The region in device pixels; null removes the clip. The context keeps a copy.
bool SelectClipRgn(DC &dc, const Region *region);

// Text. A font is a LOGFONT realised once through fontconfig and FreeType;
// fonts are values like pens. Heights are logical units: negative for the em
// (character height), positive for the cell (ascent + descent); a width of 0
// keeps the face's own aspect, another stretches its average character to it.
// Escapement is in tenths of a degree, counterclockwise on the page. In the
// advanced graphics mode glyphs follow the world transform as the points do.
struct LogFont {
    int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
    uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 1, out_precision = 0,
            clip_precision = 0, quality = 0, pitch_and_family = 0;
    std::string face_name; // "" takes the system's default face
};
inline constexpr uint8_t SYMBOL_CHARSET = 2;
struct TextMetric {
    int32_t height = 0, ascent = 0, descent = 0, ave_char_width = 0, max_char_width = 0;
};
class RealizedFont;
struct Font {
    std::shared_ptr<const RealizedFont> realized; // null: the stock font
};
// Null when no face can be found at all.
std::unique_ptr<Font> CreateFontIndirect(const LogFont &logfont);
Font SelectFont(DC &dc, const Font &font); // answers the previous one
bool GetTextMetrics(DC &dc, TextMetric *metric);
// The face's family as fontconfig found it.
std::string GetTextFace(DC &dc);
// Advances in logical units of the codes first..last: bytes in the font's
// character set (ANSI is Windows-1252; symbol fonts map into U+F000) for A,
// UTF-16 units for W.
bool GetCharWidth32A(DC &dc, uint32_t first, uint32_t last, int32_t *widths);
bool GetCharWidthA(DC &dc, uint32_t first, uint32_t last, int32_t *widths);
bool GetCharWidth32W(DC &dc, uint32_t first, uint32_t last, int32_t *widths);
bool GetCharWidthW(DC &dc, uint32_t first, uint32_t last, int32_t *widths);
bool TextOutA(DC &dc, int32_t x, int32_t y, const char *text, int count);
bool TextOutW(DC &dc, int32_t x, int32_t y, const char16_t *text, int count);
// dx, when given, holds the advance in logical units after each character.
inline constexpr uint32_t ETO_IGNORELANGUAGE = 0x1000;
bool ExtTextOutA(DC &dc, int32_t x, int32_t y, uint32_t options, const Rect *rect, const char *text,
                 int count, const int32_t *dx);
bool ExtTextOutW(DC &dc, int32_t x, int32_t y, uint32_t options, const Rect *rect,
                 const char16_t *text, int count, const int32_t *dx);
bool GdiFlush();
// Text in a grid of cells, for fixed-pitch views that repaint often: each character is drawn
// from a coverage mask made once per font, cell size and character, its left edge at its
// cell's and its ascent below y, cut to the cell, over the cell filled with bg. Device
// pixels of an image context only.
bool DrawCells(DC &dc, const Font &font, int32_t x, int32_t y, int32_t cellWidth,
               int32_t cellHeight, const char16_t *text, int count, Color fg, Color bg);

// Device-independent bitmaps: the 40-byte header, then for 1, 4 and 8 bits per
// pixel the colour table (blue, green, red, 0), as BITMAPINFO lays them out.
struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0, biHeight = 0; // height > 0: rows stored bottom-up
    uint16_t biPlanes = 1, biBitCount = 0;
    uint32_t biCompression = 0, biSizeImage = 0;
    int32_t biXPelsPerMeter = 0, biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0, biClrImportant = 0;
};
struct RGBQuad {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BitmapInfo {
    BitmapInfoHeader bmiHeader;
    RGBQuad bmiColors[256];
};
static_assert(sizeof(BitmapInfoHeader) == 40 && sizeof(BitmapInfo) == 1064);

inline constexpr uint32_t DIB_RGB_COLORS = 0;
// Raster operations: the source copied, or'ed onto or and'ed with the destination.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
// Each source pixel is a sharp cell unless Halftone smooths; when an upright DIB is shrunk,
// ColorOnColor shows the cell at each pixel's centre, and BlackOnWhite and WhiteOnBlack keep
// the cells the shrink eliminates by showing the mean of every cell centred on the pixel.
enum class StretchMode { BlackOnWhite = 1, WhiteOnBlack = 2, ColorOnColor = 3, Halftone = 4 };
// The previous mode, 0 for a bad one.
int SetStretchBltMode(DC &dc, StretchMode mode);
// Draws the source rectangle of a DIB (bits with rows padded to 4 bytes; 1, 4, 8, 24 or 32
// bits per pixel) onto the logical destination rectangle through the world transform and
// the page mapping, under the clip. SRCPAINT and SRCAND read the destination back from the
// context's surface (refused when its pixels are not 32-bit). Answers the number of source
// rows drawn, 0 on failure.
int StretchDIBits(DC &dc, int32_t xDest, int32_t yDest, int32_t wDest, int32_t hDest, int32_t xSrc,
                  int32_t ySrc, int32_t wSrc, int32_t hSrc, const void *bits,
                  const BitmapInfo *info, uint32_t usage, uint32_t rop);

// Coverage masks: one byte a pixel, 0 for none to 255 for full, in rows of MaskStride(width)
// bytes from the top.
int MaskStride(int width);
// Fills the path (pixels of the mask; open figures close) under mode into the cleared mask of
// width x height pixels, covering each pixel as the fills of a context do.
bool FillMask(const std::vector<Segment> &path, FillMode mode, uint8_t *mask, int width,
              int height);
// Paints color through the mask, its top-left pixel at device pixel (x, y), under the clip.
bool MaskBlt(DC &dc, int32_t x, int32_t y, const uint8_t *mask, int width, int height, Color color);

// The test switch: a refused call fails as GDI may (UserStylePen makes
// ExtCreatePen refuse dashed pens only).
enum class Call {
    ExtCreatePen,
    UserStylePen,
    SetWorldTransform,
    BeginPath,
    EndPath,
    StrokePath,
    FillPath,
    PathToRegion,
    LineTo,
    CreatePolyPolygonRgn,
    ExtTextOut,
    GetCharWidth32,
    GetCharWidth,
    StartPage,
    EndPage,
    StretchDIBits,
    Count
};
void refuse(Call call, bool refused = true);
void refuse_none();

} // namespace gdi
