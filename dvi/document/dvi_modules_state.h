// The script hosts' DVI modules' state: one record, DviModules, with what dviopen read and what
// the DVI writer is writing.
#pragma once

#include "dvi/document/dvi_file_dict.h"
#include "kernel/kernel.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

struct DviModulesState {
    struct Read {
        std::list<DviFileDict> files; // newest first
    } read;

    struct Write {
        struct Font {
            int32_t number;
            int32_t checksum, scale, design;
            std::string name;
        };
        struct Page {
            int32_t offset, count0;
        };
        PSObject output = {}; // a file object; its slot is looked up at each write
        bool attached = false;
        // Bytes of the DVI written since its preamble: the offsets, whatever the output's own
        // count is (a filter's, a file that held bytes before).
        int64_t written = 0;
        int32_t num = 0, den = 0, mag = 0;
        int32_t lastBop = -1;
        std::vector<Page> pages;
        int32_t depth = 0, maxDepth = 0;
        std::list<Font> fonts; // most recently used first
        int32_t nextFont = 0;
    } write;
};

extern DviModulesState DviModules;
