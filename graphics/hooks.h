// The records through which the engine reaches the layers above it: the page view (what the
// devices and setpagesize read of it and ask of it) and the PDF, SVG and PostScript writer
// (what the PSGraph operators and the DVI reader ask of it).
#pragma once

#include "graphics/color.h"
#include "kernel/interp.h"
#include "kernel/objects.h"

#include <cstdint>

// The page view

// The page view's layout: the page in pixels, the page index, and the page size in points
// that setpagesize sets (595 x 595 until set).
struct PageLayoutRecord {
    int32_t width, height; // pixels
    int32_t page;
    float size[2]; // points
    float dpi;     // pixels per inch at zoom 1 (72 until a host sets it)
};

// The page view installs its own members at start; the ones it leaves keep the defaults,
// which serve a host without a page view (tools, tests): the layout below, zoom 1, not on
// screen, no trace, black text on a white page, and no picture.
struct PageViewHooks {
    PageLayoutRecord *layout;
    float *zoom;      // set from BeginPage's zoom by the painter, 1 otherwise
    int *drawingKind; // 1 while the screen is painted
    // Trace bits: 1 specials, 2 fonts, 4 strings and text runs, 16 dash walks; any bit traces
    // the subroutines and escapes of Type 1 glyph outlines.
    int *traceState;
    // Above 0 while the page view paints a page into its cache, the image cache's cue.
    int *cachingDepth;
    // Recomputes the page in pixels after the page size changed; answers the page height. The
    // default computes it from the zoom, the resolution and the page size and then calls
    // layoutChanged (a host that owns the page surface resizes it there).
    int32_t (*computeLayout)();
    void (*layoutChanged)();
    // Colour slot n (0-63): 1 the printer's text colour, 5 the background, 7 the page; 0 when
    // unset.
    PackedColor (*color)(int n);
    // The number by which a print range names the page of an index (from 0) of the document:
    // its position from 1 by default, or |\count0| when the page view counts TeX's numbers.
    int32_t (*pageNumber)(int32_t index);
    // The single picture slot: loading answers null, else "No such file" or "Image was not
    // loaded"; pictureSize answers whether a picture is loaded (its size through the
    // pointers, when given); playPicture draws it at a device point.
    const char *(*loadPicture)(const char *path);
    int (*pictureSize)(int *width, int *height);
    void (*playPicture)(float x, float y, float width, float height);
};
extern PageViewHooks PageViewHook;

// The writer

// reader ask of it

// The writer registers its record at start (WriterHook = &record), in place of an empty one. A
// slot left null is not called: without a writer no document is being written, object numbers are
// 0, SVG marks and frames write nothing and named destinations are dropped.
struct WriterHooks {
    // Makes the document outline store; called at the end of the module's start.
    void (*outlineInit)();
    // The object number kept for slot n of the page-object table.
    int32_t (*pageObject)(int32_t n);
    int32_t (*saveObject)(const PSObject *object);
    void (*registerAnnotation)(int32_t number, int32_t zero);
    // One SVG element named by name, with attributes from count objects; flag 1 for true, -1
    // for false, 0 without a boolean. 0 or the error name.
    PSNameId (*svgMark)(PSNameId name, const PSObject *objects, int32_t count, int flag,
                        const PSExecNode *node);
    void (*svgStartFrames)();
    void (*svgNextFrame)();
    void (*svgEndFrames)();
    void (*svgFrameParams)(PSNameId key, const PSObject *value);
    // An item of the document outline (Outline_Add): by level, or by child count when counted.
    int (*outlineAdd)(int32_t level, const unsigned char *title, int32_t length,
                      const char *destination, int counted);
    // A named destination (an html anchor of a DVI page): found or added by name.
    void (*addDestination)(const char *name, int32_t page, float v);
    // True while a page of a PDF document is being written: the DVI reader then hands its
    // links to addLink (a box in device units, the target, the annotation's extra keys).
    bool (*writing)();
    void (*addLink)(float x0, float y0, float x1, float y1, const char *target, const char *extra);
    // True while a page of an SVG document is being written: the DVI reader then opens and
    // closes its links through svgBeginLink and svgEndLink and hands svg: specials (the text
    // after "svg:") to svgSpecial.
    bool (*svgWriting)();
    void (*svgBeginLink)(const char *target);
    void (*svgEndLink)();
    void (*svgSpecial)(const char *text);
    // While a PDF or SVG document is being written: a picture file (a page from 1 of a PDF
    // file, a PNG file) written into it, its number and its box in its own units, a PNG's
    // pixel a unit (0 after a message when it can't be had); placePicture draws it in the
    // current user space.
    int32_t (*picture)(const char *path, int32_t page, float box[4]);
    void (*placePicture)(int32_t number);
    // Whether an output path makes SVG pages (.svg, .svgz, .html, .htm).
    bool (*svgFile)(const char *path);
    // While a PDF document is being written: entries of its Info dictionary (or of its
    // Catalog) that the document gives, as PostScript text that makes inert values only (names,
    // numbers, strings in hexadecimal, arrays, dictionaries, true, false, null), @page3 for the
    // object of a page (from 1).
    void (*documentEntries)(bool catalog, const char *entries);
};
extern const WriterHooks *WriterHook;
