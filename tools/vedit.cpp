// vedit: the editor's buffers on the command line, for checks and debugging.
//
//   vedit [--nowrap] roundtrip IN OUT        load IN, save it as OUT
//   vedit [--nowrap] count [-w] [-i] WORD FILE   matches of the buffer search
//   vedit [--nowrap] script FILE COMMANDS   load FILE, run the commands of COMMANDS
//
// Script commands, one a line (positions are line and byte column; TEXT takes \n, \t, \\):
//   insert L C TEXT | delete L1 C1 L2 C2 | undo | redo | group | margin N
//   search [-w] [-i] [-b] L C WORD | depth L1 C1 L2 C2 | balance L1 C1 L2 C2
//   enclosing L1 C1 L2 C2 | rows L1 C1 L2 C2 | save [PATH] | reload | check | lines | print
#include "editor/editor.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Usage() {
    fprintf(stderr, "usage: vedit [--nowrap] roundtrip IN OUT | count [-w] [-i] WORD FILE | "
                    "script FILE COMMANDS\n");
    return 2;
}

// Warnings and errors of the editor go to standard error.
int PrintProblems(const char *text, const char *second) {
    std::string line = std::string(text ? text : "") + (second ? second : "");
    if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos ||
        line.find("Error") != std::string::npos)
        fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

unsigned char LowerCaseMap[256];

void SetCaseMap(bool ignore_case) {
    for (int c = 0; c < 256; ++c)
        LowerCaseMap[c] = uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    SearchMap = ignore_case ? LowerCaseMap : nullptr;
}

EditBuffer *Open(const char *path) {
    EditBuffer *buffer = buf_open_file(path);
    if (!buffer) fprintf(stderr, "vedit: can't make a buffer for %s\n", path);
    return buffer;
}

int64_t CountMatches(EditBuffer *buffer, const std::string &word, int flags) {
    int64_t count = 0;
    int32_t line = 0, column = 0;
    const auto *pattern = reinterpret_cast<const unsigned char *>(word.data());
    while (buf_search_lines(buffer, line, column, pattern, int32_t(word.size()), flags, &line,
                            &column) != 0)
        ++count;
    return count;
}

std::string Unescaped(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

int32_t TabularRows(EditBuffer *buffer, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
    if (PS_runstring("/VeditRows 0 def { /VeditRows VeditRows 1 add store }")) return -1;
    PSObject procedure = *PS_pop("vedit");
    if (Scan_Tabular(buffer, l1, c1, l2, c2, &procedure) != 0) return -1;
    if (PS_runstring("VeditRows")) return -1;
    PSObject *rows = PS_pop("vedit");
    return rows && PS_type(*rows) == kIntegerType ? rows->value.integer : -1;
}

int RunScript(EditBuffer *buffer, std::istream &commands) {
    std::string text;
    int status = 0;
    while (std::getline(commands, text)) {
        std::istringstream in(text);
        std::string command;
        if (!(in >> command) || command[0] == '#') continue;
        int32_t l1 = 0, c1 = 0, l2 = 0, c2 = 0, out_line = 0, out_column = 0;
        if (command == "insert") {
            in >> l1 >> c1;
            std::string rest;
            std::getline(in, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            std::string bytes = Unescaped(rest);
            PSNameId error = buf_insert_stream(
                buffer, l1, c1, reinterpret_cast<const unsigned char *>(bytes.data()),
                int32_t(bytes.size()), &out_line, &out_column);
            if (error) {
                printf("insert: %s\n", PS_nametext(error));
                status = 1;
            } else {
                printf("insert: %d %d\n", out_line, out_column);
            }
        } else if (command == "delete") {
            in >> l1 >> c1 >> l2 >> c2;
            printf("delete: %d\n", buf_delete(buffer, l1, c1, l2, c2));
        } else if (command == "undo" || command == "redo") {
            int done = command == "undo" ? buf_undo(buffer, &out_line, &out_column)
                                         : buf_redo(buffer, &out_line, &out_column);
            printf("%s: %d %d %d\n", command.c_str(), done, out_line, out_column);
        } else if (command == "group") {
            printf("group: %d\n", buf_group_undo(buffer));
        } else if (command == "margin") {
            in >> buffer->wrap_width;
        } else if (command == "search") {
            int flags = 0;
            bool ignore_case = false;
            std::string word;
            while (in >> word && word[0] == '-' && word.size() == 2) {
                flags |= word == "-w" ? kSearchWholeWords : word == "-b" ? kSearchBackward : 0;
                ignore_case = ignore_case || word == "-i";
            }
            l1 = std::stoi(word);
            in >> c1 >> word;
            SetCaseMap(ignore_case);
            int32_t result = buf_search_lines(buffer, l1, c1,
                                              reinterpret_cast<const unsigned char *>(word.data()),
                                              int32_t(word.size()), flags, &out_line, &out_column);
            printf("search: %d %d %d\n", result, out_line, out_column);
        } else if (command == "depth") {
            in >> l1 >> c1 >> l2 >> c2;
            printf("depth: %d\n", buf_group_depth(buffer, l1, c1, l2, c2));
        } else if (command == "balance" || command == "enclosing") {
            in >> l1 >> c1 >> l2 >> c2;
            int32_t result = command == "balance" ? buf_balance_region(buffer, &l1, &c1, &l2, &c2)
                                                  : buf_enclosing_group(buffer, &l1, &c1, &l2, &c2);
            printf("%s: %d %d %d %d %d\n", command.c_str(), result, l1, c1, l2, c2);
        } else if (command == "rows") {
            in >> l1 >> c1 >> l2 >> c2;
            printf("rows: %d\n", TabularRows(buffer, l1, c1, l2, c2));
        } else if (command == "save") {
            std::string path;
            if (in >> path && buf_rename(buffer, path.c_str()) != 0) {
                printf("save: ioerror\n");
                status = 1;
                continue;
            }
            buffer->flags |= kBufModified;
            PSNameId error = buf_save(buffer, 1, buffer->crlf_line_ends);
            printf("save: %s\n", error ? PS_nametext(error) : "0");
            if (error) status = 1;
        } else if (command == "reload") {
            bool reloaded = false;
            PSNameId error = buf_reload(buffer, &reloaded);
            printf("reload: %s\n", error ? PS_nametext(error) : reloaded ? "1" : "0");
        } else if (command == "check") {
            printf("check: %d\n", buf_check_changed_files());
        } else if (command == "lines") {
            printf("lines: %d\n", buffer->line_count);
        } else if (command == "print") {
            std::string all;
            buf_text_range(buffer, 0, 0, buffer->line_count, 0, 0, &all);
            fwrite(all.data(), 1, all.size(), stdout);
        } else {
            fprintf(stderr, "vedit: unknown command %s\n", command.c_str());
            status = 2;
        }
        fflush(stdout);
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--nowrap") {
        EditBufferDefaults.flags &= ~kBufWrap;
        args.erase(args.begin());
    }
    if (args.empty()) return Usage();
    if (PS_init("vedit", nullptr, 0) != 1) {
        fprintf(stderr, "vedit: the interpreter did not start\n");
        return 1;
    }
    SetLogHook(PrintProblems);
    const std::string command = args[0];
    if (command == "roundtrip" && args.size() == 3) {
        EditBuffer *buffer = Open(args[1].c_str());
        if (!buffer) return 1;
        if (buf_rename(buffer, args[2].c_str()) != 0) return 1;
        BackupCopies = -1;
        buffer->flags = (buffer->flags | kBufModified) & ~(kBufNoFile | kBufReadOnly);
        return buf_save(buffer, 0, buffer->crlf_line_ends) == 0 ? 0 : 1;
    }
    if (command == "count" && args.size() >= 3) {
        int flags = 0;
        bool ignore_case = false;
        size_t i = 1;
        for (; i + 2 < args.size(); ++i) {
            if (args[i] == "-w") {
                flags |= kSearchWholeWords;
            } else if (args[i] == "-i") {
                ignore_case = true;
            } else {
                return Usage();
            }
        }
        EditBuffer *buffer = Open(args[i + 1].c_str());
        if (!buffer) return 1;
        SetCaseMap(ignore_case);
        printf("%lld\n", (long long)CountMatches(buffer, args[i], flags));
        return 0;
    }
    if (command == "script" && args.size() == 3) {
        EditBuffer *buffer = Open(args[1].c_str());
        std::ifstream commands(args[2]);
        if (!buffer || !commands) return 1;
        BufferDefaults defaults;
        buffer->flags |= defaults.flags & kBufUndo;
        return RunScript(buffer, commands);
    }
    return Usage();
}
