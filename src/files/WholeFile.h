// Reading and writing a small file whole. A write goes to a temporary file in the same folder,
// is flushed to disk and then renamed over the target, so the target is either the old file or
// the new one, never a half-written mix.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"

namespace corvela {

// Gives an unnamed file (O_TMPFILE) the name `name`: 0, or the error number.
using UnnamedLink = std::function<int(int fd, const std::string& name)>;
// Through /proc/self/fd, the one way open to a process without special rights.
int LinkUnnamedThroughProc(int fd, const std::string& name);

// Written whole, or a failure naming the file and the reason. When the unnamed file cannot be
// linked in (`link` fails: no /proc), a named temporary file in the same folder takes its place;
// no temporary name is left behind on any path.
Result<> WriteWholeFile(const std::string& path, std::string_view bytes,
                        const UnnamedLink& link = LinkUnnamedThroughProc);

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
