// The EPS output stream and its text forms.
#include "programs/torvane/eps_output.h"

FILE *PdfOut = stdout;

std::string Eps_Escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}
