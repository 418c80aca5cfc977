// The glue of the import filters: announcing the program to Tansyl, finding its files, reading
// its variables, and the text of the comments their EPS files hold.
#pragma once

#include <optional>
#include <string>

// Announces the program to Tansyl; ends the process with exit code 1 when Tansyl refuses it.
void Filter_Ready(const char *program_name);

// The name itself when a file of that name exists, else Tansyl's search for it under the file
// type; none when neither finds it.
std::optional<std::string> Filter_LocateFile(const std::string &name, const char *file_type);

// The value of a Tansyl variable (the environment first, then the settings); none when unset.
std::optional<std::string> Filter_Var(const char *name);

// The text as the rest of a comment line: a line break or another control character in a file's
// name would end the comment and put the rest into the page's code, so each becomes "?".
std::string Filter_CommentText(const std::string &text);
