// Writes a word index "command.Index": the documents' names, one record table per word
// length, and a reference block per word with its pages in each document.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct WordIndexSource {
    std::vector<std::string> documents; // document d is documents[d - 1]
    // word -> document -> pages
    std::map<std::string, std::map<int, std::set<int>>> words;
};

enum class PageForm {
    kShortest, // 16-bit items where every document and page fits in 15 bits
    kWide,     // 32-bit items (document, page) always
};

// The file's bytes; words longer than 255 bytes, documents past the index's limit and pages
// past 65535 are left out.
std::string WordIndex_Build(const WordIndexSource &source, PageForm form = PageForm::kShortest);
