// Stand-in for the writer's text output (see pdfwrite_standin_internal.h).
#include "fonts/pdfwrite_standin_internal.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

bool PDFWriteCRLF = true;

void PDFWrite_Puts(int32_t slot, const char *text) {
    for (const char *p = text; *p; p++) {
        if (*p == '\n' && PDFWriteCRLF) PS_writebyte(slot, '\r');
        PS_writebyte(slot, (unsigned char)*p);
    }
}

void PDFWrite_Long(int32_t slot, long value) {
    char text[24];
    snprintf(text, sizeof text, "%ld", value);
    PDFWrite_Puts(slot, text);
}

void PDFWrite_Int(int32_t slot, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    PDFWrite_Puts(slot, text);
}

void PDFWrite_Real(int32_t slot, float value) {
    char text[64];
    if (std::fabs(value) < 0.0001f) {
        PDFWrite_Puts(slot, "0");
        return;
    }
    snprintf(text, sizeof text, "%.5g", double(value));
    if (strchr(text, 'e')) snprintf(text, sizeof text, "%g", double(value));
    if (strchr(text, 'e')) snprintf(text, sizeof text, "%f", double(value));
    if (strchr(text, 'e')) LogMessage("WARNING: There is invalid floating shipped to PDF");
    PDFWrite_Puts(slot, text);
}
