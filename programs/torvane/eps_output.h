// The EPS that Torvane writes: its one output stream and its hexadecimal data.
#pragma once

#include <cstddef>
#include <cstdio>

// Standard output until the driver opens the output file.
extern FILE *PdfOut;

// Writes bytes as upper-case hexadecimal, two digits a byte. With perLine, a newline comes
// before a byte when the line already holds perLine bytes; *column counts the bytes of the
// current line across calls.
void Eps_Hex(const unsigned char *bytes, size_t n, int perLine = 0, int *column = nullptr);
