// What dviopen keeps of a DVI file besides the dictionary PostScript sees, for dvicopypage.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>
#include <string>
#include <vector>

struct DviFileDict {
    std::string path;           // as opened, ".dvi" appended when that was needed
    int64_t time = 0, size = 0; // of the file when it was read: a change in either reads it again
    uint32_t num = 0, den = 0;
    int32_t mag = 0;
    std::string comment;
    int32_t l = 0, u = 0;             // the postamble's maximum height+depth and width
    int32_t s = 0, t = 0;             // its stack depth and page count
    std::vector<int32_t> pageOffsets; // t + 1: each bop, then the postamble
    std::vector<int32_t> pageNumbers; // t + 1: \count0 of each page
    PSDict *dict = nullptr;           // in global VM, for the life of the process
};

// The descriptor of a dictionary that dviopen gave; null for any other dictionary.
const DviFileDict *DVI_File_Dict(const PSDict *dict);
