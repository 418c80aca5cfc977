// The EPS output stream and its text forms.
#include "programs/torvane/eps_output.h"

FILE *PdfOut = stdout;

void Eps_Hex(const unsigned char *bytes, size_t n, int perLine, int *column) {
    static const char digits[] = "0123456789ABCDEF";
    char buffer[8192];
    size_t used = 0;
    int local = 0;
    int &at = column ? *column : local;
    for (size_t i = 0; i < n; ++i) {
        if (used + 3 > sizeof buffer) {
            fwrite(buffer, 1, used, PdfOut);
            used = 0;
        }
        if (perLine && at >= perLine) {
            buffer[used++] = '\n';
            at = 0;
        }
        buffer[used++] = digits[bytes[i] >> 4];
        buffer[used++] = digits[bytes[i] & 15];
        ++at;
    }
    fwrite(buffer, 1, used, PdfOut);
}
