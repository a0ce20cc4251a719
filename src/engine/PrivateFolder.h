// The folder for a program's runtime files (the single-instance lock, the help socket): one that
// no other user can enter, fill or replace. Never a name in a folder that users share, such as
// /tmp, where another user could have made the name first.
#pragma once

#include <string>

namespace corvela {

struct PrivateFolder {
  std::string path;  // the folder (without a final "/"), or the one that could not be had
  int error = 0;     // errno of the step that failed; 0 when the folder is fit
};

// 0 when `path` is a folder (not a link to one) of this user that nobody else may use; else why
// not (ENOENT, ENOTDIR for anything but a real folder, EACCES for another owner or open modes).
int PrivateFolderError(const std::string& path);

// $XDG_RUNTIME_DIR when it names a folder of this user that nobody else may enter; otherwise
// "corvela" in the user's cache folder ($XDG_CACHE_HOME, or ~/.cache), made with mode 0700, its
// mode put back to 0700 when it is this user's own, and refused unless it is then private.
PrivateFolder RuntimeFolder();

}  // namespace corvela
