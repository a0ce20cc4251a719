/*
 * Reads one folder's subfolders and answers what kind of thing a path is, straight from the system
 * calls. An empty path or a failed call counts as "no".
 */
#include "mainwindow/FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include "engine/FileHandles.h"

namespace corvela {

std::vector<SubfolderEntry> ListSubfolders(const std::string& folder, bool includeHidden) {
  std::vector<SubfolderEntry> entries;
  DirStream dir = DirStream::Open(folder.c_str());
  if (!dir) return entries;
  const std::string prefix = WithTrailingSlash(folder);
  while (const dirent* entry = dir.Next()) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool hidden = name.front() == '.';
    if (hidden && !includeHidden) continue;
    bool isFolder = entry->d_type == DT_DIR;
    // The entry's type does not settle these two: a link may lead to a folder, and some file
    // systems report no type. stat follows the link, so a dangling one fails and is left out.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isFolder = stat((prefix + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder) entries.push_back({std::string(name), hidden});
  }
  return entries;
}

bool IsExistingFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would report its target.
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace corvela
