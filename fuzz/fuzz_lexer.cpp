// The line lexer on random lines under random tables: the input's first line describes the
// tables (syntax actions, accent values of every kind and size, shortcut pairs of any shape
// and length, a nested highlight list that holds itself), the rest is the line, lexed in each
// code page mode, in paint and find mode, from a random first column. Every class must be a
// class and every word's bounds must lie on the line.
#include "editor/editor.h"
#include "fuzz_interpreter.h"
#include "kernel/operands.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct Bytes {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    int next() { return at < size ? data[at++] : 0; }
    // A PostScript string of up to n of the next bytes, written in hexadecimal.
    std::string string(int n) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string text = "<";
        for (int i = 0; i < n && at < size; ++i) {
            int byte = next();
            text += kHex[byte >> 4], text += kHex[byte & 15];
        }
        return text + ">";
    }
};

constexpr const char *kValues[] = {
    "/Skip_Braces", "/Skip_Brackets", "/Skip_Brackets_and_Braces", "/*Environment*", "/Mark", "1",
    "true"};

PSObject Eval(const std::string &text) {
    int32_t before = ps::operand_count();
    PSObject object = {};
    if (!PS_runstring(text.c_str()) && ps::operand_count() > before) object = ps::operand(0);
    return object;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, "fuzz-lexer", &folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(200)) return 0;
    size_t split = 0;
    while (split < size && data[split] != '\n')
        ++split;
    Bytes header{data, split};
    std::string syntax = "<< (\\\\begin{x}) /Skip_Braces ";
    std::string accents = "<< (\\\\ss) 223 (\\\\\") 256 string ";
    std::string shortcuts = "256 array ";
    std::string highlight = "[(x) [[(y)]] ";
    for (int entries = header.next() % 16; entries > 0; --entries) {
        int kind = header.next();
        switch (kind % 4) {
        case 0:
            syntax += "(\\\\" + header.string(2) + ") " + kValues[header.next() % 7] + " ";
            break;
        case 1:
            accents += "<5C" + header.string(2).substr(1) + " " +
                       (kind & 8 ? std::to_string(header.next() * 257)
                                 : std::to_string(header.next()) + " string") +
                       " ";
            break;
        case 2:
            shortcuts += "dup " + std::to_string(header.next()) + " [ [" + header.string(3) + " " +
                         header.string(70 + header.next() % 40) + "] " + header.string(1) +
                         " [()()] ] put ";
            break;
        default:
            highlight += header.string(1 + header.next() % 8) + " ";
        }
    }
    Editor.module.syntax_dictionary = Eval(syntax + ">>");
    Editor.module.accents_dictionary = Eval(accents + ">>");
    Editor.module.shortcuts = Eval(shortcuts);
    Editor.module.highlight_list = Eval(highlight + "] dup dup 1 exch put");
    ps::pop_to(0);
    const unsigned char *line = data + std::min(split + 1, size);
    int32_t length = int32_t(size - std::min(split + 1, size));
    int first = header.next();
    for (uint16_t mode : {0, 1, 2, 3}) {
        DisplayMapping[256] = mode;
        for (int find : {0, 1}) {
            SpellComments = find, SpellHandleAbbrevs = !find;
            LineInfo info = {};
            const uint8_t *classes = LexLine(line, length, first, find, &info);
            Check(info.count >= 0 && info.count <= kLexMaxLine);
            if (classes) {
                for (int32_t i = 0; i < info.count; ++i)
                    Check(classes[i] <= kLexMisspelled);
            } else {
                Check(find && ParsedWord.start >= 0 && ParsedWord.start <= ParsedWord.end &&
                      ParsedWord.end <= info.count && ParsedWord.count <= kLexMaxWord);
            }
        }
    }
    Editor.module = {};
    DisplayMapping[256] = 0;
    fuzz::EndRun();
    return 0;
}
