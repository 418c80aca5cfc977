// The operator codes of the PSGraph module: row i of its table holds code i.
#pragma once

#include "kernel/operands.h"

enum PSGraphCode : int {
    kOpGSave = 0,                        // gsave
    kOpGRestore = 1,                     // grestore
    kOpGRestoreAll = 2,                  // grestoreall
    kOpClipSave = 3,                     // clipsave
    kOpClipRestore = 4,                  // cliprestore
    kOpInitGraphics = 5,                 // initgraphics
    kOpSetLineWidth = 6,                 // setlinewidth
    kOpCurrentLineWidth = 7,             // currentlinewidth
    kOpSetLineCap = 8,                   // setlinecap
    kOpCurrentLineCap = 9,               // currentlinecap
    kOpSetLineJoin = 10,                 // setlinejoin
    kOpCurrentLineJoin = 11,             // currentlinejoin
    kOpSetMiterLimit = 12,               // setmiterlimit
    kOpCurrentMiterLimit = 13,           // currentmiterlimit
    kOpSetDash = 14,                     // setdash
    kOpCurrentDash = 15,                 // currentdash
    kOpSetFlat = 16,                     // setflat
    kOpCurrentFlat = 17,                 // currentflat
    kOpSetGray = 18,                     // setgray
    kOpCurrentGray = 19,                 // currentgray
    kOpSetHSBColor = 20,                 // sethsbcolor
    kOpCurrentHSBColor = 21,             // currenthsbcolor
    kOpSetRGBColor = 22,                 // setrgbcolor
    kOpCurrentRGBColor = 23,             // currentrgbcolor
    kOpSetCMYKColor = 24,                // setcmykcolor
    kOpCurrentCMYKColor = 25,            // currentcmykcolor
    kOpSetBlackGeneration = 26,          // setblackgeneration
    kOpCurrentBlackGeneration = 27,      // currentblackgeneration
    kOpSetUnderColorRemoval = 28,        // setundercolorremoval
    kOpCurrentUnderColorRemoval = 29,    // currentundercolorremoval
    kOpGState = 30,                      // gstate
    kOpSetGState = 31,                   // setgstate
    kOpCurrentGState = 32,               // currentgstate
    kOpSetTransfer = 33,                 // settransfer
    kOpCurrentTransfer = 34,             // currenttransfer
    kOpSetColorTransfer = 35,            // setcolortransfer
    kOpCurrentColorTransfer = 36,        // currentcolortransfer
    kOpSetColorRendering = 37,           // setcolorrendering
    kOpCurrentColorRendering = 38,       // currentcolorrendering
    kOpSetHalftone = 39,                 // sethalftone
    kOpCurrentHalftone = 40,             // currenthalftone
    kOpMatrix = 41,                      // matrix
    kOpInitMatrix = 42,                  // initmatrix
    kOpIdentMatrix = 43,                 // identmatrix
    kOpDefaultMatrix = 44,               // defaultmatrix
    kOpCurrentMatrix = 45,               // currentmatrix
    kOpSetMatrix = 46,                   // setmatrix
    kOpTranslate = 47,                   // translate
    kOpScale = 48,                       // scale
    kOpRotate = 49,                      // rotate
    kOpConcat = 50,                      // concat
    kOpConcatMatrix = 51,                // concatmatrix
    kOpTransform = 52,                   // transform
    kOpDTransform = 53,                  // dtransform
    kOpITransform = 54,                  // itransform
    kOpIDTransform = 55,                 // idtransform
    kOpInvertMatrix = 56,                // invertmatrix
    kOpNewPath = 57,                     // newpath
    kOpCurrentPoint = 58,                // currentpoint
    kOpMoveTo = 59,                      // moveto
    kOpRMoveTo = 60,                     // rmoveto
    kOpLineTo = 61,                      // lineto
    kOpRLineTo = 62,                     // rlineto
    kOpArc = 63,                         // arc
    kOpArcN = 64,                        // arcn
    kOpArcTo = 65,                       // arcto
    kOpArcT = 66,                        // arct
    kOpCurveTo = 67,                     // curveto
    kOpRCurveTo = 68,                    // rcurveto
    kOpClosePath = 69,                   // closepath
    kOpFlattenPath = 70,                 // flattenpath
    kOpReversePath = 71,                 // reversepath
    kOpStrokePath = 72,                  // strokepath
    kOpCharPath = 73,                    // charpath
    kOpPathBBox = 74,                    // pathbbox
    kOpPathForall = 75,                  // pathforall
    kOpInitClip = 76,                    // initclip
    kOpClip = 77,                        // clip
    kOpEOClip = 78,                      // eoclip
    kOpClipPath = 79,                    // clippath
    kOpSetClipState = 80,                // setclipstate
    kOpErasePage = 81,                   // erasepage
    kOpFill = 82,                        // fill
    kOpEOFill = 83,                      // eofill
    kOpStroke = 84,                      // stroke
    kOpShowPage = 85,                    // showpage
    kOpCopyPage = 86,                    // copypage
    kOpBandDevice = 87,                  // banddevice
    kOpFrameDevice = 88,                 // framedevice
    kOpNullDevice = 89,                  // nulldevice
    kOpRenderBands = 90,                 // renderbands
    kOpDefineFont = 91,                  // definefont
    kOpMakeFontID = 92,                  // makefontID
    kOpFindFont = 93,                    // findfont
    kOpScaleFont = 94,                   // scalefont
    kOpMakeFont = 95,                    // makefont
    kOpSetFont = 96,                     // setfont
    kOpAppSetFont = 97,                  // .app.setfont
    kOpCurrentFont = 98,                 // currentfont
    kOpRootFont = 99,                    // rootfont
    kOpCurrentFontDict = 100,            // currentfontdict
    kOpShow = 101,                       // show
    kOpGlyphShow = 102,                  // glyphshow
    kOpAShow = 103,                      // ashow
    kOpWidthShow = 104,                  // widthshow
    kOpAWidthShow = 105,                 // awidthshow
    kOpKShow = 106,                      // kshow
    kOpCShow = 107,                      // cshow
    kOpStringWidth = 108,                // stringwidth
    kOpCacheStatus = 109,                // cachestatus
    kOpSetCacheDevice = 110,             // setcachedevice
    kOpSetCharWidth = 111,               // setcharwidth
    kOpSetCacheLimit = 112,              // setcachelimit
    kOpSetFontMapping = 113,             // setfontmapping
    kOpGetFontMapping = 114,             // getfontmapping
    kOpSetHatchType = 115,               // sethatchtype
    kOpCurrentHatchType = 116,           // currenthatchtype
    kOpSetPageSize = 117,                // setpagesize
    kOpCurrentPageSize = 118,            // currentpagesize
    kOpCurrentPageDevice = 119,          // currentpagedevice
    kOpSetColorSpace = 120,              // setcolorspace
    kOpCurrentColorSpace = 121,          // currentcolorspace
    kOpSetColor = 122,                   // setcolor
    kOpCurrentColor = 123,               // currentcolor
    kOpColorImage = 124,                 // colorimage
    kOpImage = 125,                      // image
    kOpImageMask = 126,                  // imagemask
    kOpDCTDecode = 127,                  // /DCTDecode
    kOpCCITTFaxDecode = 128,             // /CCITTFaxDecode
    kOpLoadMetaFile = 129,               // loadmetafile
    kOpPlayMetaFile = 130,               // playmetafile
    kOpSetBBox = 131,                    // .setbbox
    kOpGetBBox = 132,                    // .getbbox
    kOpAddActiveRectangle = 133,         // .addactiverectangle
    kOpSetStrokeAdjust = 134,            // setstrokeadjust
    kOpCurrentStrokeAdjust = 135,        // currentstrokeadjust
    kOpSetOverprint = 136,               // setoverprint
    kOpCurrentOverprint = 137,           // currentoverprint
    kOpPDFWritePageObject = 138,         // PDFWrite.PageObject
    kOpPDFWriteSaveObject = 139,         // PDFWrite.SaveObject
    kOpPDFWriteRegisterAnnotation = 140, // PDFWrite.RegisterAnnotation
    kOpSetTextOutMode = 141,             // settextoutmode
    kOpCurrentWorldTransformFlags = 142, // currentworldtransformflags
    kOpSetWorldTransformFlags = 143,     // setworldtransformflags
    kOpShFill = 144,                     // shfill
    kOpSetSmoothness = 145,              // setsmoothness
    kOpCurrentSmoothness = 146,          // currentsmoothness
    kOpSVGMark = 147,                    // svgmark
    kOpSVGStatus = 148,                  // svgstatus
    kOpSVGFrame = 149,                   // svgframe
    kOpExec4Cache = 150,                 // .exec4cache
    kOpExec2Cache = 151,                 // .exec2cache
    kPSGraphOperatorCount = 152,
};

// The call of the operator that runs now, for native code that runs PostScript; null outside
// the module's operators.
ps::OperatorCall *PSGraph_CurrentCall();
// Entry points that hosts call outside any operator (PS_APPshow) make a call of their own
// current while they run, so PostScript they start runs under the innermost running node.
struct PSGraphNativeCall {
    ps::OperatorCall call;
    ps::OperatorCall *outer;
    explicit PSGraphNativeCall(const PSObject *op);
    ~PSGraphNativeCall();
    PSGraphNativeCall(const PSGraphNativeCall &) = delete;
    PSGraphNativeCall &operator=(const PSGraphNativeCall &) = delete;
};
