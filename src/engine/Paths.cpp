/*
 * Works on path strings by cutting and joining at "/". FolderOfFile builds on ParentFolder, while
 * AbsoluteCleanPath joins a relative path to the current folder and then lets LexicallyClean
 * settle it.
 */
#include "engine/Paths.h"

#include <vector>

namespace corvela {

std::string WithTrailingSlash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out = WithTrailingSlash(folder);
  out.append(name);
  return out;
}

std::string LastComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ParentFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Doubled slashes before the last component go too: "a//b" gives "a". A parent stripped to
  // nothing here means the path began with "/", hence the root.
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? std::string("/") : std::string(parent);
}

std::string FolderOfFile(std::string_view path) {
  std::string folder = ParentFolder(path);
  return folder.empty() ? std::string(".") : folder;
}

std::string LexicallyClean(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t at = 0;
  // "<=" admits one last empty part after a final "/"; it is dropped below, and end + 1 then ends
  // the loop.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A leading ".." of a relative path can't be cancelled by the next one, so both stay:
      // "../a/../../b" becomes "../../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing above the root
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out.append(parts[i]);
  }
  return out;
}

std::string AbsoluteCleanPath(std::string_view path, std::string_view cwd) {
  if (!path.empty() && path.front() == '/') return LexicallyClean(path);
  return LexicallyClean(JoinPath(cwd, path));
}

}  // namespace corvela
