// Type 1 charstrings: decryption, numbers, the outline commands, subroutines, flex and hint
// replacement through OtherSubrs, and seac accents.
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

int32_t Truncate(double value) {
    if (!(value > -kIntegerRange)) return -int32_t(kIntegerRange);
    if (!(value < kIntegerRange)) return int32_t(kIntegerRange);
    return int32_t(value);
}

// The bytes of one charstring, decrypted as they are read.
class CharStringReader {
  public:
    CharStringReader(Bytes data, int lenIV) : data_(data), encrypted_(lenIV >= 0) {
        for (int i = 0; encrypted_ && i < lenIV; ++i) {
            uint8_t skipped;
            Next(&skipped);
        }
    }
    bool Next(uint8_t *value) {
        if (position_ >= data_.size()) return false;
        uint8_t cipher = data_[position_++];
        *value = encrypted_ ? Type1Decipher(cipher, key_) : cipher;
        return true;
    }

  private:
    Bytes data_;
    size_t position_ = 0;
    bool encrypted_;
    uint16_t key_ = kCharstringKey;
};

void Warn(const char *reason) {
    LogMessage("charpath WARNING: Inconsistent font: ", reason);
}

class CharStringRun {
  public:
    CharStringRun(Type1Font &font, OutlineSink &sink) : font_(font), sink_(sink) {}

    Outcome Glyph(Bytes charstring, double *width) {
        Outcome outcome = Run(charstring, 0);
        *width = width_;
        return outcome;
    }

  private:
    Outcome Run(Bytes charstring, int depth);
    Outcome Command(CharStringReader &reader, uint8_t code, int depth, bool *returned);
    Outcome Escape(uint8_t code);
    Outcome Number(CharStringReader &reader, uint8_t first);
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
    void Line(double dx, double dy) {
        x_ += dx;
        y_ += dy;
        sink_.LineTo(x_, y_);
    }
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
    float stack_[kCharStringStackSize];
    int count_ = 0;
    double x_ = 0, y_ = 0;
    double width_ = 0;
    int32_t sideBearing_ = 0;
    bool flexing_ = false;
    int flexCount_ = 0;
    double flexX_[kFlexPoints], flexY_[kFlexPoints];
    // Results of the built-in OtherSubrs, taken back by pop before the PostScript stack.
    int32_t results_[kCharStringStackSize];
    int resultCount_ = 0;
    bool inSeac_ = false;
    bool ended_ = false;
    int32_t steps_ = 0;
};

Outcome CharStringRun::Run(Bytes charstring, int depth) {
    CharStringReader reader(charstring, font_.lenIV);
    uint8_t code;
    while (!ended_ && reader.Next(&code)) {
        if (++steps_ > kMaxCharStringSteps) return Fail("charstring runs too long");
        Outcome outcome;
        bool returned = false;
        if (code >= 32) {
            outcome = Number(reader, code);
        } else {
            outcome = Command(reader, code, depth, &returned);
        }
        if (outcome != Outcome::kDone) return outcome;
        if (returned) break;
    }
    return Outcome::kDone;
}

Outcome CharStringRun::Number(CharStringReader &reader, uint8_t first) {
    if (first <= 246) return Push(float(int(first) - 139));
    uint8_t b[4];
    if (first <= 254) {
        if (!reader.Next(&b[0])) return Fail("charstring ends inside a number");
        if (first <= 250) return Push(float((int(first) - 247) * 256 + b[0] + 108));
        return Push(float(-(int(first) - 251) * 256 - b[0] - 108));
    }
    for (uint8_t &byte : b) {
        if (!reader.Next(&byte)) return Fail("charstring ends inside a number");
    }
    uint32_t value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return Push(float(int32_t(value)));
}

Outcome CharStringRun::Move(double dx, double dy) {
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

Outcome CharStringRun::Command(CharStringReader &reader, uint8_t code, int depth, bool *returned) {
    static constexpr int kArguments[32] = {0, 2, 0, 2, 1, 2, 1, 1, 6, 0, 1, 0, 0, 2, 0, 0,
                                           0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 4, 4};
    if (code == 12) {
        uint8_t escape;
        if (!reader.Next(&escape)) return Fail("charstring ends inside an escape");
        return Escape(escape);
    }
    if (!Need(kArguments[code])) return Fail("too few numbers for a charstring command");
    const float *s = stack_;
    Outcome outcome = Outcome::kDone;
    switch (code) {
    case 1:
    case 3:
    case 15:
        break;
    case 4:
        outcome = Move(0, s[0]);
        break;
    case 5:
        Line(s[0], s[1]);
        break;
    case 6:
        Line(s[0], 0);
        break;
    case 7:
        Line(0, s[0]);
        break;
    case 8:
        Curve(s[0], s[1], s[2], s[3], s[4], s[5]);
        break;
    case 9:
        sink_.ClosePath();
        break;
    case 10: {
        double number = stack_[--count_];
        int32_t index = Truncate(number);
        Bytes subr;
        if (number != index || index < 0 || index >= font_.SubrCount() ||
            !font_.Subr(index, &subr)) {
            LogMessage("Illegal call of unexistant subroutine: ", std::to_string(index).c_str());
            return Outcome::kDone;
        }
        if (depth + 1 >= kMaxSubrDepth) return Fail("subroutines nested too deeply");
        if (*PageViewHook.traceState) fprintf(stderr, "{%d:", int(index));
        Outcome outcome = Run(subr, depth + 1);
        if (*PageViewHook.traceState) fputs("}", stderr);
        return outcome;
    }
    case 11:
        *returned = true;
        return Outcome::kDone;
    case 13:
        sideBearing_ = Truncate(s[0]);
        if (!inSeac_) width_ = s[1];
        outcome = Move(sideBearing_, 0);
        break;
    case 14:
        ended_ = true;
        break;
    case 21:
        outcome = Move(s[0], s[1]);
        break;
    case 22:
        outcome = Move(s[0], 0);
        break;
    case 30:
        Curve(0, s[0], s[1], s[2], s[3], 0);
        break;
    case 31:
        Curve(s[0], 0, s[1], s[2], 0, s[3]);
        break;
    default:
        LogMessage("WARNING: charpath unknown CS code: ", std::to_string(code).c_str());
        return Outcome::kDone;
    }
    count_ = 0;
    return outcome;
}

Outcome CharStringRun::Escape(uint8_t code) {
    if (*PageViewHook.traceState) fprintf(stderr, "[%d]", int(code));
    const float *s = stack_;
    switch (code) {
    case 0:
    case 1:
    case 2:
        break;
    case 6:
        if (!Need(5)) return Fail("too few numbers for seac");
        return Seac();
    case 7:
        if (!Need(4)) return Fail("too few numbers for sbw");
        sideBearing_ = Truncate(s[0]);
        if (!inSeac_) width_ = s[2];
        count_ = 0;
        return Move(sideBearing_, s[1]);
    case 12:
        if (!Need(2)) return Fail("too few numbers for div");
        if (stack_[count_ - 1] == 0) return Fail("division by zero in a charstring");
        stack_[count_ - 2] /= stack_[count_ - 1];
        --count_;
        return Outcome::kDone;
    case 16:
        return CallOtherSubr();
    case 17:
        PopFromOtherSubr();
        return Outcome::kDone;
    case 33:
        if (!Need(2)) return Fail("too few numbers for setcurrentpoint");
        break;
    default:
        LogMessage("WARNING: charpath unknown CS ESC code: ", std::to_string(code).c_str());
        return Outcome::kDone;
    }
    count_ = 0;
    return Outcome::kDone;
}

void CharStringRun::EndFlex() {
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
        for (int i = 0; i < flexCount_; ++i)
            Line(flexX_[i], flexY_[i]);
    }
    flexing_ = false;
}

Outcome CharStringRun::CallOtherSubr() {
    if (!Need(2)) return Fail("too few numbers for callothersubr");
    double numberValue = stack_[count_ - 1], argumentsValue = stack_[count_ - 2];
    count_ -= 2;
    int32_t number = Truncate(numberValue), arguments = Truncate(argumentsValue);
    if (arguments != argumentsValue || arguments < 0 || arguments > count_) {
        return Fail("callothersubr with more arguments than numbers");
    }
    bool builtIn = number >= 0 && number <= 3 && number == numberValue;
    bool known = builtIn || (number >= 4 && number < font_.OtherSubrCount());
    // The argument nearest the top goes first, so the first argument ends on top.
    resultCount_ = 0;
    for (int i = 0; i < arguments; ++i) {
        int32_t value = Truncate(stack_[--count_]);
        if (known && !builtIn) {
            font_.PushOperand(value);
        } else {
            results_[resultCount_++] = value;
        }
    }
    if (!known) {
        LogMessage("Illegal call of unexistant othersubr: ", std::to_string(number).c_str());
        return Outcome::kDone;
    }
    switch (number) {
    case 0:
        EndFlex();
        if (resultCount_ > 0) --resultCount_;
        break;
    case 1:
        flexing_ = true;
        flexCount_ = 0;
        break;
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
    if (count_ < kCharStringStackSize) stack_[count_++] = value;
}

// asb adx ady bchar achar seac: base and accent from StandardEncoding. The accent's origin
// is (adx - asb) from the base's plus the composite's own side bearing, as in every
// interpreter that font tools compute adx for.
Outcome CharStringRun::Seac() {
    if (inSeac_) return Fail("seac inside a seac component");
    double asb = stack_[0], adx = stack_[1], ady = stack_[2];
    double base = stack_[3], accent = stack_[4];
    count_ = 0;
    double originX = x_ - sideBearing_, originY = y_;
    double accentX = originX + adx - asb + sideBearing_, accentY = originY + ady;
    inSeac_ = true;
    x_ = originX;
    y_ = originY;
    sink_.MoveTo(x_, y_);
    Outcome outcome = SeacPart(Truncate(base));
    if (outcome == Outcome::kDone) {
        x_ = accentX;
        y_ = accentY;
        sink_.MoveTo(x_, y_);
        outcome = SeacPart(Truncate(accent));
    }
    inSeac_ = false;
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
    count_ = 0;
    flexing_ = false;
    ended_ = false;
    return Run(bytes, 0);
}

} // namespace

Outcome Type1_RunCharString(Type1Font &font, Bytes charstring, OutlineSink &sink, double *width) {
    *width = 0;
    if (font.lenIV >= 0 && charstring.size() <= size_t(font.lenIV)) return Outcome::kDone;
    CharStringRun run(font, sink);
    return run.Glyph(charstring, width);
}

} // namespace glyph
