// The PostScript that the page converter writes (the body of Torvane's EPS): its one output
// stream and its hexadecimal data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Standard output until the driver opens the output file.
extern FILE *PdfOut;

// Writes bytes as upper-case hexadecimal, two digits a byte. With perLine, a newline comes
// before a byte when the line already holds perLine bytes; *column counts the bytes of the
// current line across calls.
void Eps_Hex(const unsigned char *bytes, size_t n, int perLine = 0, int *column = nullptr);

// The page is written into a spool of bounded size first, so that a page that fails or grows
// past the bound gives the error page alone. Eps_BeginSpool makes PdfOut the spool (false when
// it can't be made); Eps_EndSpool makes it the output again and, with keep, copies the spooled
// bytes to it. Eps_SpoolFull: the page reached the bound (writes to the spool then fail).
bool Eps_BeginSpool(int64_t limit);
bool Eps_EndSpool(bool keep);
bool Eps_SpoolFull();
