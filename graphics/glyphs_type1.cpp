// Type 1 charstrings: the outline commands, subroutines, flex and hint
// replacement through OtherSubrs, and seac accents.
#include "fontformats/charstring.h"
#include "fontformats/type1_cipher.h"
#include "graphics/glyph_outline_internal.h"
#include "graphics/hooks.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace glyph {
namespace {

// Largest value trunc may turn into an int32 without leaving its range.
constexpr double kIntegerRange = 2147483520.0;

// Clamps before the cast, which would be undefined for values outside int32. The negated tests
// send NaN to the lower limit; -7.9 gives -7.
int32_t Truncate(double value) {
    if (!(value > -kIntegerRange)) return -int32_t(kIntegerRange);
    if (!(value < kIntegerRange)) return int32_t(kIntegerRange);
    return int32_t(value);
}

using Tokens = CharstringTokens<CharstringFormat::kType1>;

// The numbers each one-byte operator needs.
int ArgumentCount(int op) {
    // Operators that fall to the default, such as closepath, endchar and unknown codes, need
    // nothing on the stack.
    switch (op) {
    case kVmoveto:
    case kHlineto:
    case kVlineto:
    case kCallsubr:
    case kHmoveto:
        return 1;
    case kHstem:
    case kVstem:
    case kRlineto:
    case kHsbw:
    case kRmoveto:
        return 2;
    case kVhcurveto:
    case kHvcurveto:
        return 4;
    case kRrcurveto:
        return 6;
    default:
        return 0;
    }
}

void Warn(const char *reason) {
    LogMessage("charpath WARNING: Inconsistent font: ", reason);
}

// Interpreter for one glyph. Run splits a charstring into tokens; numbers go to Push, operators to
// Command or Escape, and subroutines and seac components come back into Run. The stack, current
// point and flex state are shared across all these levels, so an object serves a single call of
// Glyph.
class CharStringRun {
  public:
    CharStringRun(Type1Font &font, OutlineSink &sink, bool widthOnly)
        : font_(font), sink_(sink), widthOnly_(widthOnly) {}

    // The width is handed out even when the run fails, with whatever hsbw or sbw had set by then.
    Outcome Glyph(Bytes charstring, double *width) {
        Outcome outcome = Run(charstring, 0);
        *width = width_;
        return outcome;
    }

  private:
    Outcome Run(Bytes charstring, int depth);
    Outcome Command(int op, int depth, bool *returned);
    Outcome Escape(int op);
    // The limit check here is what keeps numbers from a charstring inside stack_.
    Outcome Push(float value) {
        if (count_ >= kCharStringStackSize) return Fail("charstring stack overflow");
        stack_[count_++] = value;
        return Outcome::kDone;
    }
    bool Need(int n) { return count_ >= n; }
    Outcome Fail(const char *reason) {
        Warn(reason);
        return Outcome::kInvalidFont;
    }
    Outcome Move(double dx, double dy);
    // Charstring coordinates are relative, so the current point moves first and the sink gets the
    // absolute result.
    void Line(double dx, double dy) {
        x_ += dx;
        y_ += dy;
        sink_.LineTo(x_, y_);
    }
    // Each pair of deltas starts from the point before it. From (10, 0) the deltas 5 0, 5 10, 0 10
    // give (15, 0), (20, 10) and (20, 20), the last being the new current point.
    void Curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        double x1 = x_ + dx1, y1 = y_ + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
        x_ = x2 + dx3;
        y_ = y2 + dy3;
        sink_.CurveTo(x1, y1, x2, y2, x_, y_);
    }
    void EndFlex();
    Outcome CallOtherSubr();
    void PopFromOtherSubr();
    Outcome Seac();
    Outcome SeacPart(int32_t code);

    Type1Font &font_;
    OutlineSink &sink_;
    const bool widthOnly_;
    // Operands from bottom to top; path operators read them from stack_[0], while callsubr, div
    // and callothersubr take theirs from the top.
    float stack_[kCharStringStackSize];
    int count_ = 0;
    double x_ = 0, y_ = 0;
    double width_ = 0;
    // Kept truncated, exactly as it was added to x_, so that Seac can subtract it again.
    int32_t sideBearing_ = 0;
    // True between OtherSubrs 1 and 0; meanwhile Move records points instead of moving.
    bool flexing_ = false;
    int flexCount_ = 0;
    double flexX_[kFlexPoints], flexY_[kFlexPoints];
    // Results of the built-in OtherSubrs, taken back by pop before the PostScript stack.
    int32_t results_[kCharStringStackSize];
    int resultCount_ = 0;
    bool inSeac_ = false;
    // Stops Run at every depth, unlike return, which leaves one level.
    bool ended_ = false;
    // Counts tokens across subroutines and both seac components and is not reset between them, so
    // repeated calls cannot escape the limit.
    int32_t steps_ = 0;
    // the deciphered charstrings being run: by subroutine depth, the seac components' after
    // the glyph's
    std::string plain_[2 * kMaxSubrDepth];
};

Outcome CharStringRun::Run(Bytes charstring, int depth) {
    // A caller's tokens still point into its own plain text while a subroutine runs, so each depth
    // needs its own string. A seac component starts at depth 0 again and would overwrite the
    // glyph's slot 0; the shift puts it in slot 16.
    std::string &plain = plain_[depth + (inSeac_ ? kMaxSubrDepth : 0)];
    plain.clear();
    AppendPlainCharString(charstring.data(), int32_t(charstring.size()), font_.lenIV, &plain);
    const auto *bytes = reinterpret_cast<const unsigned char *>(plain.data());
    Tokens tokens = {bytes, bytes + plain.size()};
    while (!ended_ && tokens.more()) {
        if (++steps_ > kMaxCharStringSteps) return Fail("charstring runs too long");
        // Taken before token() runs, to word the message if the token turns out to be cut short.
        int first = *tokens.at, op;
        float number;
        Outcome outcome;
        bool returned = false;
        if (tokens.token(&number, &op)) {
            outcome = Push(number);
        } else if (op == Tokens::kCutShort) {
            return Fail(first == kEscape ? "charstring ends inside an escape"
                                         : "charstring ends inside a number");
        } else if (op >= kEscaped) {
            outcome = Escape(op);
        } else {
            outcome = Command(op, depth, &returned);
        }
        if (outcome != Outcome::kDone) return outcome;
        // Running out of bytes ends a subroutine just as return does.
        if (returned) break;
    }
    return Outcome::kDone;
}

Outcome CharStringRun::Move(double dx, double dy) {
    // In a flex the moves are control point deltas. They are stored unsummed and x_, y_ stay at
    // the flex's start, from which EndFlex adds them up.
    if (flexing_) {
        if (flexCount_ >= kFlexPoints) return Fail("flex with more than 7 points");
        flexX_[flexCount_] = dx;
        flexY_[flexCount_] = dy;
        ++flexCount_;
        return Outcome::kDone;
    }
    x_ += dx;
    y_ += dy;
    sink_.MoveTo(x_, y_);
    return Outcome::kDone;
}

Outcome CharStringRun::Command(int op, int depth, bool *returned) {
    // This check lets the cases below read args without testing count_ again.
    if (!Need(ArgumentCount(op))) return Fail("too few numbers for a charstring command");
    const float *args = stack_;
    Outcome outcome = Outcome::kDone;
    switch (op) {
    // Hints do not affect the outline; their numbers are dropped with the stack below.
    case kHstem:
    case kVstem:
    case kCode15:
        break;
    case kVmoveto:
        outcome = Move(0, args[0]);
        break;
    case kRlineto:
        Line(args[0], args[1]);
        break;
    case kHlineto:
        Line(args[0], 0);
        break;
    case kVlineto:
        Line(0, args[0]);
        break;
    case kRrcurveto:
        Curve(args[0], args[1], args[2], args[3], args[4], args[5]);
        break;
    // The current point is left where it is, so the next relative move starts from the last point
    // drawn.
    case kClosepath:
        sink_.ClosePath();
        break;
    case kCallsubr: {
        // Only the subroutine number is removed. The numbers under it stay for the subroutine,
        // which is why this case returns without clearing the stack.
        double number = stack_[--count_];
        int32_t index = Truncate(number);
        Bytes subr;
        // Comparing with the truncated value rejects fractions: 2.5 becomes 2 and differs. The
        // range tests come before Subr, which accepts valid indices only. A bad call is logged and
        // skipped.
        if (number != index || index < 0 || index >= font_.SubrCount() ||
            !font_.Subr(index, &subr)) {
            LogMessage("Illegal call of unexistant subroutine: ", std::to_string(index).c_str());
            return Outcome::kDone;
        }
        // Depth also selects the slot in plain_, so it has to stay below kMaxSubrDepth.
        if (depth + 1 >= kMaxSubrDepth) return Fail("subroutines nested too deeply");
        if (*PageViewHook.traceState) fprintf(stderr, "{%d:", int(index));
        Outcome outcome = Run(subr, depth + 1);
        if (*PageViewHook.traceState) fputs("}", stderr);
        return outcome;
    }
    case kReturn:
        *returned = true;
        return Outcome::kDone;
    case kHsbw:
        sideBearing_ = Truncate(args[0]);
        // A seac component runs its own hsbw, but the width stays that of the composite glyph.
        if (!inSeac_) width_ = args[1];
        outcome = Move(sideBearing_, 0);
        // A width-only run has what it needs here and stops at all depths.
        ended_ = ended_ || (widthOnly_ && !inSeac_);
        break;
    case kEndchar:
        ended_ = true;
        break;
    case kRmoveto:
        outcome = Move(args[0], args[1]);
        break;
    case kHmoveto:
        outcome = Move(args[0], 0);
        break;
    // Starts vertically and ends horizontally, so the first dx and last dy are zero; kHvcurveto is
    // the reverse.
    case kVhcurveto:
        Curve(0, args[0], args[1], args[2], args[3], 0);
        break;
    case kHvcurveto:
        Curve(args[0], 0, args[1], args[2], 0, args[3]);
        break;
    default:
        LogMessage("WARNING: charpath unknown CS code: ", std::to_string(op).c_str());
        return Outcome::kDone;
    }
    // Reached by the operators that use up the whole stack; those that leave numbers behind return
    // earlier.
    count_ = 0;
    return outcome;
}

Outcome CharStringRun::Escape(int op) {
    if (*PageViewHook.traceState) fprintf(stderr, "[%d]", op - kEscaped);
    const float *args = stack_;
    switch (op) {
    case kDotsection:
    case kVstem3:
    case kHstem3:
        break;
    case kSeac:
        if (!Need(5)) return Fail("too few numbers for seac");
        return Seac();
    case kSbw:
        if (!Need(4)) return Fail("too few numbers for sbw");
        // Like hsbw but with a vertical side bearing too: args are sbx, sby, wx, wy, and wy is not
        // used.
        sideBearing_ = Truncate(args[0]);
        if (!inSeac_) width_ = args[2];
        count_ = 0;
        ended_ = ended_ || (widthOnly_ && !inSeac_);
        return Move(sideBearing_, args[1]);
    // The quotient replaces both numbers and the rest of the stack stays, so 301 2 div leaves
    // 150.5 as an operand for the next command.
    case kDiv:
        if (!Need(2)) return Fail("too few numbers for div");
        if (stack_[count_ - 1] == 0) return Fail("division by zero in a charstring");
        stack_[count_ - 2] /= stack_[count_ - 1];
        --count_;
        return Outcome::kDone;
    case kCallothersubr:
        return CallOtherSubr();
    case kPop:
        PopFromOtherSubr();
        return Outcome::kDone;
    // The numbers are dropped and x_, y_ kept; after a flex, EndFlex has already put them at the
    // end point.
    case kSetcurrentpoint:
        if (!Need(2)) return Fail("too few numbers for setcurrentpoint");
        break;
    default:
        LogMessage("WARNING: charpath unknown CS ESC code: ",
                   std::to_string(op - kEscaped).c_str());
        return Outcome::kDone;
    }
    count_ = 0;
    return Outcome::kDone;
}

void CharStringRun::EndFlex() {
    // The first move leads to a reference point that is not drawn but from which the second is
    // measured. From x = 0 the deltas 50, -40, 20, 20, 20, 20, 30 give 50, 10, 30, 50, 70, 90,
    // 120: one curve through 10, 30 to 50 and one through 70, 90 to 120.
    if (flexCount_ == kFlexPoints) {
        double x0 = x_ + flexX_[0], y0 = y_ + flexY_[0];
        double x1 = x0 + flexX_[1], y1 = y0 + flexY_[1];
        double x2 = x1 + flexX_[2], y2 = y1 + flexY_[2];
        double x3 = x2 + flexX_[3], y3 = y2 + flexY_[3];
        sink_.CurveTo(x1, y1, x2, y2, x3, y3);
        double x4 = x3 + flexX_[4], y4 = y3 + flexY_[4];
        double x5 = x4 + flexX_[5], y5 = y4 + flexY_[5];
        x_ = x5 + flexX_[6];
        y_ = y5 + flexY_[6];
        sink_.CurveTo(x4, y4, x5, y5, x_, y_);
    } else {
        LogMessage("WARNING: Inconsistent Flex, Use straight line");
        // With fewer than seven points each recorded move becomes a line, which still brings the
        // current point to the sum of the moves.
        for (int i = 0; i < flexCount_; ++i)
            Line(flexX_[i], flexY_[i]);
    }
    flexing_ = false;
}

Outcome CharStringRun::CallOtherSubr() {
    if (!Need(2)) return Fail("too few numbers for callothersubr");
    // The subroutine number is on top, the argument count beneath it, and the arguments below
    // that.
    double numberValue = stack_[count_ - 1], argumentsValue = stack_[count_ - 2];
    count_ -= 2;
    int32_t number = Truncate(numberValue), arguments = Truncate(argumentsValue);
    // Rejects fractional and negative counts and any above what is left on the stack, so the loop
    // below cannot run under its bottom. It also keeps results_ within its size, which equals that
    // of stack_.
    if (arguments != argumentsValue || arguments < 0 || arguments > count_) {
        return Fail("callothersubr with more arguments than numbers");
    }
    // 0 to 3 are handled here without the font's PostScript. A fraction such as 2.5 truncates to 2
    // but does not pass as built in.
    bool builtIn = number >= 0 && number <= 3 && number == numberValue;
    bool known = builtIn || (number >= 4 && number < font_.OtherSubrCount());
    // The argument nearest the top goes first, so the first argument ends on top.
    resultCount_ = 0;
    for (int i = 0; i < arguments; ++i) {
        int32_t value = Truncate(stack_[--count_]);
        if (known && !builtIn) {
            font_.PushOperand(value);
        } else {
            // Arguments of an unknown OtherSubr are kept as well, so the pops that follow it get
            // them back.
            results_[resultCount_++] = value;
        }
    }
    if (!known) {
        LogMessage("Illegal call of unexistant othersubr: ", std::to_string(number).c_str());
        return Outcome::kDone;
    }
    switch (number) {
    // The arguments are flex height, x and y. The height ends on top of results_ and is discarded,
    // so the next two pops return x and then y, ready for setcurrentpoint.
    case 0:
        EndFlex();
        if (resultCount_ > 0) --resultCount_;
        break;
    case 1:
        flexing_ = true;
        flexCount_ = 0;
        break;
    // For 2 the point was already recorded by Move. For 3 the argument simply comes back through
    // pop: 4 1 3 callothersubr pop callsubr runs Subr 4.
    case 2:
    case 3:
        break;
    default:
        font_.RunOtherSubr(number);
        break;
    }
    return Outcome::kDone;
}

void CharStringRun::PopFromOtherSubr() {
    float value;
    // Results are taken from the end, so the first argument of the call is returned first.
    if (resultCount_ > 0) {
        value = float(results_[--resultCount_]);
    } else {
        switch (font_.PopOperand(&value)) {
        case Type1Font::Popped::kNumber:
            break;
        case Type1Font::Popped::kEmpty:
            LogMessage("Font-ERROR: ", "Empty stack after OtherSubr");
            return;
        case Type1Font::Popped::kNotNumber:
            LogMessage("Font-ERROR: ", "invalid type returned by OtherSubr");
            return;
        }
    }
    // When the PostScript stack yields no number the function has returned without pushing; a
    // value that finds the stack full is dropped.
    if (count_ < kCharStringStackSize) stack_[count_++] = value;
}

// asb adx ady bchar achar seac: base and accent from StandardEncoding. The accent's origin
// is (adx - asb) from the base's plus the composite's own side bearing, as in every
// interpreter that font tools compute adx for.
Outcome CharStringRun::Seac() {
    // plain_ has one extra set of slots, enough for a single level of components.
    if (inSeac_) return Fail("seac inside a seac component");
    double asb = stack_[0], adx = stack_[1], ady = stack_[2];
    double base = stack_[3], accent = stack_[4];
    count_ = 0;
    // hsbw or sbw moved x_ by the side bearing; taking it off gives the glyph origin, where the
    // base's own hsbw starts.
    double originX = x_ - sideBearing_, originY = y_;
    // Worked out before the base runs, since its hsbw overwrites sideBearing_. With side bearing
    // 50, x_ = 50, asb 40 and adx 200, the accent's origin is 0 + 200 - 40 + 50 = 210.
    double accentX = originX + adx - asb + sideBearing_, accentY = originY + ady;
    inSeac_ = true;
    x_ = originX;
    y_ = originY;
    sink_.MoveTo(x_, y_);
    Outcome outcome = SeacPart(Truncate(base));
    // A base that cannot be found still answers kDone, so the accent is drawn without it; a base
    // that fails in its program ends the glyph.
    if (outcome == Outcome::kDone) {
        x_ = accentX;
        y_ = accentY;
        sink_.MoveTo(x_, y_);
        outcome = SeacPart(Truncate(accent));
    }
    inSeac_ = false;
    // Set again because SeacPart cleared it: the composite's own charstring must not go on after
    // seac.
    ended_ = true;
    return outcome;
}

Outcome CharStringRun::SeacPart(int32_t code) {
    Bytes bytes;
    std::string name;
    switch (font_.StandardGlyph(code, &bytes, &name)) {
    case Type1Font::Lookup::kFound:
        break;
    case Type1Font::Lookup::kNotEncoded:
        fprintf(stderr, "No character %d in Standard encoding\n", code);
        return Outcome::kDone;
    case Type1Font::Lookup::kMissing:
        fprintf(stderr, "No seac refered character %s in font\n", name.c_str());
        return Outcome::kDone;
    }
    // Leftover numbers, an unfinished flex or the base's endchar must not reach the next
    // component; with ended_ still set, Run would stop at once. The current point is kept, as Seac
    // has just set it.
    count_ = 0;
    flexing_ = false;
    ended_ = false;
    return Run(bytes, 0);
}

} // namespace

Outcome Type1_RunCharString(Type1Font &font, Bytes charstring, OutlineSink &sink, double *width,
                            bool widthOnly) {
    *width = 0;
    // An encrypted charstring starts with lenIV filler bytes, so one no longer than that holds no
    // commands: nothing is drawn and the width is 0.
    if (font.lenIV >= 0 && charstring.size() <= size_t(font.lenIV)) return Outcome::kDone;
    CharStringRun run(font, sink, widthOnly);
    return run.Glyph(charstring, width);
}

} // namespace glyph
