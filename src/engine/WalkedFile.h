// A file the walk hands over for scanning, and what became of the scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/FileHandles.h"
#include "engine/TextForms.h"

namespace corvela {

// A folder of the walk, open; shared by the files still to be opened in it.
using FolderHandle = std::shared_ptr<const UniqueFd>;

class ScanHelp;

struct WalkedFile {
  std::string path;          // full path, however long
  size_t nameAt = 0;         // where the file's own name begins in `path`
  FolderHandle folder;       // its folder, open; null: opened by the full path
  bool viaLink = false;      // a symbolic link the walk followed; otherwise never follow one
  int opened = -1;           // the file already opened for reading ahead (not owned); -1: not yet
  ScanHelp* help = nullptr;  // idle threads that may scan pieces of it when it is large
  const char* Name() const { return path.c_str() + nameAt; }
};

// Everything one scan of a file tells: its first hit, why it could not be read, how it was read.
struct ScanOutcome {
  std::optional<int64_t> offset;    // the first hit
  int error = 0;                    // the file could not be opened or read: the error number
  TextForm form = TextForm::Cp932;  // the encoding the hit was found in
  bool fromDisk = false;            // its first bytes had to come from the disk
  size_t length = 0;                // the data bytes the first hit covers (at least 1)
  bool mapped = false;              // the file was searched through a memory map
};

}  // namespace corvela
