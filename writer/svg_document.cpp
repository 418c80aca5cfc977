// SVG documents: one file per page (plain or gzip-compressed) with its definitions and body,
// the names of the page and side files, links into the page files, the navigation bar and
// the HTML index of an .html or .htm export.
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "writer/writer_internal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kBarWidth = 112, kBarHeight = 30; // the bar's own units

const char kPrologue[] = "<?xml version=\"1.0\" standalone=\"no\"?>\n"
                         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 20010904//EN\"\n"
                         "  \"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n";

const char kNavFilter[] =
    "  <filter id=\"NBFilter\">\n"
    "\t<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"1\" result=\"blur\"/>\n"
    "\t<feOffset in=\"blur\" dx=\"3\" dy=\"3\" result=\"offsetBlur\"/>\n"
    "\t<feSpecularLighting in=\"blur\" surfaceScale=\"3\" specularConstant=\"1\" "
    "specularExponent=\"10\" lighting-color=\"white\" result=\"specOut\">"
    "<fePointLight x=\"-5000\" y=\"-10000\" z=\"2000\"/></feSpecularLighting>\n"
    "\t<feComposite in=\"specOut\" in2=\"SourceAlpha\" operator=\"in\" result=\"specOut\"/>\n"
    "\t<feComposite in=\"SourceGraphic\" in2=\"specOut\" operator=\"arithmetic\" k1=\"0\" "
    "k2=\"1\" k3=\"1\" k4=\"0\" result=\"litPaint\"/>\n"
    "\t<feMerge><feMergeNode in=\"offsetBlur\"/><feMergeNode in=\"litPaint\"/></feMerge>\n"
    "  </filter>\n";

struct NavButton {
    const char *target;
    float x, y;
    const char *path;
};
const NavButton kButtons[] = {
    {"menu:FirstPage", 10, 5, "M0,0L-3,0L-3,20L0,20Z M0,10L15,0L15,20Z"},
    {"menu:PrevPage", 34, 5, "M0,10L15,0L15,20Z"},
    {"menu:NextPage", 61, 5, "M0,0L15,10L0,20Z"},
    {"menu:LastPage", 85, 5, "M0,0L15,10L0,20Z M15,0L18,0L18,20L15,20Z"},
};

void Body(const char *text) {
    PDFWrite_Puts(PdfWriter.stream, text);
}

// Where the file name of a path begins.
size_t FileNameStart(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The extension of a path's file name (with its "."), or "".
std::string Extension(const std::string &path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < FileNameStart(path)) return "";
    return path.substr(dot);
}

// The output path without the extension of its file name.
std::string BasePath() {
    const std::string &path = PdfWriter.path;
    return path.substr(0, path.size() - Extension(path).size());
}

bool Compressed() {
    return PdfParams.compression > 0;
}

// Opens a page file and writes the prologue; false after the warning.
bool OpenPageFile(const std::string &path) {
    int32_t slot = -1;
    std::string temporary = PDFWrite_StageFile(path);
    PSNameId error = temporary.empty() ? PSErr.ioerror
                     : Compressed()    ? GZ_file(temporary.c_str(), "wb", &slot)
                                       : PS_file(temporary.c_str(), "wb", &slot);
    if (error) {
        LogMessage("WARNING: Can't create file: ", path.c_str());
        PDFWrite_DropStaged(path);
        return false;
    }
    PSFileSlots[slot].saveLevel = 0; // open across the document's save levels
    PdfWriter.document = slot;
    PdfWriter.pageFile = path;
    PDFWrite_Puts(slot, kPrologue);
    return true;
}

// A URL scheme (two letters or more before ":"): a target that is no document of ours.
bool HasScheme(const char *target) {
    const char *p = target;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
           (p > target && *p >= '0' && *p <= '9') ||
           (p > target && (*p == '+' || *p == '-' || *p == '.')))
        ++p;
    return *p == ':' && p - target >= 2;
}

// The opening tag of a link to an href (escaped), with the frame target when given.
std::string LinkTag(const std::string &href, const char *frame) {
    std::string tag = "<a xlink:href=\"" + SVGWrite_EscapedText(href) + "\"";
    if (frame) tag += std::string(" target=\"") + frame + "\"";
    return tag + ">";
}

void CloseWrittenRun() {
    if (PdfWriter.textOpen && PdfWriter.runOpen) {
        Body("\n  </tspan>\n");
        PdfWriter.runOpen = false;
    }
}

// The pending link of a target; empty when it gets none.
std::string LinkFor(const char *text) {
    while (*text && (unsigned char)*text <= ' ')
        ++text;
    if (!strncasecmp(text, "file:", 5)) {
        text += 5;
        while (*text && (unsigned char)*text <= ' ')
            ++text;
    }
    if (!strncasecmp(text, "javascript:", 11)) {
        LogMessage("WARNING: A script link is left out: ", text);
        return "";
    }
    if (text[0] == '#') {
        int32_t page = Resolve_Destination(text + 1);
        if (page < 0) {
            LogMessage("WARNING: Unresolved local reference: ", text);
            return "";
        }
        return LinkTag(SVGWrite_PageFileName(page, true), nullptr);
    }
    if (!strncasecmp(text, "menu:", 5)) {
        const char *word = text + 5;
        int32_t current = PdfWriter.currentPage;
        bool first = current == PdfWriter.firstPage, last = current == PdfWriter.lastPage;
        int32_t page = -1;
        if (!strcasecmp(word, "FirstPage") && !first) page = PdfWriter.firstPage;
        if (!strcasecmp(word, "PrevPage") && !first) page = PdfWriter.previousPage;
        if (!strcasecmp(word, "NextPage") && !last) page = Dvi.kept.exportRange.next;
        if (!strcasecmp(word, "LastPage") && !last) page = PdfWriter.lastPage;
        if (page < 0) return "";
        return LinkTag(SVGWrite_PageFileName(page, true), nullptr);
    }
    std::string target = text;
    size_t hash = target.find('#');
    std::string fragment = hash == std::string::npos ? "" : target.substr(hash + 1);
    std::string document = target.substr(0, hash);
    std::string extension = Extension(document);
    if (HasScheme(text) || (!extension.empty() && strcasecmp(extension.c_str(), ".dvv") != 0) ||
        FileNameStart(document) == document.size())
        return LinkTag(target, nullptr);
    // Another document exported the same way.
    std::string own = Extension(PdfWriter.path);
    if (own.empty()) own = ".svg";
    std::string href = document.substr(0, document.size() - extension.size()) + own;
    if (hash != std::string::npos) href += "#" + fragment;
    return LinkTag(href, strcasecmp(own.c_str(), ".svg") != 0 ? "_parent" : nullptr);
}

// One item of the navigation bar.
void NavItem(float x, float y, const char *path, int32_t color, bool background) {
    float s = float(Dvi.kept.svgBar.height) / kBarHeight;
    SVGWrite_OpenPendingLink();
    float width = PDFWrite_PageWidth(), height = PDFWrite_PageHeight();
    long h = Dvi.kept.svgBar.flags & 1
                 ? long(width - kBarWidth * s - float(Dvi.kept.svgBar.x) + x * s)
                 : long(x * s) + Dvi.kept.svgBar.x;
    long v = Dvi.kept.svgBar.flags & 2
                 ? long(height - kBarHeight * s - float(Dvi.kept.svgBar.y) + y * s)
                 : long(y * s) + Dvi.kept.svgBar.y;
    int32_t out = PdfWriter.stream;
    char text[64];
    Body("<path ");
    if (PdfWriter.svg.linkWritten || background) Body("filter=\"url(#NBFilter)\" ");
    snprintf(text, sizeof text, "fill=\"#%06X\" transform=\"translate(%ld,%ld)",
             unsigned(color) & 0xFFFFFF, h, v);
    Body(text);
    if (s != 1) {
        Body(" scale(");
        PDFWrite_Real(out, s);
        Body(")");
    }
    Body("\" d=\"");
    Body(path);
    Body("\"/>\n");
}

void NavBar() {
    PDFWrite_EndText();
    PDFWrite_Puts(SVGWrite_Defs(), kNavFilter);
    NavItem(0, 0, "M0,0L112,0L112,30L0,30Z", Dvi.kept.svgBar.background, true);
    for (const NavButton &button : kButtons) {
        SVGWrite_BeginLink(button.target);
        NavItem(button.x, button.y, button.path, Dvi.kept.svgBar.button, false);
        SVGWrite_EndLink();
    }
}

void WriteIndex() {
    std::string path = BasePath() + "_toc.html";
    std::string temporary = PDFWrite_StageFile(path);
    int32_t slot = -1;
    if (temporary.empty() || PS_file(temporary.c_str(), "wb", &slot)) {
        LogMessage("WARNING: Can't create file: ", path.c_str());
        PDFWrite_DropStaged(path);
        return;
    }
    std::string first = SVGWrite_PageFileName(PdfWriter.firstPage, true);
    PDFWrite_Puts(slot, "<html>\n\n<head>\n<title>");
    PDFWrite_Puts(slot, SVGWrite_EscapedText(first).c_str());
    PDFWrite_Puts(slot, " Document Outline and Page Index</title>\n</head>\n\n"
                        "<body bgcolor=\"#C0C0C0\">\n<ul>\n");
    SVGWrite_OutlineIndex(slot);
    PDFWrite_Puts(slot, "<li>Pages\n<ul>\n");
    for (int32_t i = 0; i <= PdfWriter.lastPage && i < PdfWriter.pageCount; ++i) {
        if (!PdfWriter.pageObjects[size_t(i)]) continue;
        PDFWrite_Puts(slot, "<li><a href=\"");
        PDFWrite_Puts(slot, SVGWrite_EscapedText(SVGWrite_PageFileName(i, true)).c_str());
        PDFWrite_Puts(slot, "\" target=\"Pellin-main\">");
        PDFWrite_Long(slot, i + 1);
        PDFWrite_Puts(slot, "</a>\n");
    }
    PDFWrite_Puts(slot, "</ul>\n</ul>\n\n</body>\n\n</html>\n");
    if (PS_slotfault(slot)) PdfWriter.failed = true;
    (void)PS_closefile(slot); // our open slot: can't fail
}

} // namespace

std::string SVGWrite_EscapedText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    const unsigned char *p = (const unsigned char *)text.data(), *end = p + text.size();
    char reference[16];
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += char(c);
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += "&#xFFFD;";
                else
                    out += char(c);
            }
            ++p;
            continue;
        }
        // A UTF-8 sequence is kept; any other byte is read as Latin-1.
        int length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool valid = length > 0 && end - p >= length;
        for (int i = 1; valid && i < length; ++i)
            valid = (p[i] & 0xC0) == 0x80;
        if (valid) {
            out.append((const char *)p, size_t(length));
            p += length;
        } else {
            snprintf(reference, sizeof reference, "&#x%X;", c);
            out += reference;
            ++p;
        }
    }
    return out;
}

std::string SVGWrite_SideFileName(int32_t number) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, "_x%d.png", int(number));
    return BasePath() + suffix;
}

const char *SVGWrite_PageFileName(int32_t page, bool nameOnly) {
    static std::string name;
    name = BasePath();
    if (nameOnly) name.erase(0, FileNameStart(name));
    if (page == PdfWriter.firstPage) {
        name += ".svg";
    } else {
        char suffix[32];
        snprintf(suffix, sizeof suffix, "_p%d.svg", int(page));
        name += suffix;
    }
    if (Compressed()) name += "z";
    return name.c_str();
}

bool SVGWrite_IsSvgPath(const char *path) {
    std::string extension = Extension(path);
    for (const char *svg : {".svg", ".svgz", ".html", ".htm"})
        if (!strcasecmp(extension.c_str(), svg)) return true;
    return false;
}

int SVGWrite_StartDoc() {
    PDFWriteDriver.Device = "SVG";
    SVGWrite_LoadGlyphText();
    if (!OpenPageFile(SVGWrite_PageFileName(PdfWriter.firstPage, false))) return 0;
    if (Dvi.kept.current) DVI_Collect_Targets(Dvi.kept.current);
    return 1;
}

int SVGWrite_BeginPage(int page) {
    PdfWriter.svg = SvgPageState();
    PdfWriter.svg.frames[0].duration = 0.1f;
    for (auto &font : PdfWriter.fonts)
        memset(font->usedCodes, 0, sizeof font->usedCodes);
    if (PdfWriter.document < 0 && !OpenPageFile(SVGWrite_PageFileName(page, false))) return 0;
    if (page >= 0 && page < PdfWriter.pageCount && !PdfWriter.pageObjects[size_t(page)])
        PdfWriter.pageObjects[size_t(page)] = PDFWrite_NewObject();
    return 1;
}

int32_t SVGWrite_Defs() {
    int32_t out = PdfWriter.document;
    if (PdfWriter.svg.rootWritten) return out;
    PdfWriter.svg.rootWritten = true;
    PDFWrite_Puts(out, "<svg width=\"100%\" height=\"100%\" viewBox=\"0 0 ");
    PDFWrite_RealBlank(out, PDFWrite_PageWidth());
    PDFWrite_Real(out, PDFWrite_PageHeight());
    PDFWrite_Puts(out, "\"\n     xmlns=\"http://www.w3.org/2000/svg\""
                       "\n     xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                       "\n     xmlns:a=\"http://ns.adobe.com/AdobeSVGViewerExtensions/3.0/\">\n"
                       "<defs>\n");
    return out;
}

void SVGWrite_ClosePage() {
    PDFWrite_CloseClip();
    SvgPageState &svg = PdfWriter.svg;
    if (svg.linkWritten) {
        Body(" </a>\n");
        svg.linkWritten = false;
    }
    while (svg.specialGroups > 0)
        SVGWrite_Special("</g>");
    if (Dvi.kept.svgBar.flags & 4) NavBar();
}

int SVGWrite_EndPage(const std::string &body) {
    int32_t out = SVGWrite_Defs();
    PDFWrite_WriteFonts();
    PDFWrite_Puts(out, "</defs>\n");
    PS_writebytes(out, body.data(), body.size());
    PDFWrite_Puts(out, "</svg>\n");
    if (PS_slotfault(out)) PdfWriter.failed = true;
    (void)PS_closefile(out); // our open slot: can't fail
    PdfWriter.document = -1;
    PdfWriter.kids.push_back(0);
    return PdfWriter.failed ? 0 : 1;
}

void SVGWrite_EndDoc() {
    if (PdfWriter.document >= 0) {              // opened for a page that never ended
        (void)PS_closefile(PdfWriter.document); // ours: can't fail
        PdfWriter.document = -1;
        PDFWrite_DropStaged(PdfWriter.pageFile);
        if (PdfWriter.kids.empty())
            LogMessage("SVGWrite: No pages were written: ", PdfWriter.path.c_str());
    }
    std::string extension = Extension(PdfWriter.path);
    if (!PdfWriter.kids.empty() &&
        (!strcasecmp(extension.c_str(), ".html") || !strcasecmp(extension.c_str(), ".htm")))
        WriteIndex();
}

void SVGWrite_OpenPendingLink() {
    SvgPageState &svg = PdfWriter.svg;
    if (svg.pendingLink.empty() || svg.linkWritten) return;
    Body(" ");
    Body(svg.pendingLink.c_str());
    Body("\n");
    svg.linkWritten = true;
}

void SVGWrite_BeginLink(const char *target) {
    SvgPageState &svg = PdfWriter.svg;
    if (svg.linkWritten) {
        CloseWrittenRun();
        Body("</a>");
        svg.linkWritten = false;
    }
    svg.pendingLink = LinkFor(target ? target : "");
    CloseWrittenRun();
}

void SVGWrite_EndLink() {
    SvgPageState &svg = PdfWriter.svg;
    svg.pendingLink.clear();
    if (!svg.linkWritten) return;
    CloseWrittenRun();
    Body(" </a>\n");
    svg.linkWritten = false;
}

std::string SVGWrite_IndexLink(const char *name) {
    std::string saved = PdfWriter.svg.pendingLink;
    std::string tag = LinkFor((std::string("#") + name).c_str());
    PdfWriter.svg.pendingLink = saved;
    if (tag.empty()) return tag;
    size_t xlink = tag.find("xlink:");
    if (xlink != std::string::npos) tag.erase(xlink, 6);
    if (tag.find("target=\"") == std::string::npos)
        tag.replace(tag.size() - 1, 1, " target=\"Pellin-main\">");
    return tag;
}
