// The program-wide log function, the wrapped log line of PostScript output, floating-point
// error reports, two numeric helpers and the "memory" settings.
#include "kernel/kernel_internal.h"

#include "fontformats/format_log.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

// Includes the ending zero byte, so a message holds at most 255 bytes.
constexpr size_t kMessageSize = 256;
constexpr size_t kSourceNameLength = 29;
constexpr const char *kMemorySection = "memory";

LogHook InstalledHook = nullptr;
LogKindHook InstalledKindHook = nullptr;
// Empty until the first message that goes to the ring, then kept for the rest of the run.
std::string SourceName;

// The font-format readers log through LogMessage in every program that has the kernel.
[[maybe_unused]] const bool FontFormatsLogInstalled = [] {
    FontFormats_InstallHooks(
        {[](const char *text, const char *second) { LogMessage(text, second); }});
    return true;
}();

// Holds the unfinished line between calls of LogLine_Write. It has no ending zero byte, and only
// the first LineLength bytes count.
char Line[kLogLineWidth + 2];
size_t LineLength = 0;

// The order of the tests decides when several match: a text that begins "Run" stays a run message
// even if it holds "ERROR", and WARNING wins over ERROR.
int MessageKind(const char *message) {
    if (strncmp(message, "Run", 3) == 0) return kTNSKindRun;
    if (strstr(message, "WARNING")) return kTNSKindWarning;
    if (strstr(message, "ERROR")) return kTNSKindError;
    return kTNSKindPlain;
}

// A NUL byte would end the message text: it is sent as the console shows it, a blank.
void SendLine(size_t length) {
    std::string text(Line, length);
    std::replace(text.begin(), text.end(), '\0', ' ');
    LogMessage(": ", text.c_str());
}

const char *const kMathErrorNames[] = {"DOMAIN", "SING",  "OVERFLOW",  "UNDERFLOW",
                                       "TLOSS",  "PLOSS", "STACKFAULT"};

// The error type of a result, from the floating-point flags the call raised.
int MathErrorOf(double arg1, double arg2, double result) {
    // One call can raise several flags, and the first match in this order names the error.
    int raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
    if (raised & FE_INVALID) return kMathDomain;
    if (raised & FE_DIVBYZERO) return kMathSing;
    if (raised & FE_OVERFLOW) return kMathOverflow;
    if (raised & FE_UNDERFLOW) return kMathUnderflow;
    // Covers a result that raised none of these flags. A NaN or an infinity is an error only when
    // both arguments were finite, since otherwise it may simply follow from them.
    bool finite_args = std::isfinite(arg1) && std::isfinite(arg2);
    if (finite_args && std::isnan(result)) return kMathDomain;
    if (finite_args && std::isinf(result)) return kMathOverflow;
    return 0;
}

double CheckMath(const char *name, double arg1, double arg2, double result) {
    int type = MathErrorOf(arg1, arg2, result);
    if (!type) return result;
    MathException exception = {type, name, arg1, arg2, result};
    MathErrorHandler(&exception);
    // The handler may replace the result, so the value comes from the record and not from the
    // parameter.
    return exception.retval;
}

} // namespace

int LogMessage(const char *text, const char *second) {
    return InstalledHook ? InstalledHook(text, second) : LogToRing(text, second);
}

int LogToRing(const char *text, const char *second) {
    if (SourceName.empty()) SourceName = kernel::log_source_name(ModulePath());
    char message[kMessageSize];
    snprintf(message, sizeof message, "%s", text ? text : "");
    size_t length = strlen(message);
    // The second text gets only the room the first one left: after 250 bytes, 5 more fit. The size
    // passed is at least 1, because the first text is cut to 255.
    if (second) snprintf(message + length, sizeof message - length, "%s", second);
    // The kind is judged on the joined and cut message, so a word in the second text counts too,
    // unless the cut removed it.
    return TNSMessage(SourceName.c_str(), message, MessageKind(message));
}

// Formats on the stack: it also reports that memory ran out.
int LogFormat(const char *text, const char *format, ...) {
    char second[kMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(second, sizeof second, format, args);
    va_end(args);
    return LogMessage(text, second);
}

int LogMessageKind(const char *text, const char *second, int kind) {
    // The kind hook comes first even when both hooks are set. The plain hook has no parameter for
    // the kind, so the kind is lost there.
    if (InstalledKindHook) return InstalledKindHook(text, second, kind);
    if (InstalledHook) return InstalledHook(text, second);
    if (SourceName.empty()) SourceName = kernel::log_source_name(ModulePath());
    char message[kMessageSize];
    snprintf(message, sizeof message, "%s%s", text ? text : "", second ? second : "");
    return TNSMessage(SourceName.c_str(), message, kind);
}

// The former hook is returned so that a caller can put it back or pass messages on to it. Null
// removes the hook.
LogKindHook SetLogKindHook(LogKindHook hook) {
    LogKindHook previous = InstalledKindHook;
    InstalledKindHook = hook;
    return previous;
}

LogHook SetLogHook(LogHook hook) {
    LogHook previous = InstalledHook;
    InstalledHook = hook;
    return previous;
}

std::string kernel::log_source_name(const char *program_path) {
    std::string name = program_path ? program_path : "";
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // The cut to 29 characters comes before the cut at the dot. The path "/usr/bin/tool.x.y" gives
    // "tool: ", and a null path gives ": ".
    name = name.substr(0, kSourceNameLength);
    name = name.substr(0, name.find('.'));
    return name + ": ";
}

void LogLine_Write(const void *bytes, size_t count) {
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < count; ++i) {
        if (in[i] == '\n') {
            // An empty line is not sent, so several newlines in a row produce no blank messages.
            if (LineLength) SendLine(LineLength);
            LineLength = 0;
            continue;
        }
        // The break happens only when a further character arrives. A line of exactly 75 characters
        // followed by a newline is therefore sent whole.
        if (LineLength >= size_t(kLogLineWidth)) {
            const void *blank = memrchr(Line, ' ', LineLength);
            if (blank) {
                size_t cut = size_t(static_cast<const char *>(blank) - Line);
                SendLine(cut);
                // The blank itself is dropped. With 75 characters and the last blank at position
                // 70, 70 are sent and the 4 after it move to the front. The length is reduced
                // first because it is also the count for the move.
                LineLength -= cut + 1;
                memmove(Line, Line + cut + 1, LineLength);
            } else {
                SendLine(LineLength);
                LineLength = 0;
            }
        }
        // There is always room here, since either branch above leaves fewer characters than the
        // line width.
        Line[LineLength++] = char(in[i]);
    }
}

// Sends a line that has no newline yet. With nothing pending it does nothing, so it can be called
// repeatedly.
void LogLine_Flush() {
    if (LineLength) SendLine(LineLength);
    LineLength = 0;
}

int MathErrorHandler(MathException *exception) {
    int type = exception->type;
    // The names start at kMathDomain, so type 3 is entry 2, "OVERFLOW". A type outside the range
    // must not reach the table.
    const char *type_name = type >= kMathDomain && type <= kMathStackFault
                                ? kMathErrorNames[type - kMathDomain]
                                : "UNKNOWN";
    char text[kMessageSize];
    snprintf(text, sizeof text, "%s(%g,%g): %s\n", exception->name ? exception->name : "",
             exception->arg1, exception->arg2, type_name);
    LogMessage("ERROR: MathError: ", text);
    PSMathError = type;
    if (type != kMathTLoss) exception->retval = 0;
    return 1;
}

double kernel::math_call(const char *name, double (*function)(double), double x) {
    // The floating-point flags stay set until they are cleared, so without this an earlier
    // calculation's error would be blamed on this call.
    feclearexcept(FE_ALL_EXCEPT);
    double result = function(x);
    // The unused second argument is given as 0, which is finite and so does not affect the test of
    // the arguments.
    return CheckMath(name, x, 0, result);
}

double kernel::math_call(const char *name, double (*function)(double, double), double x, double y) {
    feclearexcept(FE_ALL_EXCEPT);
    double result = function(x, y);
    return CheckMath(name, x, y, result);
}

float PS_sqrt(float x) {
    // A NaN is not less than 0, so it goes on to std::sqrt and comes back as NaN.
    return x < 0 ? 0.0f : std::sqrt(x);
}

float PS_atan2deg(float y, float x) {
    // The angle is worked out in double and rounded to float only once, at the end: y 1 and x -1
    // give 135.
    return float(std::atan2(double(y), double(x)) * 180.0 / std::numbers::pi);
}

int32_t PS_memorysetting(const char *key, int32_t fallback) {
    const char *value = TNSValue(kMemorySection, key);
    // Only a missing or empty setting gives the fallback. A text without a leading number is read
    // by strtol as 0.
    if (!value || !*value) return fallback;
    long number = strtol(value, nullptr, 10);
    // A long may be wider than 32 bits, so a setting of 3000000000 is held at 2147483647 instead
    // of wrapping to a negative number.
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return int32_t(number);
}
