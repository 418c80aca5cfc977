// What a document puts into its SVG pages itself: animation frames (svgframe), elements with
// attributes from PostScript values (svgmark) and the text of svg: specials.
#include "kernel/operands.h"
#include "writer/writer_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

void Body(const char *text) {
    PDFWrite_Puts(PdfWriter.stream, text);
}

bool SvgPage() {
    return PdfWriter.mode == kModeSVG && PDFWrite_DocumentOpen();
}

// The SVG elements and attributes a mark may write: drawing, text, paint servers, filters and
// transform animation, no script, no foreign content and no event handler.
const char *const kMarkElements[] = {
    "a",
    "animateMotion",
    "animateTransform",
    "circle",
    "clipPath",
    "defs",
    "desc",
    "ellipse",
    "feBlend",
    "feColorMatrix",
    "feComponentTransfer",
    "feComposite",
    "feConvolveMatrix",
    "feDiffuseLighting",
    "feDisplacementMap",
    "feDistantLight",
    "feFlood",
    "feFuncA",
    "feFuncB",
    "feFuncG",
    "feFuncR",
    "feGaussianBlur",
    "feImage",
    "feMerge",
    "feMergeNode",
    "feMorphology",
    "feOffset",
    "fePointLight",
    "feSpecularLighting",
    "feSpotLight",
    "feTile",
    "feTurbulence",
    "filter",
    "g",
    "image",
    "line",
    "linearGradient",
    "marker",
    "mask",
    "mpath",
    "path",
    "pattern",
    "polygon",
    "polyline",
    "radialGradient",
    "rect",
    "stop",
    "switch",
    "symbol",
    "text",
    "textPath",
    "title",
    "tref",
    "tspan",
    "use",
};
const char *const kMarkAttributes[] = {
    "accumulate",
    "additive",
    "alignment-baseline",
    "amplitude",
    "attributeName",
    "attributeType",
    "azimuth",
    "baseFrequency",
    "baseline-shift",
    "begin",
    "bias",
    "by",
    "calcMode",
    "class",
    "clip",
    "clip-path",
    "clip-rule",
    "clipPathUnits",
    "color",
    "color-interpolation",
    "color-interpolation-filters",
    "color-rendering",
    "cx",
    "cy",
    "d",
    "diffuseConstant",
    "direction",
    "display",
    "divisor",
    "dominant-baseline",
    "dur",
    "dx",
    "dy",
    "edgeMode",
    "elevation",
    "end",
    "exponent",
    "fill",
    "fill-opacity",
    "fill-rule",
    "filter",
    "filterUnits",
    "flood-color",
    "flood-opacity",
    "font-family",
    "font-size",
    "font-size-adjust",
    "font-stretch",
    "font-style",
    "font-variant",
    "font-weight",
    "from",
    "fx",
    "fy",
    "gradientTransform",
    "gradientUnits",
    "height",
    "id",
    "image-rendering",
    "in",
    "in2",
    "intercept",
    "k1",
    "k2",
    "k3",
    "k4",
    "kernelMatrix",
    "kernelUnitLength",
    "kerning",
    "keyPoints",
    "keySplines",
    "keyTimes",
    "lengthAdjust",
    "letter-spacing",
    "lighting-color",
    "limitingConeAngle",
    "marker-end",
    "marker-mid",
    "marker-start",
    "markerHeight",
    "markerUnits",
    "markerWidth",
    "mask",
    "maskContentUnits",
    "maskUnits",
    "max",
    "method",
    "min",
    "mode",
    "numOctaves",
    "offset",
    "opacity",
    "operator",
    "order",
    "orient",
    "overflow",
    "path",
    "pathLength",
    "patternContentUnits",
    "patternTransform",
    "patternUnits",
    "points",
    "pointsAtX",
    "pointsAtY",
    "pointsAtZ",
    "preserveAlpha",
    "preserveAspectRatio",
    "primitiveUnits",
    "r",
    "radius",
    "refX",
    "refY",
    "repeatCount",
    "repeatDur",
    "restart",
    "result",
    "rotate",
    "rx",
    "ry",
    "scale",
    "seed",
    "shape-rendering",
    "slope",
    "spacing",
    "specularConstant",
    "specularExponent",
    "spreadMethod",
    "startOffset",
    "stdDeviation",
    "stitchTiles",
    "stop-color",
    "stop-opacity",
    "stroke",
    "stroke-dasharray",
    "stroke-dashoffset",
    "stroke-linecap",
    "stroke-linejoin",
    "stroke-miterlimit",
    "stroke-opacity",
    "stroke-width",
    "style",
    "surfaceScale",
    "tableValues",
    "target",
    "targetX",
    "targetY",
    "text-anchor",
    "text-decoration",
    "text-rendering",
    "textLength",
    "to",
    "transform",
    "type",
    "unicode-bidi",
    "values",
    "viewBox",
    "visibility",
    "width",
    "word-spacing",
    "writing-mode",
    "x",
    "x1",
    "x2",
    "xChannelSelector",
    "xlink:href",
    "xlink:title",
    "xml:lang",
    "xml:space",
    "y",
    "y1",
    "y2",
    "yChannelSelector",
    "z",
};

template <size_t N> bool Listed(const char *const (&list)[N], const char *name) {
    return std::any_of(list, list + N, [name](const char *entry) { return !strcmp(entry, name); });
}

// An address that runs script where a reader follows it: javascript: or vbscript:, in any
// case and with the blanks and control characters a browser skips.
bool ScriptAddress(const PSObject &value) {
    std::string text;
    if (PS_type(value) == kNameType)
        text = PS_nametext(value.value.name);
    else if (PS_type(value) == kStringType)
        text.assign((const char *)value.value.string, value.length);
    else
        return true; // an address is a name or a string
    std::string scheme;
    for (unsigned char c : text) {
        if (c <= ' ') continue;
        if (c == ':') break;
        scheme += char(tolower(c));
    }
    return scheme == "javascript" || scheme == "vbscript";
}

// Closes the clip groups (and forgets the clip) or else the text object.
void CloseOpen() {
    if (!PdfWriter.clip.empty()) {
        PDFWrite_EndClip();
        PdfWriter.clip.clear();
    } else {
        PDFWrite_EndText();
    }
}

int64_t BodyLength() {
    return PS_fileposition(PdfWriter.stream);
}

void WriteNumber(const PSObject &value) {
    if (PS_type(value) == kIntegerType)
        PDFWrite_Long(PdfWriter.stream, value.value.integer);
    else
        PDFWrite_Real(PdfWriter.stream, value.value.real);
}

bool IsNumber(const PSObject &value) {
    return PS_type(value) == kIntegerType || PS_type(value) == kRealType;
}

bool FirstName(const PSObject &array, const char *name) {
    return array.length > 0 && PS_type(array.value.array[0]) == kNameType &&
           !strcmp(PS_nametext(array.value.array[0].value.name), name);
}

PSNameId WriteAttributes(const PSObject *items, int32_t count, bool nested, const PSExecNode *node);

// The value of one attribute.
PSNameId WriteValue(const char *key, const PSObject &value, const PSExecNode *node) {
    int32_t out = PdfWriter.stream;
    int type = PS_type(value);
    bool array = type == kArrayType || type == kPackedArrayType;
    if (type == kNameType) {
        Body(SVGWrite_EscapedText(PS_nametext(value.value.name)).c_str());
    } else if (type == kStringType) {
        Body(SVGWrite_EscapedText(std::string((const char *)value.value.string, value.length))
                 .c_str());
    } else if (IsNumber(value)) {
        WriteNumber(value);
    } else if (array && !PS_isexecutable(value)) {
        if (value.length > 0 && PS_type(value.value.array[0]) == kNameType)
            return WriteAttributes(value.value.array, value.length, true, node);
        for (uint16_t i = 0; i < value.length; ++i) {
            if (!IsNumber(value.value.array[i])) {
                LogMessage("ERROR: svgmark has wrong type of argument: ", key);
                continue;
            }
            if (i) Body(",");
            WriteNumber(value.value.array[i]);
        }
    } else if (array && FirstName(value, "currentpath")) {
        SVGWrite_PathData(GC.Path.elements, GC.Path.count, out);
    } else if (array && FirstName(value, "currentpoint")) {
        int32_t depth = ps::operand_count();
        float x, y;
        SVGWrite_CurrentPoint(&x, &y);
        if (PSNameId error = ps::push_real(x)) return error;
        if (PSNameId error = ps::push_real(y)) return error;
        if (PSNameId error = PS_exec(value.value.array + 1, value.length - 1, node)) {
            if (ps::operand_count() > depth) ps::pop_to(depth);
            return error;
        }
        for (int32_t i = ps::operand_count() - depth - 1; i >= 0; --i) {
            const PSObject &left = ps::operand(i);
            if (!IsNumber(left)) {
                LogMessage("ERROR: svgmark has wrong values for argument: ", key);
                continue;
            }
            WriteNumber(left);
            if (i) Body(",");
        }
        if (ps::operand_count() > depth) ps::pop_to(depth);
    } else if (array && value.length > 0 && PS_type(value.value.array[0]) == kNameType) {
        LogMessage("ERROR: svgmark has undefined procedure in argument: ", key);
    } else {
        LogMessage("ERROR: svgmark has wrong type of argument: ", key);
    }
    return 0;
}

PSNameId WriteAttributes(const PSObject *items, int32_t count, bool nested,
                         const PSExecNode *node) {
    for (int32_t k = 0; k + 1 < count; k += 2) {
        if (PS_type(items[k]) != kNameType) continue;
        const char *key = PS_nametext(items[k].value.name);
        if (!nested && !Listed(kMarkAttributes, key)) {
            LogMessage("ERROR: svgmark writes no attribute ", key);
            continue;
        }
        if (!nested && !strcmp(key, "xlink:href") && ScriptAddress(items[k + 1])) {
            LogMessage("ERROR: svgmark writes no script address for ", key);
            continue;
        }
        Body(" ");
        Body(SVGWrite_EscapedText(key).c_str());
        Body(nested ? "(" : "=\"");
        if (PSNameId error = WriteValue(key, items[k + 1], node)) return error;
        Body(nested ? ")" : "\"");
    }
    return 0;
}

} // namespace

void SVGWrite_StartFrames() {
    if (!SvgPage()) return;
    LogMessage("SVG: ", "Start Frames");
    CloseOpen();
    SvgPageState &svg = PdfWriter.svg;
    svg.frameCount = 1;
    svg.repeatCount = 0;
    svg.frameStart = BodyLength();
}

void SVGWrite_FrameParams(PSNameId key, const PSObject *value) {
    SvgPageState &svg = PdfWriter.svg;
    if (!SvgPage() || !svg.frameCount) return;
    LogMessage("SVG: ", "Frame Params");
    const char *name = PS_nametext(key);
    if (!strcmp(name, "Dur") && IsNumber(*value)) {
        svg.frames[0].duration =
            PS_type(*value) == kIntegerType ? float(value->value.integer) : value->value.real;
        char text[32];
        snprintf(text, sizeof text, "%g", double(svg.frames[0].duration));
        LogMessage("Frame Duration: ", text);
    } else if (!strcmp(name, "repeatCount")) {
        if (PS_type(*value) == kIntegerType)
            svg.repeatCount = value->value.integer;
        else
            LogMessage("SVGWrite_FrameParams Warning: Wrong type of repeatCount");
    }
}

void SVGWrite_NextFrame() {
    SvgPageState &svg = PdfWriter.svg;
    if (!SvgPage() || !svg.frameCount) return;
    LogMessage("SVG: ", "Next Frame");
    CloseOpen();
    int32_t id = ++svg.frames[0].id;
    if (svg.frameCount < kSvgMaxFrames) svg.frames[svg.frameCount] = {id, svg.frames[0].duration};
    int32_t defs = SVGWrite_Defs();
    PDFWrite_Puts(defs, "  <g id=\"Fr");
    PDFWrite_Long(defs, id);
    PDFWrite_Puts(defs, "\">\n");
    if (BodyLength() > svg.frameStart) CopyBuffer(PdfWriter.stream, int32_t(svg.frameStart), defs);
    PDFWrite_Puts(defs, "  </g>\n");
    ++svg.frameCount;
}

void SVGWrite_EndFrames() {
    SvgPageState &svg = PdfWriter.svg;
    if (!SvgPage() || !svg.frameCount) return;
    LogMessage("SVG: ", "End Frames");
    if (svg.frameCount > 1 && BodyLength() > svg.frameStart) SVGWrite_NextFrame();
    int32_t frames = std::min(svg.frameCount, kSvgMaxFrames) - 1;
    float total = 0;
    for (int32_t i = 1; i <= frames; ++i)
        total += svg.frames[i].duration;
    int32_t out = PdfWriter.stream;
    if (frames > 0) {
        Body("<use x=\"0\" y=\"0\" xlink:href=\"#Fr");
        PDFWrite_Long(out, svg.frames[1].id);
        Body("\">\n");
        // Durations that add up to 0 leave nothing to step through.
        if (frames >= 2 && total > 0) {
            Body("  <animate attributeType=\"XML\" attributeName=\"xlink:href\"\n"
                 "    begin=\"0s\" dur=\"");
            PDFWrite_Real(out, total);
            Body("s\" repeatCount=\"");
            if (svg.repeatCount > 0)
                PDFWrite_Long(out, svg.repeatCount);
            else
                Body("indefinite");
            Body("\" fill=\"freeze\"\n    values=");
            for (int32_t i = 1; i <= frames; ++i) {
                Body(i == 1 ? "\"#Fr" : ";#Fr");
                PDFWrite_Long(out, svg.frames[i].id);
            }
            Body("\"\n    keyTimes=");
            float start = 0;
            for (int32_t i = 1; i <= frames; ++i) {
                Body(i == 1 ? "\"" : ";");
                PDFWrite_Real(out, start / total);
                start += svg.frames[i].duration;
            }
            Body("\"\n  />\n");
        }
        Body("</use>\n");
    }
    svg.frameCount = 0;
    svg.frameStart = 0;
}

PSNameId SVGWrite_Mark(PSNameId name, const PSObject *items, int32_t count, int mode,
                       const PSExecNode *node) {
    if (!SvgPage()) return 0;
    SvgPageState &svg = PdfWriter.svg;
    const char *element = name ? PS_nametext(name) : nullptr;
    if (element && !Listed(kMarkElements, element)) {
        LogMessage("ERROR: svgmark writes no element ", element);
        return 0;
    }
    bool group = element && !strcmp(element, "g");
    if (element) {
        if (group && mode == -1) {
            if (svg.specialGroups <= 0) return 0;
            --svg.specialGroups;
        }
        CloseOpen();
        Body(mode == -1 ? "</" : "<");
        Body(SVGWrite_EscapedText(element).c_str());
    }
    PSNameId error = WriteAttributes(items, count, !element, node);
    if (element) {
        Body(mode == 0 ? "/>\n" : ">\n");
        if (group && mode == 1) ++svg.specialGroups;
    }
    return error;
}

bool SVGWriteRawSpecials = false;

void SVGWrite_DocumentSpecial(const char *text) {
    if (!SvgPage() || !text) return;
    if (SVGWriteRawSpecials) {
        SVGWrite_Special(text);
    } else if (!PdfWriter.specialRefused) {
        LogMessage("WARNING: svg: specials are left out unless they are asked for: ", text);
        PdfWriter.specialRefused = true;
    }
}

void SVGWrite_Special(const char *text) {
    if (!SvgPage() || !text) return;
    while (*text && (unsigned char)*text <= ' ')
        ++text;
    LogMessage("SVG Special: ", text);
    SvgPageState &svg = PdfWriter.svg;
    if (!strncasecmp(text, "</g>", 4)) {
        if (svg.specialGroups <= 0) return;
        --svg.specialGroups;
    }
    CloseOpen();
    int32_t out = PdfWriter.stream;
    std::string literal;
    for (const char *p = text; *p; ++p) {
        if (*p != '$') {
            literal += *p;
            continue;
        }
        Body(literal.c_str());
        literal.clear();
        float x, y;
        SVGWrite_CurrentPoint(&x, &y);
        if (p[1] == 'p') {
            SVGWrite_PathData(GC.Path.elements, GC.Path.count, out);
        } else if (p[1] == 'x' || p[1] == 'y') {
            PDFWrite_Real(out, p[1] == 'x' ? x : y);
        } else if (p[1] == '-' && (p[2] == 'x' || p[2] == 'y')) {
            PDFWrite_Real(out, p[2] == 'x' ? -x : -y);
            ++p;
        }
        if (p[1]) ++p;
    }
    Body(literal.c_str());
    Body("\n");
    if (!strncasecmp(text, "<g", 2)) ++svg.specialGroups;
}
