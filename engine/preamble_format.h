// Precompiled preambles: a LaTeX format dumped after a document's preamble, kept in the user's
// cache folder by the preamble's text, the run's arguments and the files the preamble read. A
// run from one reads the main file with its preamble blanked out, so it starts at
// \begin{document} with the same lines, and makes the same pages as a run from the top.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ostrex {

// Where the \begin{document} of a main file's text lies outside comments; npos without one.
size_t PreambleEnd(const std::string &text);

// The main file as a run from its precompiled preamble reads it: the preamble's lines are
// comments and the text before \begin{document} on its line spaces.
std::string WithoutPreamble(const std::string &text, size_t end);

// What a precompiled preamble is made for: pdftex's arguments without the main file, the job's
// name, the preamble, the names of the sources served beside the main file (files a run
// writes itself left out) and the names in the user's folder, where TeX looks next: a file
// that appears there may be one the preamble looked for and didn't find. "" when the text
// can't run from one: no \begin{document}, or a first line that pdftex reads for options
// ("%&").
std::string PreambleKey(const std::vector<std::string> &arguments, const std::string &jobName,
                        const std::string &mainText, const std::vector<std::string> &servedNames,
                        const std::vector<std::string> &folderNames);

// The folder of the precompiled preambles in the user's cache; "" without one.
std::string PreambleFolder();

// The name of the format (for -fmt=) kept in folder for key, when every file it read is as it
// was then (a served one by its text, served(name) giving the text or null); else "".
std::string
FindPreambleFormat(const std::string &folder, const std::string &key,
                   const std::function<const std::string *(const std::string &)> &served);

// The first line of an INITEX run of format on the main file mainName that dumps the format
// after the preamble, when the preamble leaves comments, spaces and line ends as they were.
std::string DumpLine(const std::string &format, const std::string &mainName);

// Keeps the format an INITEX run dumped in runFolder for key. The run's recorder file (.fls)
// names what it read, nameInRun giving a recorded file's name as the run's sources are named
// (the main file mainName aside, the sources served by their text); its log must be free of
// errors and warnings, and it must have written nothing but its log and the format. False when
// it can't be kept. The folder keeps the kMaxPreambleFormats used last.
using NameInRun = std::function<std::string(const std::string &)>; // relative in its folder
bool KeepPreambleFormat(const std::string &folder, const std::string &key,
                        const std::string &runFolder, const NameInRun &nameInRun,
                        const std::string &jobName, const std::string &mainName,
                        const std::map<std::string, std::string> &served);

constexpr int kMaxPreambleFormats = 6;

} // namespace ostrex
