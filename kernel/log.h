// The log function, the wrapped log line of PostScript output and floating-point errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// The log function

typedef int (*LogHook)(const char *text, const char *second);

// Sends a message (text and an optional second text) to the shared message ring, with the
// program's name as the source and the kind from the text: 2 when it begins "Run", 4 when it
// holds "WARNING", 5 when it holds "ERROR", else 1. An installed hook replaces all that.
int LogMessage(const char *text, const char *second = nullptr);
// What LogMessage does without a hook: a hook that shows messages passes them on with it.
int LogToRing(const char *text, const char *second);
// LogMessage with a printf-formatted second text.
int LogFormat(const char *text, const char *format, ...) __attribute__((format(printf, 2, 3)));
LogHook SetLogHook(LogHook hook); // returns the hook installed before
// LogMessage with the kind its caller gives (a trace that names an error without being one).
// A host that keeps kinds installs a kind hook; without one the installed hook gets the texts.
typedef int (*LogKindHook)(const char *text, const char *second, int kind);
int LogMessageKind(const char *text, const char *second, int kind);
LogKindHook SetLogKindHook(LogKindHook hook); // returns the hook installed before
// The windowed programs' log sink: a message into the shared ring under the program's name and
// ": " (App_SetSource; "Velora" until then): the two texts within 255 characters, an ESC
// r,g,b C colour taken out of the text into the kind; kind -1 takes it from the words.
int App_Message(const char *text, const char *second, int kind);
void App_SetSource(const char *program);
// A log message: the text cut to 255 bytes, then the second text (when given), the whole
// within 255 bytes.
std::string Message_Text(const char *text, const char *second);
// Takes an ESC followed by r,g,b numbers (each at most 255) out of the message, up to and with
// the letter that ends them; true with the colour's kind when that letter was "C".
bool Take_Message_Colour(std::string *message, int *kind);
namespace kernel {
// The source name of a program path: its file name cut to 29 characters and at its first
// ".", then ": ".
std::string log_source_name(const char *program_path);
} // namespace kernel

// The wrapped log line of PostScript output: lines of at most kLogLineWidth characters are
// sent as LogMessage(": ", line), broken at the last blank when there is one.
inline constexpr int kLogLineWidth = 75;
void LogLine_Write(const void *bytes, size_t count);
void LogLine_Flush();

// Floating-point errors, reported as the C library's math-error handler would.
enum MathErrorType {
    kMathDomain = 1,
    kMathSing = 2,
    kMathOverflow = 3,
    kMathUnderflow = 4,
    kMathTLoss = 5,
    kMathPLoss = 6,
    kMathStackFault = 7,
};
struct MathException {
    int type;
    const char *name;
    double arg1;
    double arg2;
    double retval;
};

// Logs "ERROR: MathError: " with the record, remembers its type and sets its result to 0
// (but for kMathTLoss). Returns 1.
int MathErrorHandler(MathException *exception);
namespace kernel {
// Calls a math function and hands any floating-point error it raised to MathErrorHandler;
// returns the result the handler leaves.
double math_call(const char *name, double (*function)(double), double x);
double math_call(const char *name, double (*function)(double, double), double x, double y);
} // namespace kernel

float PS_sqrt(float x);              // 0 for negative x
float PS_atan2deg(float y, float x); // degrees, -180 to 180
// A setting of section "memory" as a decimal number, else the default.
int32_t PS_memorysetting(const char *key, int32_t fallback);
