// The EPS that Torvane writes: its one output stream and the text forms every writer of it
// shares.
#pragma once

#include <cstdio>
#include <string>

// Standard output until the driver opens the output file.
extern FILE *PdfOut;

// Text for a PostScript string literal: "(", ")" and backslash get a backslash before them.
std::string Eps_Escape(const std::string &text);
