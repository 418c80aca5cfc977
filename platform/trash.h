// The recycle bin: the freedesktop.org Trash, as file managers and `gio trash` use it.
#pragma once

#include <string>

namespace platform {

// The home trash's folder: $XDG_DATA_HOME/Trash.
std::string home_trash_folder();

// Moves a file or a folder with its whole tree into the Trash by one rename, with its
// info/<name>.trashinfo: into the home trash when it is on the same file system, else into
// .Trash-<uid> at the top of the file system that holds the path. Nothing is ever copied, so
// no link inside a tree is followed and a failure leaves everything in place. True when moved;
// else problem gets the reason. trashed gets the path in the Trash.
bool move_to_trash(const std::string &path, std::string *trashed, std::string *problem);

} // namespace platform
