// Reading and writing a small file whole. A write goes to a temporary file in the same folder,
// is flushed to disk and then renamed over the target, so the target is either the old file or
// the new one, never a half-written mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"

namespace corvela {

// Written whole, or a failure naming the file and the reason.
Result<> WriteWholeFile(const std::string& path, std::string_view bytes);

// Whether WriteWholeFile could write `path` now: the failure it would give for a target it
// refuses (a FIFO, a folder) or a folder that is missing or closed to us. Nothing is written.
Result<> CheckWholeFileWritable(const std::string& path);

// The bytes of a regular file of at most `limit` bytes; nullopt when nothing is at the path.
// Anything else (a folder, a FIFO, a larger file) fails with a message naming the file; a FIFO
// is never opened for reading in a way that could block.
Result<std::optional<std::string>> ReadWholeFile(const std::string& path, uint64_t limit);

// Creates `folder` with every missing parent (new folders private to the user). True when
// the folder exists afterwards.
bool MakeFolders(const std::string& folder);

bool IsRegularFile(const std::string& path);
bool IsFolder(const std::string& path);

}  // namespace corvela
