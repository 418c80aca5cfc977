// Halvik's model of the documentation, free of the toolkit: the log function, the word index
// "command.Index" with its reader and word list, the settings file "Halvik.INI", the catalogue
// of documents and the keyword list of their keyword files.
#pragma once

#include "kernel/log.h"

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Logging: LogMessage of the kernel, with Halvik's hook once Halvik_Init ran.

// Sends text + second (up to 511 characters) to the message ring with the prefix "Halvik: ",
// its kind taken from the text ("Run", "Open", "Launch"; "WARNING"; "ERROR").
int Halvik_Log(const char *text, const char *second);

// ---------------------------------------------------------------------------------------------
// The word index

inline constexpr const char *kWordIndexName = "command.Index";
// Document numbers run from 1; entry 0 and the end offset take two of the 4096 name slots.
inline constexpr int kMaxIndexDocuments = 4094;
// A location text, and its page list, which stops growing at kMaxPageListLength.
inline constexpr size_t kMaxLocationText = 255;
inline constexpr size_t kMaxPageListLength = 200;
inline constexpr const char *kPageMark = "#page=";

// The path of the index ("" when there is none), found once.
std::string WordIndex_Locate();
// 1 when the index was opened and its header is sound; a bad header is refused and logged.
int WordIndex_Open(const char *path);
void WordIndex_Close();
bool WordIndex_IsOpen();
int WordIndex_DocumentCount();
// The offset of the word's reference block, or 0 when the word is not in the index.
uint32_t WordIndex_Find(const std::string &word);
// The name of document d (1 ... N); false (and logged) when it can't be read.
bool WordIndex_DocumentName(int d, std::string *name);
// Appends the locations of the block at offset to locations; returns how many it appended.
int WordIndex_References(uint32_t offset, const std::string &word,
                         std::vector<std::string> *locations);

// The words of the index in display order: pointers into block, which holds the record tables
// with a NUL after every word.
struct WordList {
    std::vector<char> block;
    std::vector<const char *> words;
    int tex_commands = 0;       // words that begin with a backslash
    int latex_environments = 0; // words that begin with "{"
};
// Reads every word of the open index; false when none is open or its tables can't be read.
bool WordIndex_ReadWords(WordList *list);
// The index of a word beginning with text (a word's own leading "\" or "{" skipped unless the
// text has one); with exact matching one equal to the text wins. -1 when none begins so.
int WordList_FindPrefix(const WordList &list, const std::string &text, bool exact);

// ---------------------------------------------------------------------------------------------
// Settings, catalogue and keywords

inline constexpr int kMaxDocuments = 4096;
inline constexpr const char *kDocumentFileType = "TeX system documentation";

struct DocumentRecord {
    std::string title;
    std::string file;
    std::string path;
    std::string keyword_file; // "" when the document has none
    std::string language;
    int search_flag = 0;
    int same_title = -1;
    void *tree_item = nullptr; // the toolkit's leaf item once the tree is filled
};

struct KeywordTarget {
    KeywordTarget *next;
    const char *destination;
    int document;
};

struct KeywordEntry {
    KeywordEntry *next;
    const char *keyword;
    KeywordTarget *targets; // newest first
};

struct HalvikSettings {
    std::string ini_file;
    int trace = 0;
    std::string root;
};

const HalvikSettings &Halvik_Settings();
std::vector<DocumentRecord> &Catalogue();
// The first keyword node after the head (the end marker has a null keyword).
KeywordEntry *Keyword_First();
// The first keyword equal to word (no case), or null.
KeywordEntry *Keyword_Find(const std::string &word);

int Halvik_Init();
void Collect_Documents();
int Document_Add(const char *title, const char *file, const char *path, const char *language);
int Load_Document_Index(int record, bool load_keywords);
void Load_Keys(const char *path, int record);
void Keyword_Add(const char *keyword, const char *destination, int record);
void *ChunkPool_Alloc(int32_t count, int32_t size);
// Forget the keywords; the settings, the catalogue, the keywords and the index (for tests).
void Keyword_Reset();
void Halvik_Reset();
