// Rastelle's command line: the options, from the arguments and from Tansyl variables, into
// RasterOptions, and the usage text.
#pragma once

// An option, from the command line or a variable, holds at most this many characters.
inline constexpr int kMaxOptionLength = 127;

// Reads the options at argv[*next] on into RasterOptions and leaves *next at the first
// argument that is not an option. Returns -1 when the options are good, else the exit code
// (after the message on standard error).
int Rastelle_ReadOptions(int argc, char **argv, int *next);

// Writes the usage text to standard error.
void Rastelle_Usage();
