// The folder browser's view of the file system: subfolders of one folder and the path steps of
// going up. Paths are the file system's bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Paths.h"

namespace corvela {

struct SubfolderEntry {
  std::string name;     // file system bytes
  bool hidden = false;  // the name begins with "."
};

// The entries of `folder` that are folders (a symbolic link to a folder is one), without "." and
// "..", and without hidden ones unless `includeHidden`. In the order the folder gives them; a
// folder that cannot be read gives none.
std::vector<SubfolderEntry> ListSubfolders(const std::string& folder, bool includeHidden);

bool IsExistingFolder(const std::string& path);
bool IsExistingFile(const std::string& path);  // exists and is not a folder
bool IsSymbolicLink(const std::string& path);

}  // namespace corvela
