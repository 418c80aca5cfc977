// The operators of the PSGraph module: one list gives their codes, table rows and handlers.
#pragma once

#include "kernel/operands.h"

// The PSGraph operators in code order: X(code, name, handler). Each operator has a handler of
// its own, but for families that one handler runs by the code (image, the path constructors).
#define PSGRAPH_OPERATORS(X)                                                                       \
    X(kOpGSave, "gsave", OpGSave)                                                                  \
    X(kOpGRestore, "grestore", OpGRestore)                                                         \
    X(kOpGRestoreAll, "grestoreall", OpGRestoreAll)                                                \
    X(kOpClipSave, "clipsave", OpClipSave)                                                         \
    X(kOpClipRestore, "cliprestore", OpClipRestore)                                                \
    X(kOpInitGraphics, "initgraphics", OpInitGraphics)                                             \
    X(kOpSetLineWidth, "setlinewidth", OpSetLineWidth)                                             \
    X(kOpCurrentLineWidth, "currentlinewidth", OpCurrentLineWidth)                                 \
    X(kOpSetLineCap, "setlinecap", OpSetLineCap)                                                   \
    X(kOpCurrentLineCap, "currentlinecap", OpCurrentLineCap)                                       \
    X(kOpSetLineJoin, "setlinejoin", OpSetLineJoin)                                                \
    X(kOpCurrentLineJoin, "currentlinejoin", OpCurrentLineJoin)                                    \
    X(kOpSetMiterLimit, "setmiterlimit", OpSetMiterLimit)                                          \
    X(kOpCurrentMiterLimit, "currentmiterlimit", OpCurrentMiterLimit)                              \
    X(kOpSetDash, "setdash", OpSetDash)                                                            \
    X(kOpCurrentDash, "currentdash", OpCurrentDash)                                                \
    X(kOpSetFlat, "setflat", OpSetFlat)                                                            \
    X(kOpCurrentFlat, "currentflat", OpCurrentFlat)                                                \
    X(kOpSetGray, "setgray", OpSetDeviceColor)                                                     \
    X(kOpCurrentGray, "currentgray", OpCurrentGray)                                                \
    X(kOpSetHSBColor, "sethsbcolor", OpSetDeviceColor)                                             \
    X(kOpCurrentHSBColor, "currenthsbcolor", OpCurrentHSBColor)                                    \
    X(kOpSetRGBColor, "setrgbcolor", OpSetDeviceColor)                                             \
    X(kOpCurrentRGBColor, "currentrgbcolor", OpCurrentRGBColor)                                    \
    X(kOpSetCMYKColor, "setcmykcolor", OpSetDeviceColor)                                           \
    X(kOpCurrentCMYKColor, "currentcmykcolor", OpCurrentCMYKColor)                                 \
    X(kOpSetBlackGeneration, "setblackgeneration", OpSetBlackGeneration)                           \
    X(kOpCurrentBlackGeneration, "currentblackgeneration", OpCurrentBlackGeneration)               \
    X(kOpSetUnderColorRemoval, "setundercolorremoval", OpSetUnderColorRemoval)                     \
    X(kOpCurrentUnderColorRemoval, "currentundercolorremoval", OpCurrentUnderColorRemoval)         \
    X(kOpGState, "gstate", OpGStateObject)                                                         \
    X(kOpSetGState, "setgstate", OpGStateObject)                                                   \
    X(kOpCurrentGState, "currentgstate", OpGStateObject)                                           \
    X(kOpSetTransfer, "settransfer", OpSetTransfer)                                                \
    X(kOpCurrentTransfer, "currenttransfer", OpCurrentTransfer)                                    \
    X(kOpSetColorTransfer, "setcolortransfer", OpSetColorTransfer)                                 \
    X(kOpCurrentColorTransfer, "currentcolortransfer", OpCurrentColorTransfer)                     \
    X(kOpSetColorRendering, "setcolorrendering", OpSetColorRendering)                              \
    X(kOpCurrentColorRendering, "currentcolorrendering", OpCurrentColorRendering)                  \
    X(kOpSetHalftone, "sethalftone", OpSetHalftone)                                                \
    X(kOpCurrentHalftone, "currenthalftone", OpCurrentHalftone)                                    \
    X(kOpMatrix, "matrix", OpMatrix)                                                               \
    X(kOpInitMatrix, "initmatrix", OpInitMatrix)                                                   \
    X(kOpIdentMatrix, "identmatrix", OpIdentMatrix)                                                \
    X(kOpDefaultMatrix, "defaultmatrix", OpDefaultMatrix)                                          \
    X(kOpCurrentMatrix, "currentmatrix", OpCurrentMatrix)                                          \
    X(kOpSetMatrix, "setmatrix", OpSetOrConcatMatrix)                                              \
    X(kOpTranslate, "translate", OpTransformation)                                                 \
    X(kOpScale, "scale", OpTransformation)                                                         \
    X(kOpRotate, "rotate", OpTransformation)                                                       \
    X(kOpConcat, "concat", OpSetOrConcatMatrix)                                                    \
    X(kOpConcatMatrix, "concatmatrix", OpConcatMatrix)                                             \
    X(kOpTransform, "transform", OpPointTransform)                                                 \
    X(kOpDTransform, "dtransform", OpPointTransform)                                               \
    X(kOpITransform, "itransform", OpPointTransform)                                               \
    X(kOpIDTransform, "idtransform", OpPointTransform)                                             \
    X(kOpInvertMatrix, "invertmatrix", OpInvertMatrix)                                             \
    X(kOpNewPath, "newpath", OpNewPath)                                                            \
    X(kOpCurrentPoint, "currentpoint", OpCurrentPoint)                                             \
    X(kOpMoveTo, "moveto", OpConstructPath)                                                        \
    X(kOpRMoveTo, "rmoveto", OpConstructPath)                                                      \
    X(kOpLineTo, "lineto", OpConstructPath)                                                        \
    X(kOpRLineTo, "rlineto", OpConstructPath)                                                      \
    X(kOpArc, "arc", OpConstructPath)                                                              \
    X(kOpArcN, "arcn", OpConstructPath)                                                            \
    X(kOpArcTo, "arcto", OpConstructPath)                                                          \
    X(kOpArcT, "arct", OpConstructPath)                                                            \
    X(kOpCurveTo, "curveto", OpConstructPath)                                                      \
    X(kOpRCurveTo, "rcurveto", OpConstructPath)                                                    \
    X(kOpClosePath, "closepath", OpClosePath)                                                      \
    X(kOpFlattenPath, "flattenpath", OpFlattenPath)                                                \
    X(kOpReversePath, "reversepath", OpReversePath)                                                \
    X(kOpStrokePath, "strokepath", OpStrokePath)                                                   \
    X(kOpCharPath, "charpath", OpCharPath)                                                         \
    X(kOpPathBBox, "pathbbox", OpPathBBox)                                                         \
    X(kOpPathForall, "pathforall", OpPathForall)                                                   \
    X(kOpInitClip, "initclip", OpInitClip)                                                         \
    X(kOpClip, "clip", OpClip)                                                                     \
    X(kOpEOClip, "eoclip", OpClip)                                                                 \
    X(kOpClipPath, "clippath", OpClipPath)                                                         \
    X(kOpSetClipState, "setclipstate", OpSetClipState)                                             \
    X(kOpErasePage, "erasepage", PSGraph_Unregistered)                                             \
    X(kOpFill, "fill", OpPaintPath)                                                                \
    X(kOpEOFill, "eofill", OpPaintPath)                                                            \
    X(kOpStroke, "stroke", OpPaintPath)                                                            \
    X(kOpShowPage, "showpage", PSGraph_Unregistered)                                               \
    X(kOpCopyPage, "copypage", PSGraph_Unregistered)                                               \
    X(kOpBandDevice, "banddevice", PSGraph_Unregistered)                                           \
    X(kOpFrameDevice, "framedevice", PSGraph_Unregistered)                                         \
    X(kOpNullDevice, "nulldevice", PSGraph_Unregistered)                                           \
    X(kOpRenderBands, "renderbands", PSGraph_Unregistered)                                         \
    X(kOpDefineFont, "definefont", OpDefineFont)                                                   \
    X(kOpMakeFontID, "makefontID", OpMakeFontID)                                                   \
    X(kOpFindFont, "findfont", PSGraph_Unregistered)                                               \
    X(kOpScaleFont, "scalefont", PSGraph_Unregistered)                                             \
    X(kOpMakeFont, "makefont", PSGraph_Unregistered)                                               \
    X(kOpSetFont, "setfont", OpSetFont)                                                            \
    X(kOpAppSetFont, ".app.setfont", OpAppSetFont)                                                 \
    X(kOpCurrentFont, "currentfont", OpCurrentFont)                                                \
    X(kOpRootFont, "rootfont", OpRootFont)                                                         \
    X(kOpCurrentFontDict, "currentfontdict", OpCurrentFontDict)                                    \
    X(kOpShow, "show", OpShow)                                                                     \
    X(kOpGlyphShow, "glyphshow", OpGlyphShow)                                                      \
    X(kOpAShow, "ashow", OpAShow)                                                                  \
    X(kOpWidthShow, "widthshow", OpWidthShow)                                                      \
    X(kOpAWidthShow, "awidthshow", OpAWidthShow)                                                   \
    X(kOpKShow, "kshow", OpKShowOrCShow)                                                           \
    X(kOpCShow, "cshow", OpKShowOrCShow)                                                           \
    X(kOpStringWidth, "stringwidth", OpStringWidth)                                                \
    X(kOpCacheStatus, "cachestatus", OpCacheStatus)                                                \
    X(kOpSetCacheDevice, "setcachedevice", OpSetCacheDevice)                                       \
    X(kOpSetCharWidth, "setcharwidth", OpSetCharWidth)                                             \
    X(kOpSetCacheLimit, "setcachelimit", OpSetCacheLimit)                                          \
    X(kOpSetFontMapping, "setfontmapping", OpSetFontMapping)                                       \
    X(kOpGetFontMapping, "getfontmapping", OpGetFontMapping)                                       \
    X(kOpSetHatchType, "sethatchtype", OpSetHatchType)                                             \
    X(kOpCurrentHatchType, "currenthatchtype", OpCurrentHatchType)                                 \
    X(kOpSetPageSize, "setpagesize", OpSetPageSize)                                                \
    X(kOpCurrentPageSize, "currentpagesize", OpCurrentPageSize)                                    \
    X(kOpCurrentPageDevice, "currentpagedevice", OpCurrentPageDevice)                              \
    X(kOpSetColorSpace, "setcolorspace", OpSetColorSpace)                                          \
    X(kOpCurrentColorSpace, "currentcolorspace", OpCurrentColorSpace)                              \
    X(kOpSetColor, "setcolor", OpSetColor)                                                         \
    X(kOpCurrentColor, "currentcolor", OpCurrentColor)                                             \
    X(kOpColorImage, "colorimage", Image_Operate)                                                  \
    X(kOpImage, "image", Image_Operate)                                                            \
    X(kOpImageMask, "imagemask", Image_Operate)                                                    \
    X(kOpDCTDecode, "/DCTDecode", OpDCTDecode)                                                     \
    X(kOpCCITTFaxDecode, "/CCITTFaxDecode", OpCCITTFaxDecode)                                      \
    X(kOpLoadMetaFile, "loadmetafile", OpLoadMetaFile)                                             \
    X(kOpPlayMetaFile, "playmetafile", OpPlayMetaFile)                                             \
    X(kOpSetBBox, ".setbbox", OpSetBBox)                                                           \
    X(kOpGetBBox, ".getbbox", OpGetBBox)                                                           \
    X(kOpAddActiveRectangle, ".addactiverectangle", OpAddActiveRectangle)                          \
    X(kOpSetStrokeAdjust, "setstrokeadjust", OpSetStrokeAdjust)                                    \
    X(kOpCurrentStrokeAdjust, "currentstrokeadjust", OpCurrentStrokeAdjust)                        \
    X(kOpSetOverprint, "setoverprint", OpSetOverprint)                                             \
    X(kOpCurrentOverprint, "currentoverprint", OpCurrentOverprint)                                 \
    X(kOpPDFWritePageObject, "PDFWrite.PageObject", OpPDFWritePageObject)                          \
    X(kOpPDFWriteSaveObject, "PDFWrite.SaveObject", OpPDFWriteSaveObject)                          \
    X(kOpPDFWriteRegisterAnnotation, "PDFWrite.RegisterAnnotation", OpPDFWriteRegisterAnnotation)  \
    X(kOpSetTextOutMode, "settextoutmode", OpSetTextOutMode)                                       \
    X(kOpCurrentWorldTransformFlags, "currentworldtransformflags", OpCurrentWorldTransformFlags)   \
    X(kOpSetWorldTransformFlags, "setworldtransformflags", OpSetWorldTransformFlags)               \
    X(kOpShFill, "shfill", Shading_Operate)                                                        \
    X(kOpSetSmoothness, "setsmoothness", OpSetSmoothness)                                          \
    X(kOpCurrentSmoothness, "currentsmoothness", OpCurrentSmoothness)                              \
    X(kOpSVGMark, "svgmark", OpSVGMark)                                                            \
    X(kOpSVGStatus, "svgstatus", OpSVGStatus)                                                      \
    X(kOpSVGFrame, "svgframe", OpSVGFrame)                                                         \
    X(kOpExec4Cache, ".exec4cache", ImageCache_Operate)                                            \
    X(kOpExec2Cache, ".exec2cache", ImageCache_Operate)

enum PSGraphCode : int { PSGRAPH_OPERATORS(PS_OPERATOR_CODE) kPSGraphOperatorCount };

// The handlers: 0, or the error to raise (ps::dispatch raises it).
#define PSGRAPH_HANDLER_DECLARATION(code, name, handler) PSNameId handler(int, ps::OperatorCall &);
PSGRAPH_OPERATORS(PSGRAPH_HANDLER_DECLARATION)
#undef PSGRAPH_HANDLER_DECLARATION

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
