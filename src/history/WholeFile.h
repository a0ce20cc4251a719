// Reading and writing a small file whole. A write goes to a temporary file in the same folder,
// is flushed to disk and then renamed over the target, so the target is either the old file or
// the new one, never a half-written mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvela {

// nullopt when written; otherwise a UTF-8 message naming the file and the reason.
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes);

enum class ReadWholeStatus { Read, Missing, Failed };
struct ReadWholeResult {
  ReadWholeStatus status = ReadWholeStatus::Missing;
  std::string bytes;
  std::string error;  // UTF-8, when Failed
};
// Reads a regular file of at most `limit` bytes. Anything else (a folder, a FIFO, a larger
// file) fails with a message; a FIFO is never opened for reading in a way that could block.
ReadWholeResult ReadWholeFile(const std::string& path, uint64_t limit);

// Creates `folder` with every missing parent (new folders private to the user). True when
// the folder exists afterwards.
bool MakeFolders(const std::string& folder);

bool IsRegularFile(const std::string& path);
bool IsFolder(const std::string& path);

}  // namespace corvela
