// Path expressions of the search: variables, braces, the split into search
// elements, and the lexical normalisation of paths built from outside names.
#include "tansyl/tansyl_internal.h"

#include "platform/folders.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace {

constexpr const char *kRecursion = "ERROR: Variable Recursion: ";
constexpr const char *kRecursionLink = " <- ";
constexpr const char *kMissedInString = "ERROR: Missed variable terminator ('}') in string: ";
constexpr const char *kMissedInDefinition =
    "ERROR: Missed variable terminator ('}') in definition of: ";
// A format for snprintf, unlike its neighbours, which are logged as they stand.
constexpr const char *kDefinitionText = "ERROR: %s=";
constexpr const char *kBadExpression = "ERROR: Bad variable expression: ";
constexpr const char *kTruncated = "Truncated expansion of: ";
constexpr const char *kNestedTooDeep = "ERROR: Variables nested too deep: ";
constexpr const char *kUnmatched = ": Unmatched {";
constexpr const char *kTooManyAlternatives = "ERROR: Too many brace alternatives in: ";
constexpr const char *kTooManyElements = "WARNING: Too many path elements, ignored from: ";
constexpr const char *kCnfGetOf = "cnf_get of ";
constexpr const char *kCnfGetOut = "cnf_get out ";
constexpr const char *kPassRelative = "WARNING: pass relative directory: ";
constexpr const char *kAccept = "Accept directory: ";
constexpr const char *kPassAbsent = "Pass absent directory: ";

// Variables refer to variables at most this deep; braces nest at most this deep.
constexpr size_t kMaxNesting = 64;
// Counts nested braces and also braces that follow each other, since brace_expand() recurses for
// both.
constexpr int kMaxBraceNesting = 256;
// Alternatives of one brace expansion.
constexpr size_t kMaxAlternatives = 1024;

// The state shared by expand() and expand_variable() while they call each other: one output, one
// limit and one chain for all levels.
struct Expansion {
    std::string out;
    // out holds at most room - 1 characters.
    size_t room;
    // Set on truncation, recursion or too deep nesting. It stops all levels, and what out holds by
    // then is the result.
    bool ended = false;
    // The names being expanded, outermost first.
    std::vector<std::string> chain;
};

bool name_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// cnf_get: the first of the comma-separated alternatives of name that is set.
bool cnf_get(const std::string &name, std::string &value) {
    tns_trace(kCnfGetOf, name);
    // The bound is inclusive so that an empty last alternative is still visited; empty ones are
    // skipped. For "A,B" start runs 0, 2, 4 and the loop ends.
    for (size_t start = 0; start <= name.size();) {
        size_t comma = name.find(',', start);
        if (comma == std::string::npos) comma = name.size();
        std::string alternative = name.substr(start, comma - start);
        if (!alternative.empty() && tns_get_var(alternative.c_str(), value)) {
            tns_trace(kCnfGetOut, value);
            return true;
        }
        start = comma + 1;
    }
    return false;
}

// Copies source[from, to) into the output; false (and the expansion ends) when it does not fit.
bool copy_literal(Expansion &expansion, const std::string &source, size_t from, size_t to) {
    // Can't go below zero: room is at least 1, and out never grows past room - 1.
    size_t left = expansion.room - 1 - expansion.out.size();
    if (to - from <= left) {
        expansion.out.append(source, from, to - from);
        return true;
    }
    tns_log(kTruncated, source.c_str() + from);
    // What still fits is kept, so a truncated result is the longest possible beginning.
    expansion.out.append(source, from, left);
    expansion.ended = true;
    return false;
}

void expand(Expansion &expansion, const std::string &source, const std::string *defined);

// Looks the name up and expands its value in place, with the name on the chain meanwhile. An unset
// variable adds nothing and isn't reported.
void expand_variable(Expansion &expansion, const std::string &name) {
    for (const std::string &outer : expansion.chain) {
        // Compares the whole name, ignoring case, so a list such as "A,B" counts as a name of its
        // own.
        if (strcasecmp(outer.c_str(), name.c_str()) != 0) continue;
        std::string text = name;
        // Walks the chain from the innermost name outwards. With A=$B and B=$A, expanding $A logs
        // "A <- B <- A".
        for (auto inner = expansion.chain.rbegin(); inner != expansion.chain.rend(); ++inner)
            text += kRecursionLink + *inner;
        tns_log(kRecursion, text.c_str());
        expansion.ended = true;
        return;
    }
    if (expansion.chain.size() >= kMaxNesting) {
        tns_log(kNestedTooDeep, name.c_str());
        expansion.ended = true;
        return;
    }
    std::string value;
    if (!cnf_get(name, value)) return;
    expansion.chain.push_back(name);
    expand(expansion, value, &name);
    expansion.chain.pop_back();
}

// Expands source into the output; defined names the variable whose value it is.
void expand(Expansion &expansion, const std::string &source, const std::string *defined) {
    size_t at = 0;
    while (at < source.size() && !expansion.ended) {
        size_t dollar = source.find('$', at);
        if (!copy_literal(expansion, source, at,
                          dollar == std::string::npos ? source.size() : dollar))
            return;
        if (dollar == std::string::npos) return;
        at = dollar + 1;
        std::string name;
        // Only the braced form can hold alternatives: "${A,B}" looks up A, then B, while "$A,B"
        // looks up A and keeps ",B" as text.
        if (at < source.size() && source[at] == '{') {
            size_t close = source.find('}', at + 1);
            if (close == std::string::npos) {
                if (defined) {
                    tns_log(kMissedInDefinition, defined->c_str());
                    char text[kTNSLogTextSize + 1];
                    std::snprintf(text, sizeof text, kDefinitionText, defined->c_str());
                    tns_log(text, source.c_str());
                } else {
                    tns_log(kMissedInString, source.c_str());
                }
                // Drops the '$' and the '{' and treats the rest as ordinary text: "${HOME/x"
                // becomes "HOME/x".
                at++;
                continue;
            }
            name = source.substr(at + 1, close - at - 1);
            at = close + 1;
        } else if (at < source.size() && name_character(source[at])) {
            size_t end = at;
            while (end < source.size() && name_character(source[end]))
                end++;
            name = source.substr(at, end - at);
            at = end;
        } else {
            tns_log(kBadExpression, source.c_str() + at);
            // A '$' with no name behind it stays in the output, and at already points past it. So
            // "$$A" gives '$' followed by the value of A.
            if (expansion.out.size() + 1 < expansion.room) expansion.out += '$';
            continue;
        }
        expand_variable(expansion, name);
    }
}

// Brace expansion.

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool quote(char c) {
    return c == '"' || c == '\'' || c == '`';
}

// After a quote or a backslash at, the index of the next character to look at.
size_t skip_quoted(const std::string &text, size_t at) {
    // For a backslash at the very end this is one past the text's size, so callers must compare
    // with '<' and not test for equality.
    if (text[at] == '\\') return at + 2;
    // A backslash has no effect inside quotes, and a quote that isn't closed reaches to the end of
    // the text.
    size_t close = text.find(text[at], at + 1);
    return close == std::string::npos ? text.size() : close + 1;
}

// "${...}" is a variable, not a brace: the index after its '}'.
size_t skip_variable(const std::string &text, size_t open) {
    // Counts inner braces, so "${a${b}}" is skipped as a whole. Without a matching '}' the rest of
    // the text is skipped and no brace in it is expanded.
    int depth = 0;
    for (size_t at = open; at < text.size(); ++at) {
        if (text[at] == '{') depth++;
        if (text[at] == '}' && --depth == 0) return at + 1;
    }
    return text.size();
}

// Whether the '{' at is a brace of the expansion.
bool opens_brace(const std::string &text, size_t at) {
    if (at > 0 && text[at - 1] == '$') return false;
    // A brace that stands alone stays literal: "{}" or "{ " at the start or after a blank. "x{}"
    // and "{a,b}" are expanded.
    bool blank_before = at == 0 || blank(text[at - 1]);
    bool blank_after = at + 1 >= text.size() || blank(text[at + 1]) || text[at + 1] == '}';
    return !(blank_before && blank_after);
}

enum class Find { kOpen, kClose, kComma };

// The first '{' from at (kOpen), the '}' that closes depth 1 (kClose), or the
// next ',' at depth 0 (kComma); npos when there is none.
size_t find_brace(const std::string &text, size_t at, Find what) {
    // For kClose the caller starts just behind the open brace, so the wanted '}' is the one met at
    // depth 0. Quoted text and variables are passed over in all three searches.
    int depth = 0;
    while (at < text.size()) {
        char c = text[at];
        if (quote(c) || c == '\\') {
            at = skip_quoted(text, at);
            continue;
        }
        if (c == '{' && at > 0 && text[at - 1] == '$') {
            at = skip_variable(text, at);
            continue;
        }
        if (c == '{' && opens_brace(text, at)) {
            if (what == Find::kOpen) return at;
            depth++;
        } else if (c == '}') {
            if (what == Find::kClose && depth == 0) return at;
            // A stray '}' doesn't take the depth below 0, so commas after it are still found.
            if (depth > 0) depth--;
        } else if (c == ',' && what == Find::kComma && depth == 0) {
            return at;
        }
        at++;
    }
    return std::string::npos;
}

// Past the limit the text is dropped and overflow is set; the list keeps its first
// kMaxAlternatives entries.
void add_alternative(std::vector<std::string> &list, std::string text, bool &overflow) {
    if (list.size() < kMaxAlternatives)
        list.push_back(std::move(text));
    else
        overflow = true;
}

// Expands the first brace's parts and the text behind it separately, then joins each pair.
// "a{b,c}d{e,f}" gives ab and ac, then de and df, and in the end abde, acde, abdf, acdf: the tail
// changes slowest. The order matters, as it becomes the order of the search.
std::vector<std::string> brace_expand(const std::string &text, int nesting, bool &overflow) {
    size_t open = find_brace(text, 0, Find::kOpen);
    if (open == std::string::npos) return {text};
    if (nesting >= kMaxBraceNesting) {
        overflow = true;
        return {text};
    }
    size_t close = find_brace(text, open + 1, Find::kClose);
    if (close == std::string::npos) {
        // The text goes first and the message second, so the log reads "text: Unmatched {".
        tns_log(text.c_str(), kUnmatched);
        return {text};
    }
    std::string inner = text.substr(open + 1, close - open - 1);
    std::vector<std::string> alternatives;
    // The inclusive bound keeps empty parts: "a{b,}" gives "ab" and "a". A brace without a comma
    // just loses its braces, "a{x}" giving "ax".
    for (size_t start = 0; start <= inner.size();) {
        size_t comma = find_brace(inner, start, Find::kComma);
        if (comma == std::string::npos) comma = inner.size();
        for (std::string &part :
             brace_expand(inner.substr(start, comma - start), nesting + 1, overflow))
            add_alternative(alternatives, text.substr(0, open) + part, overflow);
        start = comma + 1;
    }
    std::vector<std::string> result;
    for (const std::string &after : brace_expand(text.substr(close + 1), nesting + 1, overflow))
        for (const std::string &before : alternatives)
            add_alternative(result, before + after, overflow);
    return result;
}

// Decides whether an element is searched at all; the element itself isn't changed. A leading "!!"
// and a trailing "//" are removed for the test alone, so "!!/db/x//" is checked as "/db/x".
bool accept_directory(const std::string &element) {
    std::string folder = element.compare(0, 2, "!!") == 0 ? element.substr(2) : element;
    // Elements starting with ':' are accepted without looking at the disk.
    if (!folder.empty() && folder[0] == ':') return true;
    if (!folder.empty() && folder[0] == '.') {
        tns_trace(kPassRelative, element);
        return false;
    }
    if (folder.size() > 2 && folder.compare(folder.size() - 2, 2, "//") == 0)
        folder.resize(folder.size() - 2);
    // A regular file is as good as a folder here; an empty element, as between the semicolons of
    // "a;;b", fails.
    if (!folder.empty() && (platform::is_directory(folder) || platform::is_regular_file(folder))) {
        tns_trace(kAccept, element);
        return true;
    }
    tns_trace(kPassAbsent, element);
    return false;
}

} // namespace

// room counts a terminator, so the result has at most room - 1 characters; a room of 0 is treated
// as 1 and gives an empty result.
std::string tns_expand_variables(const std::string &source, size_t room) {
    Expansion expansion;
    expansion.room = room > 0 ? room : 1;
    expand(expansion, source, nullptr);
    return expansion.out;
}

// The flag gathers overflows from the whole recursion, so a text is reported once however often
// the limit was hit.
std::vector<std::string> tns_brace_expand(const std::string &text) {
    bool overflow = false;
    std::vector<std::string> result = brace_expand(text, 0, overflow);
    if (overflow) tns_log(kTooManyAlternatives, text.c_str());
    return result;
}

// Cuts at semicolons outside braces, expands the braces of each piece and keeps the accepted
// elements in order. "a{b;c};d" is cut into "a{b;c}" and "d".
std::vector<std::string> tns_split_path(const std::string &expanded) {
    std::vector<std::string> elements;
    int depth = 0;
    size_t start = 0;
    for (size_t at = 0; at <= expanded.size(); ++at) {
        // The end of the text reads as one more ';', so the last piece takes the same path as the
        // others.
        char c = at < expanded.size() ? expanded[at] : ';';
        if (c == '{') depth++;
        if (c == '}' && depth > 0) depth--;
        // At the end the depth no longer counts, so an unclosed '{' can't swallow the last piece.
        if (c != ';' || (depth > 0 && at < expanded.size())) continue;
        for (const std::string &element : tns_brace_expand(expanded.substr(start, at - start))) {
            if (!accept_directory(element)) continue;
            // The first accepted element over the limit is logged and ends the split; those behind
            // it aren't examined.
            if (elements.size() == kTNSMaxPathElements) {
                tns_log(kTooManyElements, element.c_str());
                return elements;
            }
            elements.push_back(element);
        }
        start = at + 1;
    }
    return elements;
}

// Works on the text alone and doesn't look at the disk, so symbolic links aren't resolved. Both
// slashes separate, and the result uses '/': "/a/./b//../c" becomes "/a/c".
std::string tns_normalise_path(const std::string &path) {
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/' && path[at] != '\\') continue;
        std::string part = path.substr(start, at - start);
        start = at + 1;
        if (part.empty() || part == ".") continue;
        // ".." removes the part before it. At the top of an absolute path it is dropped, so
        // "/../x" is "/x"; a relative path keeps it, so "../../x" stays and tns_path_inside() can
        // refuse it.
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (part != ".." || !absolute)
            parts.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        result += (i ? "/" : "") + parts[i];
    return result.empty() ? "." : result;
}

// Both arguments must come from tns_normalise_path(), since this compares text. The root itself
// doesn't count as inside.
bool tns_path_inside(const std::string &path, const std::string &root) {
    if (root == "/") return path.size() > 1 && path[0] == '/';
    if (root == ".")
        return path != "." && path != ".." && path[0] != '/' && path.compare(0, 3, "../") != 0;
    // The separator test keeps "/mx/f" out of the root "/m".
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}
