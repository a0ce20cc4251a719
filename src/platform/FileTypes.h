// Type names and icons of files, from the desktop's MIME database and icon theme. Looked up
// once per kind of file name (its extension, or the whole name when it has none), so that a
// million rows cost as many look-ups as there are kinds.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvela::platform {

struct FileType {
  // The type name; when the database knows none, the extension without its dot followed by
  // " ファイル" (or "ファイル" for a name without an extension).
  QString name;
  QIcon icon;
  bool known = false;  // the database gave the name
};

class FileTypeCache {
 public:
  FileTypeCache();
  // The type of a file, by the name part of its path (the file system's bytes).
  uint32_t IndexFor(std::string_view path);
  const FileType& At(uint32_t index) const { return types_[index]; }
  size_t Count() const { return types_.size(); }

 private:
  std::unordered_map<std::string, uint32_t> byKey_;
  std::vector<FileType> types_;
  QIcon fileIcon_;  // for the kinds the theme has no icon for
};

}  // namespace corvela::platform
