// The local file a download writes: a hidden temporary file inside the chosen folder that takes
// the archive's name only once the download is complete, so that an aborted or failed download
// leaves nothing behind and an existing file is replaced only when the user said so.
#pragma once

#include <string>

#include "engine/FileHandles.h"
#include "engine/Result.h"

namespace corvela {

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();  // discards what was not committed
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // An entry of any kind (a dangling symbolic link included) holds `name` in `folder`.
  static bool Exists(const std::string& folder, const std::string& name);

  // Creates the temporary file in `folder` (file system bytes) for the plain file name `name`.
  Result<> Open(const std::string& folder, const std::string& name);
  bool IsOpen() const { return static_cast<bool>(fd_); }
  bool Write(const char* data, size_t size);
  // Flushes the file and gives it its name. With `replace` false an entry that exists by then
  // is left alone and the commit fails; with `replace` true it is replaced (a symbolic link
  // itself, never its target). Either way the temporary file is gone afterwards.
  Result<> Commit(bool replace);
  // Removes the temporary file; nothing else is touched.
  void Discard();

  const std::string& TemporaryName() const { return temporaryName_; }

 private:
  void CloseAll();

  UniqueFd dirFd_;
  UniqueFd fd_;
  std::string name_;
  std::string temporaryName_;
};

}  // namespace corvela
