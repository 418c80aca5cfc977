// The operators of the PSGraph module: one list gives their codes, table rows and handlers.
#pragma once

#include "kernel/operands.h"

// The PSGraph operators in code order: X(code, name, handler, access). Each operator has a handler
// of its own, but for families that one handler runs by the code (image, the path constructors).
// The module has two builds (PSGraphVariant): rows V(...) exist only in the page-view build, and
// rows E(X, code, name, handler, faces handler, access) run another handler in the button-face
// build, whose codes close up over the missing rows.
#define PSGRAPH_OPERATORS(X, V, E)                                                                 \
    X(kOpGSave, "gsave", OpGSave, Doc)                                                             \
    X(kOpGRestore, "grestore", OpGRestore, Doc)                                                    \
    X(kOpGRestoreAll, "grestoreall", OpGRestoreAll, Doc)                                           \
    X(kOpClipSave, "clipsave", OpClipSave, Doc)                                                    \
    X(kOpClipRestore, "cliprestore", OpClipRestore, Doc)                                           \
    X(kOpInitGraphics, "initgraphics", OpInitGraphics, Doc)                                        \
    X(kOpSetLineWidth, "setlinewidth", OpSetLineWidth, Doc)                                        \
    X(kOpCurrentLineWidth, "currentlinewidth", OpCurrentLineWidth, Doc)                            \
    X(kOpSetLineCap, "setlinecap", OpSetLineCap, Doc)                                              \
    X(kOpCurrentLineCap, "currentlinecap", OpCurrentLineCap, Doc)                                  \
    X(kOpSetLineJoin, "setlinejoin", OpSetLineJoin, Doc)                                           \
    X(kOpCurrentLineJoin, "currentlinejoin", OpCurrentLineJoin, Doc)                               \
    X(kOpSetMiterLimit, "setmiterlimit", OpSetMiterLimit, Doc)                                     \
    X(kOpCurrentMiterLimit, "currentmiterlimit", OpCurrentMiterLimit, Doc)                         \
    X(kOpSetDash, "setdash", OpSetDash, Doc)                                                       \
    X(kOpCurrentDash, "currentdash", OpCurrentDash, Doc)                                           \
    X(kOpSetFlat, "setflat", OpSetFlat, Doc)                                                       \
    X(kOpCurrentFlat, "currentflat", OpCurrentFlat, Doc)                                           \
    X(kOpSetGray, "setgray", OpSetDeviceColor, Doc)                                                \
    X(kOpCurrentGray, "currentgray", OpCurrentGray, Doc)                                           \
    X(kOpSetHSBColor, "sethsbcolor", OpSetDeviceColor, Doc)                                        \
    X(kOpCurrentHSBColor, "currenthsbcolor", OpCurrentHSBColor, Doc)                               \
    X(kOpSetRGBColor, "setrgbcolor", OpSetDeviceColor, Doc)                                        \
    X(kOpCurrentRGBColor, "currentrgbcolor", OpCurrentRGBColor, Doc)                               \
    X(kOpSetCMYKColor, "setcmykcolor", OpSetDeviceColor, Doc)                                      \
    X(kOpCurrentCMYKColor, "currentcmykcolor", OpCurrentCMYKColor, Doc)                            \
    X(kOpSetBlackGeneration, "setblackgeneration", OpSetBlackGeneration, Doc)                      \
    X(kOpCurrentBlackGeneration, "currentblackgeneration", OpCurrentBlackGeneration, Doc)          \
    X(kOpSetUnderColorRemoval, "setundercolorremoval", OpSetUnderColorRemoval, Doc)                \
    X(kOpCurrentUnderColorRemoval, "currentundercolorremoval", OpCurrentUnderColorRemoval, Doc)    \
    X(kOpGState, "gstate", OpGStateObject, Doc)                                                    \
    X(kOpSetGState, "setgstate", OpGStateObject, Doc)                                              \
    X(kOpCurrentGState, "currentgstate", OpGStateObject, Doc)                                      \
    X(kOpSetTransfer, "settransfer", OpSetTransfer, Doc)                                           \
    X(kOpCurrentTransfer, "currenttransfer", OpCurrentTransfer, Doc)                               \
    X(kOpSetColorTransfer, "setcolortransfer", OpSetColorTransfer, Doc)                            \
    X(kOpCurrentColorTransfer, "currentcolortransfer", OpCurrentColorTransfer, Doc)                \
    X(kOpSetColorRendering, "setcolorrendering", OpSetColorRendering, Doc)                         \
    X(kOpCurrentColorRendering, "currentcolorrendering", OpCurrentColorRendering, Doc)             \
    X(kOpSetHalftone, "sethalftone", OpSetHalftone, Doc)                                           \
    X(kOpCurrentHalftone, "currenthalftone", OpCurrentHalftone, Doc)                               \
    X(kOpMatrix, "matrix", OpMatrix, Doc)                                                          \
    X(kOpInitMatrix, "initmatrix", OpInitMatrix, Doc)                                              \
    X(kOpIdentMatrix, "identmatrix", OpIdentMatrix, Doc)                                           \
    X(kOpDefaultMatrix, "defaultmatrix", OpDefaultMatrix, Doc)                                     \
    X(kOpCurrentMatrix, "currentmatrix", OpCurrentMatrix, Doc)                                     \
    X(kOpSetMatrix, "setmatrix", OpSetOrConcatMatrix, Doc)                                         \
    X(kOpTranslate, "translate", OpTransformation, Doc)                                            \
    X(kOpScale, "scale", OpTransformation, Doc)                                                    \
    X(kOpRotate, "rotate", OpTransformation, Doc)                                                  \
    X(kOpConcat, "concat", OpSetOrConcatMatrix, Doc)                                               \
    X(kOpConcatMatrix, "concatmatrix", OpConcatMatrix, Doc)                                        \
    X(kOpTransform, "transform", OpPointTransform, Doc)                                            \
    X(kOpDTransform, "dtransform", OpPointTransform, Doc)                                          \
    X(kOpITransform, "itransform", OpPointTransform, Doc)                                          \
    X(kOpIDTransform, "idtransform", OpPointTransform, Doc)                                        \
    X(kOpInvertMatrix, "invertmatrix", OpInvertMatrix, Doc)                                        \
    X(kOpNewPath, "newpath", OpNewPath, Doc)                                                       \
    X(kOpCurrentPoint, "currentpoint", OpCurrentPoint, Doc)                                        \
    X(kOpMoveTo, "moveto", OpConstructPath, Doc)                                                   \
    X(kOpRMoveTo, "rmoveto", OpConstructPath, Doc)                                                 \
    X(kOpLineTo, "lineto", OpConstructPath, Doc)                                                   \
    X(kOpRLineTo, "rlineto", OpConstructPath, Doc)                                                 \
    X(kOpArc, "arc", OpConstructPath, Doc)                                                         \
    X(kOpArcN, "arcn", OpConstructPath, Doc)                                                       \
    X(kOpArcTo, "arcto", OpConstructPath, Doc)                                                     \
    X(kOpArcT, "arct", OpConstructPath, Doc)                                                       \
    X(kOpCurveTo, "curveto", OpConstructPath, Doc)                                                 \
    X(kOpRCurveTo, "rcurveto", OpConstructPath, Doc)                                               \
    X(kOpClosePath, "closepath", OpClosePath, Doc)                                                 \
    X(kOpFlattenPath, "flattenpath", OpFlattenPath, Doc)                                           \
    X(kOpReversePath, "reversepath", OpReversePath, Doc)                                           \
    X(kOpStrokePath, "strokepath", OpStrokePath, Doc)                                              \
    X(kOpCharPath, "charpath", OpCharPath, Doc)                                                    \
    X(kOpPathBBox, "pathbbox", OpPathBBox, Doc)                                                    \
    X(kOpPathForall, "pathforall", OpPathForall, Doc)                                              \
    X(kOpInitClip, "initclip", OpInitClip, Doc)                                                    \
    X(kOpClip, "clip", OpClip, Doc)                                                                \
    X(kOpEOClip, "eoclip", OpClip, Doc)                                                            \
    X(kOpClipPath, "clippath", OpClipPath, Doc)                                                    \
    X(kOpSetClipState, "setclipstate", OpSetClipState, Doc)                                        \
    X(kOpErasePage, "erasepage", PSGraph_Unregistered, Doc)                                        \
    X(kOpFill, "fill", OpPaintPath, Doc)                                                           \
    X(kOpEOFill, "eofill", OpPaintPath, Doc)                                                       \
    X(kOpStroke, "stroke", OpPaintPath, Doc)                                                       \
    X(kOpShowPage, "showpage", PSGraph_Unregistered, Doc)                                          \
    X(kOpCopyPage, "copypage", PSGraph_Unregistered, Doc)                                          \
    X(kOpBandDevice, "banddevice", PSGraph_Unregistered, Doc)                                      \
    X(kOpFrameDevice, "framedevice", PSGraph_Unregistered, Doc)                                    \
    X(kOpNullDevice, "nulldevice", OpNullDevice, Doc)                                              \
    X(kOpRenderBands, "renderbands", PSGraph_Unregistered, Doc)                                    \
    X(kOpDefineFont, "definefont", OpDefineFont, Doc)                                              \
    X(kOpMakeFontID, "makefontID", OpMakeFontID, Doc)                                              \
    X(kOpFindFont, "findfont", PSGraph_Unregistered, Doc)                                          \
    X(kOpScaleFont, "scalefont", PSGraph_Unregistered, Doc)                                        \
    X(kOpMakeFont, "makefont", PSGraph_Unregistered, Doc)                                          \
    X(kOpSetFont, "setfont", OpSetFont, Doc)                                                       \
    X(kOpAppSetFont, ".app.setfont", OpAppSetFont, Doc)                                            \
    X(kOpCurrentFont, "currentfont", OpCurrentFont, Doc)                                           \
    X(kOpRootFont, "rootfont", OpRootFont, Doc)                                                    \
    X(kOpCurrentFontDict, "currentfontdict", OpCurrentFontDict, Doc)                               \
    X(kOpShow, "show", OpShow, Doc)                                                                \
    X(kOpGlyphShow, "glyphshow", OpGlyphShow, Doc)                                                 \
    X(kOpAShow, "ashow", OpAShow, Doc)                                                             \
    X(kOpWidthShow, "widthshow", OpWidthShow, Doc)                                                 \
    X(kOpAWidthShow, "awidthshow", OpAWidthShow, Doc)                                              \
    X(kOpKShow, "kshow", OpKShowOrCShow, Doc)                                                      \
    X(kOpCShow, "cshow", OpKShowOrCShow, Doc)                                                      \
    X(kOpStringWidth, "stringwidth", OpStringWidth, Doc)                                           \
    X(kOpCacheStatus, "cachestatus", OpCacheStatus, Doc)                                           \
    X(kOpSetCacheDevice, "setcachedevice", OpSetCacheDevice, Doc)                                  \
    X(kOpSetCharWidth, "setcharwidth", OpSetCharWidth, Doc)                                        \
    X(kOpSetCacheLimit, "setcachelimit", OpSetCacheLimit, Doc)                                     \
    X(kOpSetFontMapping, "setfontmapping", OpSetFontMapping, Doc)                                  \
    X(kOpGetFontMapping, "getfontmapping", OpGetFontMapping, Doc)                                  \
    X(kOpSetHatchType, "sethatchtype", OpSetHatchType, Doc)                                        \
    X(kOpCurrentHatchType, "currenthatchtype", OpCurrentHatchType, Doc)                            \
    E(X, kOpSetPageSize, "setpagesize", OpSetPageSize, OpStorePageSize, Doc)                       \
    X(kOpCurrentPageSize, "currentpagesize", OpCurrentPageSize, Doc)                               \
    X(kOpCurrentPageDevice, "currentpagedevice", OpCurrentPageDevice, Doc)                         \
    X(kOpSetColorSpace, "setcolorspace", OpSetColorSpace, Doc)                                     \
    X(kOpCurrentColorSpace, "currentcolorspace", OpCurrentColorSpace, Doc)                         \
    X(kOpSetColor, "setcolor", OpSetColor, Doc)                                                    \
    X(kOpCurrentColor, "currentcolor", OpCurrentColor, Doc)                                        \
    X(kOpColorImage, "colorimage", Image_Operate, Doc)                                             \
    X(kOpImage, "image", Image_Operate, Doc)                                                       \
    X(kOpImageMask, "imagemask", Image_Operate, Doc)                                               \
    X(kOpDCTDecode, "/DCTDecode", OpDCTDecode, Doc)                                                \
    X(kOpCCITTFaxDecode, "/CCITTFaxDecode", OpCCITTFaxDecode, Doc)                                 \
    V(kOpLoadMetaFile, "loadmetafile", OpLoadMetaFile, Doc)                                        \
    V(kOpPlayMetaFile, "playmetafile", OpPlayMetaFile, Doc)                                        \
    X(kOpSetBBox, ".setbbox", OpSetBBox, Doc)                                                      \
    X(kOpGetBBox, ".getbbox", OpGetBBox, Doc)                                                      \
    X(kOpAddActiveRectangle, ".addactiverectangle", OpAddActiveRectangle, Doc)                     \
    X(kOpSetStrokeAdjust, "setstrokeadjust", OpSetStrokeAdjust, Doc)                               \
    X(kOpCurrentStrokeAdjust, "currentstrokeadjust", OpCurrentStrokeAdjust, Doc)                   \
    X(kOpSetOverprint, "setoverprint", OpSetOverprint, Doc)                                        \
    X(kOpCurrentOverprint, "currentoverprint", OpCurrentOverprint, Doc)                            \
    V(kOpPDFWritePageObject, "PDFWrite.PageObject", OpPDFWritePageObject, Doc)                     \
    V(kOpPDFWriteSaveObject, "PDFWrite.SaveObject", OpPDFWriteSaveObject, Doc)                     \
    V(kOpPDFWriteRegisterAnnotation, "PDFWrite.RegisterAnnotation", OpPDFWriteRegisterAnnotation,  \
      Doc)                                                                                         \
    X(kOpSetTextOutMode, "settextoutmode", OpSetTextOutMode, Doc)                                  \
    X(kOpCurrentWorldTransformFlags, "currentworldtransformflags", OpCurrentWorldTransformFlags,   \
      Doc)                                                                                         \
    X(kOpSetWorldTransformFlags, "setworldtransformflags", OpSetWorldTransformFlags, Doc)          \
    X(kOpShFill, "shfill", Shading_Operate, Doc)                                                   \
    X(kOpSetSmoothness, "setsmoothness", OpSetSmoothness, Doc)                                     \
    X(kOpCurrentSmoothness, "currentsmoothness", OpCurrentSmoothness, Doc)                         \
    V(kOpSVGMark, "svgmark", OpSVGMark, Doc)                                                       \
    V(kOpSVGStatus, "svgstatus", OpSVGStatus, Doc)                                                 \
    V(kOpSVGFrame, "svgframe", OpSVGFrame, Doc)                                                    \
    E(X, kOpExec4Cache, ".exec4cache", ImageCache_Operate, ImageCache_RunAtOnce, Doc)              \
    E(X, kOpExec2Cache, ".exec2cache", ImageCache_Operate, ImageCache_RunAtOnce, Doc)              \
    X(kOpSystemFontFile, ".systemfontfile", OpSystemFontFile, Doc)                                 \
    X(kOpStringAdvance, ".stringadvance", OpStringAdvance, Doc)                                    \
    X(kOpSetFillConstantAlpha, ".setfillconstantalpha", OpSetFillConstantAlpha, Doc)               \
    X(kOpSetStrokeConstantAlpha, ".setstrokeconstantalpha", OpSetStrokeConstantAlpha, Doc)

// The list as the page-view build has it, and as the button-face build has it.
#define PSGRAPH_PAGE_VIEW_ROW(X, code, name, handler, faces_handler, access)                       \
    X(code, name, handler, access)
// X takes the place of V as well, so the rows of the page view come out like plain ones, while E
// rows first lose their faces handler. X must therefore accept four arguments: code, name, handler
// and access. The setpagesize row, for example, becomes X(kOpSetPageSize, "setpagesize",
// OpSetPageSize, Doc). The list puts nothing between its rows, so X has to supply the comma or
// semicolon that its use needs. Doc arrives as a bare token, which X must ignore or turn into
// something that is declared where the list is expanded.
#define PSGRAPH_PAGE_VIEW_OPERATORS(X) PSGRAPH_OPERATORS(X, X, PSGRAPH_PAGE_VIEW_ROW)
// Stands in for V and expands to nothing, so a dropped row leaves neither an entry nor a stray
// separator. It still names four parameters, because a macro call with the wrong number of
// arguments does not compile. The effect on positions adds up: .setbbox comes right after
// /CCITTFaxDecode, two places earlier than in the page-view list, and .exec4cache, after the last
// of the eight V rows, stands eight places earlier. From .setbbox on, a position in the shorter
// list is thus not a PSGraphCode value.
#define PSGRAPH_NO_ROW(code, name, handler, access)
// Takes the same six arguments as PSGRAPH_PAGE_VIEW_ROW, since either may fill the E slot, but
// passes on the faces handler. Code and name stay the same, so the operator keeps its name and its
// place and just its function changes: setpagesize runs OpStorePageSize, and .exec4cache and
// .exec2cache run ImageCache_RunAtOnce. X comes in as the first argument because a macro body can
// use the caller's row macro only when it is handed over as a parameter.
#define PSGRAPH_FACES_ROW(X, code, name, handler, faces_handler, access)                           \
    X(code, name, faces_handler, access)
// Both lists are expansions of PSGRAPH_OPERATORS, so they cannot drift apart in names or order. A
// new operator is added there once, and the wrapper of its row decides where it appears: X for the
// same handler in both builds, V for the page view alone, E when the button faces need another
// function. A new V row widens the gap between faces positions and codes for the rows after it, so
// code that works with faces positions must map them to codes, not use them directly.
#define PSGRAPH_FACES_OPERATORS(X) PSGRAPH_OPERATORS(X, PSGRAPH_NO_ROW, PSGRAPH_FACES_ROW)

// Built from the longer list, so the names of the V rows exist in both builds and a handler may
// compare with them anywhere. The closing enumerator has no value of its own and is one more than
// the code of the last row, .setstrokeconstantalpha; a new row has to stay before it. It belongs
// to the page-view list and is too large as a row count for the button faces. Inserting or moving
// a row can renumber those after it, which does no harm to code that uses the names, as Construct
// and Paint do, but would break a number written out by hand.
enum PSGraphCode : int { PSGRAPH_PAGE_VIEW_OPERATORS(PS_OPERATOR_CODE) kPSGraphOperatorCount };

// The handlers: 0, or the error to raise (ps::dispatch raises it). They get the page-view
// build's code in both builds.
#define PSGRAPH_HANDLER_DECLARATION(code, name, handler, access)                                   \
    PSNameId handler(int, ps::OperatorCall &);
// Declares a function for each row, so a family repeats its declaration: OpConstructPath comes out
// ten times, once for each path constructor. C++ allows this as long as the declarations agree,
// which the shared macro ensures. The second expansion is needed for OpStorePageSize and
// ImageCache_RunAtOnce, which the page-view list does not name. The functions are declared at
// global scope, so their definitions must stand outside unnamed namespaces, as the Op functions of
// path_operators.cpp do; inside one, a definition would be a different function and the declared
// one would stay undefined.
PSGRAPH_PAGE_VIEW_OPERATORS(PSGRAPH_HANDLER_DECLARATION)
PSGRAPH_FACES_OPERATORS(PSGRAPH_HANDLER_DECLARATION)
#undef PSGRAPH_HANDLER_DECLARATION

// The call of the operator that runs now, for native code that runs PostScript; null outside
// the module's operators.
ps::OperatorCall *PSGraph_CurrentCall();
// Entry points that hosts call outside any operator (PS_APPshow) make a call of their own
// current while they run, so PostScript they start runs under the innermost running node.
struct PSGraphNativeCall {
    // Held by value, so the call lives exactly as long as this object. PSGraph_CurrentCall hands
    // out pointers, and one that points here must not be kept after the object is gone.
    ps::OperatorCall call;
    // There is no initialiser here, so the constructor has to set it before it is read. It must be
    // able to hold null, as PSGraph_CurrentCall gives null when no operator of the module is
    // running, which is just when hosts use this type.
    ps::OperatorCall *outer;
    // Use it as a named local that stays in scope until the PostScript has finished. An unnamed
    // temporary would be destroyed at the end of its own statement, before the next one could
    // start any PostScript under it. With explicit, a plain PSObject pointer cannot turn into a
    // call unnoticed, for example when it is passed as an argument.
    explicit PSGraphNativeCall(const PSObject *op);
    // Runs on each normal way out of the scope, early error returns included, so an entry point
    // needs no clean-up of its own before it returns. Locals are destroyed in reverse order of
    // their construction, so nested native calls end innermost first.
    ~PSGraphNativeCall();
    // A copy would hold a second call at another address, while a pointer to the current call
    // would still lead to the first, and the destructor would run once for each of them. Deleting
    // the copy also leaves the type without a move constructor, so it cannot be handed over by
    // value from a variable or kept in a vector that grows.
    PSGraphNativeCall(const PSGraphNativeCall &) = delete;
    // Assignment would replace call and outer in an object that is already in use, losing what its
    // destructor needs from its own constructor. Together with the deleted copy this ties one
    // construction to one destruction.
    PSGraphNativeCall &operator=(const PSGraphNativeCall &) = delete;
};
