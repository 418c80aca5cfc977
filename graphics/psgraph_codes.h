// The operators of the PSGraph module: one list gives their codes, table rows and handlers.
#pragma once

#include "kernel/operands.h"

// The PSGraph operators in code order: X(code, name, handler). The handlers take the code and
// run the operators of one concern.
#define PSGRAPH_OPERATORS(X)                                                                       \
    X(kOpGSave, "gsave", GraphState_Operate)                                                       \
    X(kOpGRestore, "grestore", GraphState_Operate)                                                 \
    X(kOpGRestoreAll, "grestoreall", GraphState_Operate)                                           \
    X(kOpClipSave, "clipsave", GraphState_Operate)                                                 \
    X(kOpClipRestore, "cliprestore", GraphState_Operate)                                           \
    X(kOpInitGraphics, "initgraphics", GraphState_Operate)                                         \
    X(kOpSetLineWidth, "setlinewidth", Settings_Operate)                                           \
    X(kOpCurrentLineWidth, "currentlinewidth", Settings_Operate)                                   \
    X(kOpSetLineCap, "setlinecap", Settings_Operate)                                               \
    X(kOpCurrentLineCap, "currentlinecap", Settings_Operate)                                       \
    X(kOpSetLineJoin, "setlinejoin", Settings_Operate)                                             \
    X(kOpCurrentLineJoin, "currentlinejoin", Settings_Operate)                                     \
    X(kOpSetMiterLimit, "setmiterlimit", Settings_Operate)                                         \
    X(kOpCurrentMiterLimit, "currentmiterlimit", Settings_Operate)                                 \
    X(kOpSetDash, "setdash", Settings_Operate)                                                     \
    X(kOpCurrentDash, "currentdash", Settings_Operate)                                             \
    X(kOpSetFlat, "setflat", Settings_Operate)                                                     \
    X(kOpCurrentFlat, "currentflat", Settings_Operate)                                             \
    X(kOpSetGray, "setgray", Color_Operate)                                                        \
    X(kOpCurrentGray, "currentgray", Color_Operate)                                                \
    X(kOpSetHSBColor, "sethsbcolor", Color_Operate)                                                \
    X(kOpCurrentHSBColor, "currenthsbcolor", Color_Operate)                                        \
    X(kOpSetRGBColor, "setrgbcolor", Color_Operate)                                                \
    X(kOpCurrentRGBColor, "currentrgbcolor", Color_Operate)                                        \
    X(kOpSetCMYKColor, "setcmykcolor", Color_Operate)                                              \
    X(kOpCurrentCMYKColor, "currentcmykcolor", Color_Operate)                                      \
    X(kOpSetBlackGeneration, "setblackgeneration", Color_Operate)                                  \
    X(kOpCurrentBlackGeneration, "currentblackgeneration", Color_Operate)                          \
    X(kOpSetUnderColorRemoval, "setundercolorremoval", Color_Operate)                              \
    X(kOpCurrentUnderColorRemoval, "currentundercolorremoval", Color_Operate)                      \
    X(kOpGState, "gstate", GraphState_Operate)                                                     \
    X(kOpSetGState, "setgstate", GraphState_Operate)                                               \
    X(kOpCurrentGState, "currentgstate", GraphState_Operate)                                       \
    X(kOpSetTransfer, "settransfer", Color_Operate)                                                \
    X(kOpCurrentTransfer, "currenttransfer", Color_Operate)                                        \
    X(kOpSetColorTransfer, "setcolortransfer", Color_Operate)                                      \
    X(kOpCurrentColorTransfer, "currentcolortransfer", Color_Operate)                              \
    X(kOpSetColorRendering, "setcolorrendering", Color_Operate)                                    \
    X(kOpCurrentColorRendering, "currentcolorrendering", Color_Operate)                            \
    X(kOpSetHalftone, "sethalftone", Color_Operate)                                                \
    X(kOpCurrentHalftone, "currenthalftone", Color_Operate)                                        \
    X(kOpMatrix, "matrix", GraphState_Operate)                                                     \
    X(kOpInitMatrix, "initmatrix", GraphState_Operate)                                             \
    X(kOpIdentMatrix, "identmatrix", GraphState_Operate)                                           \
    X(kOpDefaultMatrix, "defaultmatrix", GraphState_Operate)                                       \
    X(kOpCurrentMatrix, "currentmatrix", GraphState_Operate)                                       \
    X(kOpSetMatrix, "setmatrix", GraphState_Operate)                                               \
    X(kOpTranslate, "translate", GraphState_Operate)                                               \
    X(kOpScale, "scale", GraphState_Operate)                                                       \
    X(kOpRotate, "rotate", GraphState_Operate)                                                     \
    X(kOpConcat, "concat", GraphState_Operate)                                                     \
    X(kOpConcatMatrix, "concatmatrix", GraphState_Operate)                                         \
    X(kOpTransform, "transform", GraphState_Operate)                                               \
    X(kOpDTransform, "dtransform", GraphState_Operate)                                             \
    X(kOpITransform, "itransform", GraphState_Operate)                                             \
    X(kOpIDTransform, "idtransform", GraphState_Operate)                                           \
    X(kOpInvertMatrix, "invertmatrix", GraphState_Operate)                                         \
    X(kOpNewPath, "newpath", Path_Operate)                                                         \
    X(kOpCurrentPoint, "currentpoint", GraphState_Operate)                                         \
    X(kOpMoveTo, "moveto", Path_Operate)                                                           \
    X(kOpRMoveTo, "rmoveto", Path_Operate)                                                         \
    X(kOpLineTo, "lineto", Path_Operate)                                                           \
    X(kOpRLineTo, "rlineto", Path_Operate)                                                         \
    X(kOpArc, "arc", Path_Operate)                                                                 \
    X(kOpArcN, "arcn", Path_Operate)                                                               \
    X(kOpArcTo, "arcto", Path_Operate)                                                             \
    X(kOpArcT, "arct", Path_Operate)                                                               \
    X(kOpCurveTo, "curveto", Path_Operate)                                                         \
    X(kOpRCurveTo, "rcurveto", Path_Operate)                                                       \
    X(kOpClosePath, "closepath", Path_Operate)                                                     \
    X(kOpFlattenPath, "flattenpath", Path_Operate)                                                 \
    X(kOpReversePath, "reversepath", Path_Operate)                                                 \
    X(kOpStrokePath, "strokepath", Path_Operate)                                                   \
    X(kOpCharPath, "charpath", Show_Operate)                                                       \
    X(kOpPathBBox, "pathbbox", Path_Operate)                                                       \
    X(kOpPathForall, "pathforall", Path_Operate)                                                   \
    X(kOpInitClip, "initclip", Path_Operate)                                                       \
    X(kOpClip, "clip", Path_Operate)                                                               \
    X(kOpEOClip, "eoclip", Path_Operate)                                                           \
    X(kOpClipPath, "clippath", Path_Operate)                                                       \
    X(kOpSetClipState, "setclipstate", Settings_Operate)                                           \
    X(kOpErasePage, "erasepage", Unregistered)                                                     \
    X(kOpFill, "fill", Path_Operate)                                                               \
    X(kOpEOFill, "eofill", Path_Operate)                                                           \
    X(kOpStroke, "stroke", Path_Operate)                                                           \
    X(kOpShowPage, "showpage", Unregistered)                                                       \
    X(kOpCopyPage, "copypage", Unregistered)                                                       \
    X(kOpBandDevice, "banddevice", Unregistered)                                                   \
    X(kOpFrameDevice, "framedevice", Unregistered)                                                 \
    X(kOpNullDevice, "nulldevice", Unregistered)                                                   \
    X(kOpRenderBands, "renderbands", Unregistered)                                                 \
    X(kOpDefineFont, "definefont", Settings_Operate)                                               \
    X(kOpMakeFontID, "makefontID", Font_Operate)                                                   \
    X(kOpFindFont, "findfont", Unregistered)                                                       \
    X(kOpScaleFont, "scalefont", Unregistered)                                                     \
    X(kOpMakeFont, "makefont", Unregistered)                                                       \
    X(kOpSetFont, "setfont", Font_Operate)                                                         \
    X(kOpAppSetFont, ".app.setfont", Font_Operate)                                                 \
    X(kOpCurrentFont, "currentfont", Font_Operate)                                                 \
    X(kOpRootFont, "rootfont", Font_Operate)                                                       \
    X(kOpCurrentFontDict, "currentfontdict", Font_Operate)                                         \
    X(kOpShow, "show", Show_Operate)                                                               \
    X(kOpGlyphShow, "glyphshow", Show_Operate)                                                     \
    X(kOpAShow, "ashow", Show_Operate)                                                             \
    X(kOpWidthShow, "widthshow", Show_Operate)                                                     \
    X(kOpAWidthShow, "awidthshow", Show_Operate)                                                   \
    X(kOpKShow, "kshow", Show_Operate)                                                             \
    X(kOpCShow, "cshow", Show_Operate)                                                             \
    X(kOpStringWidth, "stringwidth", Show_Operate)                                                 \
    X(kOpCacheStatus, "cachestatus", Settings_Operate)                                             \
    X(kOpSetCacheDevice, "setcachedevice", Settings_Operate)                                       \
    X(kOpSetCharWidth, "setcharwidth", Settings_Operate)                                           \
    X(kOpSetCacheLimit, "setcachelimit", Settings_Operate)                                         \
    X(kOpSetFontMapping, "setfontmapping", Font_Operate)                                           \
    X(kOpGetFontMapping, "getfontmapping", Font_Operate)                                           \
    X(kOpSetHatchType, "sethatchtype", Settings_Operate)                                           \
    X(kOpCurrentHatchType, "currenthatchtype", Settings_Operate)                                   \
    X(kOpSetPageSize, "setpagesize", Settings_Operate)                                             \
    X(kOpCurrentPageSize, "currentpagesize", Settings_Operate)                                     \
    X(kOpCurrentPageDevice, "currentpagedevice", Settings_Operate)                                 \
    X(kOpSetColorSpace, "setcolorspace", Color_Operate)                                            \
    X(kOpCurrentColorSpace, "currentcolorspace", Color_Operate)                                    \
    X(kOpSetColor, "setcolor", Color_Operate)                                                      \
    X(kOpCurrentColor, "currentcolor", Color_Operate)                                              \
    X(kOpColorImage, "colorimage", Image_Operate)                                                  \
    X(kOpImage, "image", Image_Operate)                                                            \
    X(kOpImageMask, "imagemask", Image_Operate)                                                    \
    X(kOpDCTDecode, "/DCTDecode", Settings_Operate)                                                \
    X(kOpCCITTFaxDecode, "/CCITTFaxDecode", Settings_Operate)                                      \
    X(kOpLoadMetaFile, "loadmetafile", Settings_Operate)                                           \
    X(kOpPlayMetaFile, "playmetafile", Settings_Operate)                                           \
    X(kOpSetBBox, ".setbbox", Settings_Operate)                                                    \
    X(kOpGetBBox, ".getbbox", Settings_Operate)                                                    \
    X(kOpAddActiveRectangle, ".addactiverectangle", Settings_Operate)                              \
    X(kOpSetStrokeAdjust, "setstrokeadjust", Settings_Operate)                                     \
    X(kOpCurrentStrokeAdjust, "currentstrokeadjust", Settings_Operate)                             \
    X(kOpSetOverprint, "setoverprint", Settings_Operate)                                           \
    X(kOpCurrentOverprint, "currentoverprint", Settings_Operate)                                   \
    X(kOpPDFWritePageObject, "PDFWrite.PageObject", Settings_Operate)                              \
    X(kOpPDFWriteSaveObject, "PDFWrite.SaveObject", Settings_Operate)                              \
    X(kOpPDFWriteRegisterAnnotation, "PDFWrite.RegisterAnnotation", Settings_Operate)              \
    X(kOpSetTextOutMode, "settextoutmode", Settings_Operate)                                       \
    X(kOpCurrentWorldTransformFlags, "currentworldtransformflags", Settings_Operate)               \
    X(kOpSetWorldTransformFlags, "setworldtransformflags", Settings_Operate)                       \
    X(kOpShFill, "shfill", Shading_Operate)                                                        \
    X(kOpSetSmoothness, "setsmoothness", Settings_Operate)                                         \
    X(kOpCurrentSmoothness, "currentsmoothness", Settings_Operate)                                 \
    X(kOpSVGMark, "svgmark", Settings_Operate)                                                     \
    X(kOpSVGStatus, "svgstatus", Settings_Operate)                                                 \
    X(kOpSVGFrame, "svgframe", Settings_Operate)                                                   \
    X(kOpExec4Cache, ".exec4cache", ImageCache_Operate)                                            \
    X(kOpExec2Cache, ".exec2cache", Unregistered)

enum PSGraphCode : int { PSGRAPH_OPERATORS(PS_OPERATOR_CODE) kPSGraphOperatorCount };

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
