// Embedded font programs of a PDF written into the EPS as PostScript fonts: a Type 1 program
// written again from its glyphs and hints, a CFF program rebuilt as an eexec Type 1 font, a
// TrueType program wrapped as a Type 42 font (with the CID keys of a Type 0 descendant). Each
// program is written between SaveStacks and RestoreStacks.
#pragma once

#include "kernel/kernel.h"

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kT1CharstringLimit = 65535; // bytes of one charstring
inline constexpr int kT1LenIV = 4;
inline constexpr int kTtfMaxSegments = 4096;                    // cmap format 4 segments kept
inline constexpr int64_t kTtfMaxMappedCodes = 1 << 20;          // codes a cmap may map
inline constexpr int64_t kFontProgramLimit = int64_t(64) << 20; // bytes of a decoded program

// TTF_to_T42's answer for a program whose tables end inside a value.
inline constexpr int kT42Truncated = -1;

// 1 when a program was written, else 0. A truncated TrueType program or an overlong
// charstring ends the program (exit code 1) through Pdf_FatalExit.
int Pdf_EmbedFontProgram(const PSObject &font, const char *name);

// Writes a Type 1 font named name from the first font of a CFF program: 1, or 0 when the
// program can't be read (nothing is written then). A CID-keyed program whose glyphs use several
// Font DICTs gives one font for each, the others named name-FDn in FDFonts of name's.
int CFF_to_Type1(const unsigned char *data, size_t length, const char *name);

// The CIDMap of a Type 42 CIDFont: identity for numGlyphs CIDs, or the 2-byte entries of a
// CIDToGIDMap stream.
struct T42CidMap {
    bool cid = false;
    const unsigned char *map = nullptr; // null: identity
    size_t mapLength = 0;
};

// 1 when written, 0 when the program lacks what a Type 42 font needs, kT42Truncated when its
// tables end early (nothing is written then).
int TTF_to_T42(const unsigned char *data, size_t length, const char *name, const T42CidMap &cid);

// How the converter ends the program for a font it cannot go on with; exit by default.
extern void (*Pdf_FatalExit)(int code);
