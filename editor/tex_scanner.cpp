// The TeX structure scanner: group depth, enclosing groups and environments, balanced
// regions, tabular rows and column specifications, arguments and control sequences.
#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "kernel/operands.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Finds TeX structure in an edit buffer by counting levels instead of running TeX. A token reader
// turns bytes into level changes, forward and backward walks hand those tokens to callbacks, and
// the group scans stop a walk once the running level passes the wanted match. The tabular scan
// keeps its own loop and feeds cell positions to a PostScript procedure through the operand stack,
// while the argument scans count plain braces over a byte walk. Range scans clamp and order their
// two positions first, so callers may pass them reversed or out of range.
enum OpenerKind { kNoGroup = 0, kBraceGroup = 1, kEnvironment = 2, kLeftRight = 3, kParens = 4 };

// One token of TeX group counting: its change of level and the bytes it takes.
struct GroupToken {
    // +1 opens a group, -1 closes one, and 0 leaves the level alone, so a sum over tokens gives
    // the depth.
    int delta;
    OpenerKind kind;
    // Walks advance by this amount, so it has to be at least 1 or they would stand still.
    int32_t length;
};

bool IsEscape(unsigned char byte) {
    return EditCategory[byte] == kCatEscape;
}

// The length test comes before memcmp, so a word that would run past bound fails without its bytes
// being read.
bool Follows(const unsigned char *text, int32_t at, int32_t bound, const char *word) {
    int32_t n = int32_t(strlen(word));
    return at + n <= bound && memcmp(text + at, word, size_t(n)) == 0;
}

// The group token at column c of a line, reading no further than bound. Environment names
// and the delimiter after \right are part of their tokens.
GroupToken TokenAt(const EditLine *line, int32_t c, int32_t bound, bool count_cs = true) {
    const unsigned char *text = line->text;
    unsigned char byte = text[c];
    if (byte == '{') return {1, kBraceGroup, 1};
    if (byte == '}') return {-1, kBraceGroup, 1};
    // TeX reads nothing after a comment character up to the line's end.
    if (EditCategory[byte] == kCatComment) return {0, kNoGroup, bound - c};
    if (!IsEscape(byte) || c + 1 >= bound) return {0, kNoGroup, 1};
    unsigned char next = text[c + 1];
    // An escaped brace is taken as one two-byte token, so the brace in it is never counted as a
    // group.
    if (next == '{' || next == '}') return {0, kNoGroup, 2};
    // The two extra bytes demand room for at least one name character and the closing brace. A
    // `\begin{` cut off sooner is read as an ordinary control word, and its brace then counts as a
    // brace group.
    bool begin = Follows(text, c + 1, bound, "begin{") && c + 7 + 2 <= bound;
    bool end = Follows(text, c + 1, bound, "end{") && c + 5 + 2 <= bound;
    if (begin || end) {
        int32_t at = c + (begin ? 7 : 5);
        while (at < bound && text[at] != '}')
            ++at;
        // The name's closing brace belongs to the token, otherwise it would be read next as a
        // stray group end. For `\begin{ab}` at column 0, at stops on 9 and the length is 10. A
        // name without its brace ends at bound.
        return {begin ? 1 : -1, kEnvironment, std::min(at + 1, bound) - c};
    }
    // Without count_cs, parentheses and \left or \right leave the level unchanged. The two-byte
    // step may land inside a longer control word, whose remaining letters then pass as single
    // bytes without effect.
    if (!count_cs) return {0, kNoGroup, 2};
    if (next == '(') return {1, kParens, 2};
    if (next == ')') return {-1, kParens, 2};
    if (tex_match_control_word(text + c + 1, text + bound, "left")) return {1, kLeftRight, 5};
    if (tex_match_control_word(text + c + 1, text + bound, "right")) {
        const unsigned char *after = tex_skip_token(text + c + 6, text + bound);
        return {-1, kLeftRight, int32_t(after - (text + c))};
    }
    if (is_letter(next)) {
        int32_t at = c + 1;
        while (at < bound && is_letter(text[at]))
            ++at;
        return {0, kNoGroup, at - c};
    }
    // A control symbol takes both bytes, so the percent sign in `\%` starts no comment and the
    // second half of `\\` does not escape what follows it.
    return {0, kNoGroup, 2};
}

struct PlacedToken {
    int32_t column;
    GroupToken token;
};

// The group tokens of a line from column 0 up to bound, in reading order.
std::vector<PlacedToken> LineTokens(const EditLine *line, int32_t bound) {
    std::vector<PlacedToken> tokens;
    for (int32_t c = 0; c < bound;) {
        GroupToken token = TokenAt(line, c, bound);
        // Tokens that change no level are dropped, though their length still moves the column.
        if (token.delta) tokens.push_back({c, token});
        c += token.length;
    }
    return tokens;
}

// The column where reading stops on this line: the end position's column on the last line, the
// full length on those before it.
int32_t Bound(const EditBuffer *buffer, int32_t line, EditPosition end) {
    return line == end.line ? end.column : buf_line_at(buffer, line)->length;
}

// Walks the group tokens forward from a position to an end; fn(position, token, after)
// returns true to stop. Returns true when fn stopped the walk.
template <class Fn>
bool WalkForward(const EditBuffer *buffer, EditPosition from, EditPosition end, Fn &&fn) {
    for (int32_t l = from.line; l <= end.line && l < buffer->line_count; ++l) {
        const EditLine *line = buf_line_at(buffer, l);
        int32_t bound = Bound(buffer, l, end);
        for (int32_t c = l == from.line ? from.column : 0; c < bound;) {
            // Reading starts at from without looking to its left, so from should stand at a token
            // boundary.
            GroupToken token = TokenAt(line, c, bound);
            EditPosition at = {l, int16_t(c)};
            c += token.length;
            if (token.delta && fn(at, token, EditPosition{l, int16_t(c)})) return true;
        }
    }
    return false;
}

// Walks the group tokens backward from a position to the start of the buffer.
template <class Fn> bool WalkBackward(const EditBuffer *buffer, EditPosition from, Fn &&fn) {
    for (int32_t l = std::min(from.line, buffer->line_count - 1); l >= 0; --l) {
        const EditLine *line = buf_line_at(buffer, l);
        int32_t bound = l == from.line ? from.column : line->length;
        // Escapes and comments can be recognised only from the left, so the line is split into
        // tokens forward and the list is then visited in reverse. On the starting line the split
        // ends at from, so a token crossing it is cut there.
        std::vector<PlacedToken> tokens = LineTokens(line, bound);
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
            EditPosition at = {l, int16_t(it->column)};
            EditPosition after = {l, int16_t(it->column + it->token.length)};
            if (fn(at, it->token, after)) return true;
        }
    }
    return false;
}

EditPosition BufferEnd(const EditBuffer *buffer) {
    if (buffer->line_count == 0) return {0, 0};
    return {buffer->line_count - 1, buf_line_at(buffer, buffer->line_count - 1)->length};
}

void Order(EditPosition *a, EditPosition *b) {
    if (position_before(*b, *a)) std::swap(*a, *b);
}

// Answers -1 off the text, which includes the position at a line's end, so a comparison with a
// character simply fails there.
int CharAt(const EditBuffer *buffer, EditPosition p) {
    if (p.line < 0 || p.line >= buffer->line_count) return -1;
    const EditLine *line = buf_line_at(buffer, p.line);
    return p.column >= 0 && p.column < line->length ? line->text[p.column] : -1;
}

void LogScan(int state, int level, int byte) {
    char text[100];
    snprintf(text, sizeof text, "State=%d, Lev = %d, Char=%c(%d), catcode=%d", state, level, byte,
             byte, EditCategory[byte]);
    LogMessage("Scan CS: ", text);
}

// Moves back from the "{" at p over the command that owns the group.
EditPosition OwningCommand(const EditBuffer *buffer, EditPosition brace) {
    // Reads backward as a state machine: 0 looks for what precedes the group, 1 has seen one
    // non-letter, 2 is inside a name, 3 skips a braced argument and 4 an optional one. In
    // `\frac{a}{b}` with the brace at column 8, state 3 skips `{a}`, state 2 runs over the
    // letters, and the escape at column 0 is the answer. When no command is found, the brace
    // itself is returned.
    int state = 0, level = 0;
    EditPosition at = brace;
    for (;;) {
        // The character before at, a line end reading as a space.
        EditPosition before;
        int byte;
        if (at.column > 0) {
            before = {at.line, int16_t(at.column - 1)};
            byte = buf_line_at(buffer, at.line)->text[before.column];
        } else if (at.line > 0) {
            // The column is one past the line's last byte, so the next step back reads that last
            // byte.
            before = {at.line - 1, int16_t(buf_line_at(buffer, at.line - 1)->length)};
            byte = ' ';
        } else {
            return brace;
        }
        at = before;
        const int category = EditCategory[byte];
        LogScan(state, level, byte);
        switch (state) {
        case 0:
            if (category == kCatSpace) break;
            // The star counts as part of the name, so a starred command such as `\section*{` is
            // found whole.
            if (category == kCatLetter || byte == '*') {
                state = 2;
            } else if (category == kCatEndGroup) {
                state = 3;
                level = 1;
            } else if (byte == ']') {
                state = 4;
                level = 0;
            } else if (byte == '^' || byte == '_') {
                // A script mark owns its group directly: for `x^{2}` the answer is the position of
                // the caret.
                return at;
            } else if (category == kCatOther) {
                state = 1;
            } else {
                return brace;
            }
            break;
        case 1:
            // A non-letter forms a command only with an escape directly before it; otherwise the
            // group stands alone.
            return category == kCatEscape ? at : brace;
        case 2:
            if (category == kCatLetter) break;
            return category == kCatEscape ? at : brace;
        case 3:
            if (byte == '}') ++level;
            if (byte == '{' && --level == 0) state = 0;
            break;
        case 4:
            if (byte == '}') ++level;
            if (byte == '{') --level;
            // Braces are counted backward too, so a bracket inside braces does not end the
            // optional argument early.
            if (level == 0 && byte == '[') state = 0;
            break;
        }
    }
}

} // namespace

// Turns any line and column into a position inside the buffer. A line past the end gives the
// buffer's end, a negative line or an empty buffer gives 0,0, and a column is cut to its line's
// length.
EditPosition scan_clamp(const EditBuffer *buffer, int32_t line, int32_t column) {
    if (line < 0 || buffer->line_count == 0) return {0, 0};
    if (line >= buffer->line_count) return BufferEnd(buffer);
    int32_t length = buf_line_at(buffer, line)->length;
    return {line, int16_t(column < 0 ? 0 : std::min(column, length))};
}

int32_t buf_group_depth(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                        int32_t column2) {
    EditPosition a = scan_clamp(buffer, line1, column1), b = scan_clamp(buffer, line2, column2);
    Order(&a, &b);
    int32_t level = 0;
    WalkForward(buffer, a, b, [&](EditPosition, GroupToken token, EditPosition) {
        level += token.delta;
        // The count ends at the first closer without an opener in the range, so the result is -1
        // for `a}{{`, whatever follows. Otherwise it is the number of groups left open.
        return level < 0;
    });
    return level;
}

// Widens a selection by one step and reports which kind: 1 for the inside of a brace group, 2 for
// that group with its braces and command, 3 for a pair of other delimiters taken whole, and 0 with
// the arguments untouched. In `\frac{ab}` a cursor at column 7 first gives 6 to 8 with result 1,
// and a second call gives 0 to 9 with result 2.
int buf_enclosing_group(const EditBuffer *buffer, int32_t *line1, int32_t *column1, int32_t *line2,
                        int32_t *column2) {
    EditPosition a = scan_clamp(buffer, *line1, *column1), b = scan_clamp(buffer, *line2, *column2);
    Order(&a, &b);
    const bool brace_before =
        a.column > 0 && CharAt(buffer, {a.line, int16_t(a.column - 1)}) == '{';
    const bool brace_after = CharAt(buffer, b) == '}';
    if (brace_before && brace_after) {
        EditPosition start = OwningCommand(buffer, {a.line, int16_t(a.column - 1)});
        *line1 = start.line;
        *column1 = start.column;
        *line2 = b.line;
        *column2 = b.column + 1;
        return 2;
    }
    int32_t level = 0;
    OpenerKind opener = kNoGroup, closer = kNoGroup;
    EditPosition open_at = a, close_at = b;
    WalkBackward(buffer, a, [&](EditPosition at, GroupToken token, EditPosition after) {
        // Going backward, closers raise the level and openers lower it, so -1 marks the first
        // opener whose group was not closed before a.
        level -= token.delta;
        if (level > -1) return false;
        opener = token.kind;
        // The braces stay outside the result, which lets the next call see them next to the
        // selection and return 2. Other delimiters are included, so the next call looks further
        // out.
        open_at = token.kind == kBraceGroup ? after : at;
        return true;
    });
    level = 0;
    WalkForward(buffer, b, BufferEnd(buffer),
                [&](EditPosition at, GroupToken token, EditPosition after) {
                    level += token.delta;
                    if (level > -1) return false;
                    closer = token.kind;
                    close_at = token.kind == kBraceGroup ? at : after;
                    return true;
                });
    int result = 0;
    if (opener == kBraceGroup && closer == kBraceGroup) result = 1;
    // Relies on the order of OpenerKind: every kind above kBraceGroup may pair with any other such
    // kind, while a brace facing one of them gives 0.
    if (opener > kBraceGroup && closer > kBraceGroup) result = 3;
    if (result) {
        *line1 = open_at.line;
        *column1 = open_at.column;
        *line2 = close_at.line;
        *column2 = close_at.column;
    }
    return result;
}

// Widens a region until its groups balance, moving the start back for unmatched closers and the
// end forward for unclosed openers. Returns 0 when balanced, a positive count when groups stay
// open to the buffer's end, and a negative level with the arguments untouched when a closer has no
// opener.
int32_t buf_balance_region(const EditBuffer *buffer, int32_t *line1, int32_t *column1,
                           int32_t *line2, int32_t *column2) {
    const EditPosition given = scan_clamp(buffer, *line1, *column1);
    EditPosition a = given, b = scan_clamp(buffer, *line2, *column2);
    Order(&a, &b);
    // Every rescan moves the start back to an earlier opener, so the buffer bounds them.
    for (int32_t rescans = 0; rescans <= buffer->line_count * 2 + 2; ++rescans) {
        int32_t level = 0;
        bool fell = WalkForward(buffer, a, b, [&](EditPosition, GroupToken token, EditPosition) {
            level += token.delta;
            return level < 0;
        });
        if (!fell) {
            if (level > 0) {
                EditPosition closed = BufferEnd(buffer);
                // The level carries on from the scan of the region, so the walk stops after the
                // token that closes the last open group.
                WalkForward(buffer, b, BufferEnd(buffer),
                            [&](EditPosition, GroupToken token, EditPosition after) {
                                level += token.delta;
                                closed = after;
                                return level <= 0;
                            });
                b = closed;
            }
            *line1 = a.line;
            *column1 = a.column;
            *line2 = b.line;
            *column2 = b.column;
            return level;
        }
        EditPosition opener = a;
        GroupToken kind = {0, kNoGroup, 0};
        bool found = WalkBackward(buffer, a, [&](EditPosition at, GroupToken token, EditPosition) {
            // The level enters at -1 and comes back to 0 at the opener matching the closer that
            // ended the scan. Complete groups on the way cancel out.
            level += token.delta;
            if (level < 0) return false;
            opener = at;
            kind = token;
            return true;
        });
        if (!found) {
            LogMessage("WARNING: ", "Selected region can't be balanced.");
            return level;
        }
        if (opener.line == given.line && opener.column == given.column) {
            char text[80];
            snprintf(text, sizeof text, "There is no moving backward from %d,%d", given.line,
                     given.column);
            LogMessage("WARNING: ", text);
            return 0;
        }
        if (kind.kind == kBraceGroup) {
            int32_t l1 = opener.line, c1 = opener.column + 1, l2 = l1, c2 = c1;
            // The first call selects the group's inside and the second widens it to the owning
            // command, so the region starts at the command and not at its bare brace. For `\emph{a
            // b} c` with columns 8 to 12 selected, the opener at column 5 becomes column 0 and the
            // rescan balances.
            if (buf_enclosing_group(buffer, &l1, &c1, &l2, &c2) == 1) {
                buf_enclosing_group(buffer, &l1, &c1, &l2, &c2);
                opener = {l1, int16_t(c1)};
            }
        }
        a = opener;
        LogMessage("INFO: ", "Rescan again ...");
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Tabulars

PSNameId Scan_Tabular(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                      int32_t column2, const PSObject *procedure) {
    EditPosition a = scan_clamp(buffer, line1, column1), b = scan_clamp(buffer, line2, column2);
    Order(&a, &b);
    // Operands below this depth belong to the caller; cut takes off what lies above it.
    const int32_t depth = ps::operand_count();
    const PSObject mark = PS_makeobject(kMarkType);
    auto cut = [&] { ps::pop(ps::operand_count() - depth); };
    // A full operand stack ends the scan with the error and the pushed cells taken off.
    auto push = [&](EditPosition p) -> PSNameId {
        PSNameId error = ps::push_integer(p.line);
        if (!error) error = ps::push_integer(p.column);
        if (error) cut();
        return error;
    };
    // Each row starts from the restored depth, so there is nothing to cut when pushing the mark
    // itself fails.
    auto push_row_start = [&](EditPosition p) -> PSNameId {
        PSNameId error = ps::push_object(mark);
        if (error) return error;
        return push(p);
    };
    auto run = [&]() -> PSNameId {
        PSNameId error = PS_exec(procedure->value.array, procedure->length, nullptr);
        cut();
        return error;
    };
    if (PSNameId error = push_row_start(a)) return error;
    int32_t level = 0;
    for (int32_t l = a.line; l <= b.line && l < buffer->line_count; ++l) {
        const EditLine *line = buf_line_at(buffer, l);
        int32_t bound = Bound(buffer, l, b);
        for (int32_t c = l == a.line ? a.column : 0; c < bound;) {
            unsigned char byte = line->text[c];
            if (IsEscape(byte)) {
                if (c + 1 >= bound) {
                    ++c;
                    continue;
                }
                if (line->text[c + 1] == '\\') {
                    c += 2;
                    // Inside braces or a nested environment, `\\` ends no row of this tabular.
                    if (level != 0) continue;
                    if (PSNameId error = push({l, int16_t(c)})) return error;
                    PSNameId error = run();
                    // PostScript raises invalidexit for an exit outside any loop, so a procedure
                    // can run exit to end the scan early without an error.
                    if (error == PSErr.invalidexit) return 0;
                    if (error) return error;
                    // The next row begins right after the `\\`, so a star or bracketed spacing
                    // behind it falls into that row.
                    if (PSNameId error = push_row_start({l, int16_t(c)})) return error;
                    continue;
                }
                // Taking the escape with its next byte keeps `\&` from splitting a cell. Math
                // delimiters are left uncounted here.
                GroupToken token = TokenAt(line, c, bound, false);
                level += token.delta;
                c += token.length;
                continue;
            }
            if (EditCategory[byte] == kCatComment) break;
            if (byte == '{') ++level;
            if (byte == '}' && --level < 0) {
                LogMessage("ERROR: Scan_Tabular found extra '}' in scanned tabular");
                cut();
                return 0;
            }
            ++c;
            // Tested after the step, so the pushed position is the first byte of the next cell.
            if (byte == '&' && level == 0) {
                if (PSNameId error = push({l, int16_t(c)})) return error;
            }
        }
    }
    // The text after the last `\\` is run as a row of its own, even when it is empty and both its
    // positions are equal.
    if (PSNameId error = push(b)) return error;
    PSNameId error = run();
    return error == PSErr.invalidexit ? 0 : error;
}

// Finds where a column starts in a specification given with its outer braces, after passing skip
// column letters. In `{l|cr}`, skip 1 gives the rule at column 2, skip 3 the closing brace at
// column 5, and skip 4 a rangecheck. The out position is written on success alone.
PSNameId Scan_Tabular_ColSpec(const EditBuffer *buffer, int32_t line1, int32_t column1,
                              int32_t line2, int32_t column2, int32_t skip, int32_t *out_line,
                              int32_t *out_column) {
    EditPosition a = scan_clamp(buffer, line1, column1), b = scan_clamp(buffer, line2, column2);
    Order(&a, &b);
    RangeWalk walk{buffer, a, b};
    int32_t level = 0;
    int byte;
    EditPosition at;
    while (walk.next(&byte, &at)) {
        bool answer = false;
        if (byte == '{') {
            ++level;
            continue;
        }
        if (byte == '}') {
            // Only the brace that closes the whole specification gets past this test; those of
            // inner arguments just lower the level.
            if (--level > 0) continue;
            if (skip > 0) {
                char text[20];
                snprintf(text, sizeof text, "%d", skip);
                LogMessage("WARNING: Scan_Tabular_ColSpec left columns ", text);
                return PSErr.rangecheck;
            }
            // With every requested column passed, the closing brace is the place behind the last
            // column.
            answer = true;
        } else if (level == 1) {
            // Letters count at level 1 alone, so the unit in `p{3cm}` is not taken for columns.
            // Rule characters can be the answer but use up no skip.
            bool column = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
            bool rule = byte == '|' || byte == '@' || byte == '!' || byte == '<';
            if (column || rule) {
                if (skip == 0) {
                    answer = true;
                } else if (column) {
                    --skip;
                }
            }
        }
        if (answer) {
            *out_line = at.line;
            *out_column = at.column;
            return 0;
        }
    }
    // A closing brace always returns above, so level 0 here means the range held no opening brace,
    // and any other value means the group was still open at its end.
    LogMessage("WARNING: Scan_Tabular_ColSpec - Lev ", level == 0 ? "== 0" : "!= 0");
    return PSErr.rangecheck;
}

// ---------------------------------------------------------------------------------------------
// Arguments and control sequences

namespace {

bool IsBlank(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n';
}

// The first byte that is no space, tab or line end; false at the end of the range.
bool NextNonBlank(RangeWalk *walk, int *byte, EditPosition *at) {
    while (walk->next(byte, at)) {
        if (!IsBlank(*byte)) return true;
    }
    return false;
}

} // namespace

// Returns 1 with the position behind a complete braced argument. A result of 0 still sets the
// position: past the first non-blank byte when that is no brace, or at the range's end when the
// range is blank or the group is not closed.
int buf_skip_argument(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                      int32_t column2, int32_t *out_line, int32_t *out_column) {
    EditPosition a = scan_clamp(buffer, line1, column1), b = scan_clamp(buffer, line2, column2);
    Order(&a, &b);
    RangeWalk walk{buffer, a, b};
    int byte;
    EditPosition at;
    int result = 0;
    EditPosition out = b;
    while (walk.next(&byte, &at)) {
        if (IsBlank(byte)) continue;
        if (byte != '{') {
            out = walk.at;
            break;
        }
        int32_t level = 1;
        while (walk.next(&byte, &at)) {
            if (byte == '{') ++level;
            if (byte == '}' && --level == 0) {
                result = 1;
                out = walk.at;
                break;
            }
        }
        break;
    }
    *out_line = out.line;
    *out_column = out.column;
    return result;
}

int buf_skip_optarg(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                    int32_t column2, const char *delimiters, int32_t *out_line,
                    int32_t *out_column) {
    EditPosition a = scan_clamp(buffer, line1, column1), b = scan_clamp(buffer, line2, column2);
    Order(&a, &b);
    *out_line = a.line;
    *out_column = a.column;
    RangeWalk walk{buffer, a, b};
    int byte = 0;
    EditPosition at = a;
    if (!NextNonBlank(&walk, &byte, &at)) return 0;
    // strchr would match a zero byte with the string's terminator, so zero is kept out.
    const char *opener = byte > 0 ? strchr(delimiters, byte) : nullptr;
    // delimiters holds pairs, openers at even places: with `[]()` a closing parenthesis sits at 3
    // and is refused. An opener without a partner is refused too.
    if (!opener || (opener - delimiters) % 2 != 0 || !opener[1]) return 0;
    const int closer = (unsigned char)opener[1];
    int32_t level = 0;
    while (walk.next(&byte, &at)) {
        if (byte == '{') ++level;
        if (byte == '}' && --level < 0) {
            LogMessage("ERROR: Too many `}}' in optional argument");
            return 0;
        }
        // A closer inside braces is passed over, so `[a{]}b]` ends at its last bracket. Further
        // openers are not counted, so the first closer at level 0 ends the argument.
        if (level == 0 && byte == closer) {
            *out_line = walk.at.line;
            *out_column = walk.at.column;
            return 1;
        }
    }
    LogMessage("ERROR: Can't find end of optional argument");
    return 0;
}

// Reads the command that starts at the first non-blank byte. The text handed out points into the
// line or into the editor's shared escape_space and is no copy, so use it before the line is
// edited or this function is called again. On 0 the outputs stay untouched.
int buf_scan_command(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                     int32_t column2, int32_t *out_line, int32_t *out_column,
                     const unsigned char **out_text, int32_t *out_length) {
    unsigned char *escape_space = Editor.search.escape_space;
    EditPosition a = scan_clamp(buffer, line1, column1), b = scan_clamp(buffer, line2, column2);
    Order(&a, &b);
    RangeWalk walk{buffer, a, b};
    int byte = 0;
    EditPosition at = a;
    if (!NextNonBlank(&walk, &byte, &at) || !IsEscape(uint8_t(byte))) return 0;
    const EditLine *line = buf_line_at(buffer, at.line);
    int32_t c = at.column + 1;
    // An escape that ends its line reads as an escaped space, and scanning resumes on the next
    // line. After the buffer's last line that position lies past the end, where scan_clamp brings
    // it back.
    if (c >= line->length) {
        escape_space[0] = uint8_t(byte);
        escape_space[1] = ' ';
        *out_text = escape_space;
        *out_length = 2;
        *out_line = at.line + 1;
        *out_column = 0;
        return 1;
    }
    if (is_letter(line->text[c])) {
        // The name is read to the end of its letters even past the range's end, so a command is
        // never cut in two.
        while (c < line->length && is_letter(line->text[c]))
            ++c;
    } else {
        ++c;
    }
    *out_text = line->text + at.column;
    *out_length = c - at.column;
    *out_line = at.line;
    *out_column = c;
    return 1;
}

// Looks left from a column, on that line alone, for a control word with at most spaces in between.
// For `\bf  x` at column 5 the text is `\bf` with length 3; a column inside a word gives just the
// part to its left.
int buf_command_before(const EditBuffer *buffer, int32_t line, int32_t column,
                       const unsigned char **out_text, int32_t *out_length) {
    if (line < 0 || line >= buffer->line_count) return 0;
    const EditLine *text = buf_line_at(buffer, line);
    int32_t c = std::min<int32_t>(column, text->length) - 1;
    while (c >= 0 && EditCategory[text->text[c]] == kCatSpace)
        --c;
    // A letter at column 0 has no room for an escape before it, so it is refused along with a
    // blank or empty stretch.
    if (c <= 0 || !is_letter(text->text[c])) return 0;
    int32_t end = c + 1;
    while (c > 0 && is_letter(text->text[c - 1]))
        --c;
    if (c == 0 || !IsEscape(text->text[c - 1])) return 0;
    *out_text = text->text + c - 1;
    *out_length = end - c + 1;
    return 1;
}
