// The converter's output stream and its text forms.
#include "kernel/pdf_output.h"

#include <cstdio>
#include <sys/types.h>

// Converter output goes through PdfOut, with bytes turned into hexadecimal text in a local buffer.
// Eps_BeginSpool swaps PdfOut for a stream whose writes land in a temporary file; Eps_EndSpool
// puts the earlier stream back and copies the file to it on request. The shared Pages record holds
// one spool, so a successful begin needs its end before the next begin.
FILE *PdfOut = stdout;

void Eps_Hex(const unsigned char *bytes, size_t n, int perLine, int *column) {
    static const char digits[] = "0123456789ABCDEF";
    char buffer[8192];
    size_t used = 0;
    int local = 0;
    int &at = column ? *column : local;
    for (size_t i = 0; i < n; ++i) {
        // One step may add a newline and two digits, so room for three is needed.
        if (used + 3 > sizeof buffer) {
            fwrite(buffer, 1, used, PdfOut);
            used = 0;
        }
        // With perLine 2 and a column of 0, bytes 0A FF 10 give 0AFF, a newline, then 10.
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

namespace {

struct Spool {
    FILE *file = nullptr;   // the spooled bytes
    FILE *output = nullptr; // the output while the spool is PdfOut
    int64_t written = 0, limit = 0;
    bool full = false;
} Pages;

ssize_t SpoolWrite(void *, const char *bytes, size_t n) {
    if (Pages.written + int64_t(n) > Pages.limit) {
        Pages.full = true;
        return -1;
    }
    size_t done = fwrite(bytes, 1, n, Pages.file);
    Pages.written += int64_t(done);
    return done == n ? ssize_t(n) : -1;
}

} // namespace

bool Eps_BeginSpool(int64_t limit) {
    Pages = Spool();
    Pages.limit = limit;
    Pages.file = tmpfile();
    if (!Pages.file) return false;
    FILE *spool = fopencookie(nullptr, "w", {nullptr, SpoolWrite, nullptr, nullptr});
    if (!spool) {
        fclose(Pages.file);
        return false;
    }
    Pages.output = PdfOut;
    PdfOut = spool;
    return true;
}

bool Eps_EndSpool(bool keep) {
    // Buffered bytes meet the bound only when flushed, so this comes before the decision to copy.
    bool written = fflush(PdfOut) == 0 && !ferror(PdfOut);
    fclose(PdfOut);
    PdfOut = Pages.output;
    if (keep && written) {
        rewind(Pages.file);
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, Pages.file)) > 0;)
            if (fwrite(buffer, 1, n, PdfOut) != n) written = false;
        if (ferror(Pages.file)) written = false;
    }
    fclose(Pages.file);
    Pages.file = nullptr;
    return written;
}

bool Eps_SpoolFull() {
    return Pages.full;
}
