// hyperref's dvips specials: "ps:SDict begin [ ... /OUT pdfmark end" bookmarks and "/DEST
// pdfmark" anchors; the outline also takes dvipdfmx's "pdf:outline" items. Their arrays are read
// with the kernel's scanner and never run: a page's PostScript stays out of the outline and the
// label search.
#include "dvi/document/dvi_internal.h"
#include "kernel/kernel.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace {

constexpr size_t kPdfmarkTextMax = 65535; // longer specials are no bookmark

// One token of a pdfmark's array, as far as a bookmark or anchor needs it.
struct Token {
    int type;          // kNameType, kStringType, kIntegerType or 0 for anything else
    bool executable;   // names
    std::string text;  // names and strings
    int32_t value = 0; // integers
};

// The PostScript after "ps:", "ps::" or a '"'; null for any other special.
const char *PostScriptText(const char *text) {
    if (text[0] == '"') return text + 1;
    if (strncasecmp(text, "ps:", 3) != 0) return nullptr;
    return text + (text[3] == ':' ? 4 : 3);
}

// The special's tokens from its first "[" up to pdfmark; false when it holds none or can't be
// scanned. The scanner's objects live in a save level of their own.
bool ScanPdfmark(const char *code, std::vector<Token> *tokens) {
    size_t length = strlen(code);
    if (length > kPdfmarkTextMax || !strstr(code, "pdfmark")) return false;
    int level = PS_save();
    if (level < 0) return false;
    int32_t slot = -1;
    bool found = false, open = false;
    if (!PS_stringfile(reinterpret_cast<const unsigned char *>(code), int32_t(length), &slot)) {
        PSObject token;
        while (!found && PS_token(slot, &token, 1) == 0) {
            int type = PS_type(token);
            bool executable = PS_isexecutable(token);
            std::string text;
            if (type == kNameType) text = PS_nametext(token.value.name);
            if (type == kStringType)
                text.assign(reinterpret_cast<const char *>(token.value.string), token.length);
            // The scanner gives "[" as a mark.
            if (type == kMarkType || (type == kNameType && executable && text == "[")) {
                tokens->clear();
                open = true;
                continue;
            }
            if (!open) continue;
            if (type == kNameType && executable && text == "pdfmark") {
                found = true;
                break;
            }
            Token t{type == kNameType || type == kStringType || type == kIntegerType ? type : 0,
                    executable, text};
            if (type == kIntegerType) t.value = token.value.integer;
            tokens->push_back(t);
        }
        (void)PS_closefile(slot);
    }
    (void)PS_restore(level, 1);
    return found;
}

} // namespace

bool DVI_Read_Pdfmark(const char *text, DviPdfmark *mark) {
    *mark = DviPdfmark{};
    const char *code = PostScriptText(text);
    std::vector<Token> tokens;
    if (!code || !ScanPdfmark(code, &tokens) || tokens.empty()) return false;
    const Token &kind = tokens.back();
    if (kind.type != kNameType || kind.executable) return false;
    mark->kind = kind.text;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token &key = tokens[i], &value = tokens[i + 1];
        if (key.type != kNameType || key.executable) continue;
        if (key.text == "Dest" && (value.type == kStringType || value.type == kNameType))
            mark->destination = value.text;
        else if (key.text == "Title" && value.type == kStringType)
            mark->title = value.text;
        else if (key.text == "Count" && value.type == kIntegerType)
            mark->count = value.value;
        else
            continue;
        ++i;
    }
    return true;
}

int DVI_Read_Pdfmark_Outline(DviDocument *document) {
    if (!document || !WriterHook->outlineAdd) return 0;
    struct Collected {
        int items = 0;
    } collected;
    DviActions actions{};
    actions.context = &collected;
    actions.specialsOnly = true;
    actions.special = [](void *context, int32_t, const char *text, int32_t, int32_t, int32_t) {
        DviPdfmark mark;
        int32_t level;
        bool added = false;
        if (DVI_Read_Pdf_Outline(text, &level, &mark.title, &mark.destination)) {
            const auto *title = reinterpret_cast<const unsigned char *>(mark.title.data());
            added = WriterHook->outlineAdd(level, title, int32_t(mark.title.size()),
                                           mark.destination.c_str(), 0);
        } else if (DVI_Read_Pdfmark(text, &mark) && mark.kind == "OUT") {
            const auto *title = reinterpret_cast<const unsigned char *>(mark.title.data());
            added = WriterHook->outlineAdd(mark.count, title, int32_t(mark.title.size()),
                                           mark.destination.c_str(), 1);
        }
        if (added) ++static_cast<Collected *>(context)->items;
    };
    bool opened = DVI_Run_Search(document, [&] {
        for (int32_t page = 0; page < document->totalPages; ++page)
            DVI_Scan_Page(document, page, &actions);
    });
    return opened ? collected.items : -1;
}
