// What opening a document needs besides the toolkit: the viewer command of a template, the
// check of a downloaded PDF, the local copy of a missing document and its server address.
#pragma once

#include <string>
#include <vector>

// Used when the settings name no DOCSERVER: document files lie below it by relative name.
inline constexpr const char *kDefaultDocumentServer = "http://doc-server.tarnel.example/doc";

// Expands a viewer template ("^" the file without extension, "#" the destination, "{...}"
// only with a destination, "~" quotes the next character, "<name>" a program's path) and
// splits it with the Windows rules into argv. What comes from outside (file, destination,
// root, program paths) stays literal: it never breaks a word or quotes. root replaces every
// "%s". An empty result gives no words; false when the template can't be split.
bool Expand_Template(const std::string &templ, const std::string &file,
                     const std::string *destination, const std::string &root,
                     std::vector<std::string> *argv);
// 1 when the file starts "%PDF-1" or "%PDF-2" and its last 1024 bytes hold "startxref".
int Is_Whole_PDF(const char *path);
// The local copy of a relative document name below folder, or "" when the name is absolute,
// holds a ".." or leaves the folder.
std::string Local_Document_Path(const std::string &folder, const std::string &name);
// The server address of a relative name, its path percent-encoded.
std::string Document_URL(const std::string &server, const std::string &name);
// The server's base address: DOCSERVER, else the built-in default; resolved once.
const std::string &Get_Document_Server();
// Creates the missing folders of the path's directory part; false when that fails.
bool Make_Parent_Folders(const std::string &path);
