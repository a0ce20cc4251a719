// The file a binary view shows, read one page at a time with plain reads: never held whole,
// never mapped, so a file that shrinks meanwhile cannot bring the program down. Or a document's
// text, held whole, paged through in the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileHandles.h"
#include "engine/TextForms.h"
#include "engine/UnicodeMatch.h"

namespace corvela {

// What one read of a paged file came to: the bytes read, or the error that ended it.
struct FileRead {
  size_t bytes = 0;
  int error = 0;  // an errno value when the read failed (no bytes then); 0 otherwise
  bool Failed() const { return error != 0; }
};

class PagedFile {
 public:
  PagedFile() = default;
  PagedFile(const PagedFile&) = delete;
  PagedFile& operator=(const PagedFile&) = delete;

  // Opens a regular file for reading and takes its size once. False with Error() set (an errno
  // value; EINVAL for something that is not a regular file). Error() is the open's alone: a read
  // tells its own error.
  bool Open(const std::string& path);
  // Holds `text` (a document's text, CP932) to be read as the file's bytes are: never binary.
  void OpenText(std::string text);
  void Close();
  bool IsOpen() const { return static_cast<bool>(fd_) || heldText_; }
  uint64_t Size() const { return size_; }
  int Error() const { return error_; }
  int Descriptor() const { return fd_.Get(); }
  // Whether the file is binary as the content scanner tells it (a NUL byte among its first
  // bytes), taken once at the open: a text hit may then start on any byte.
  bool Binary() const { return binary_; }

  // Reads up to `count` bytes at `offset` into `out`, filling the rest with zeros (all of it
  // when the read failed). Safe to call from two threads at once: it moves no file position and
  // writes nothing of the file's.
  FileRead ReadAt(uint64_t offset, unsigned char* out, size_t count) const;

 private:
  UniqueFd fd_;
  std::string text_;
  bool heldText_ = false;
  uint64_t size_ = 0;
  bool binary_ = false;
  int error_ = 0;  // why the last open failed
};

// What reading a page came to.
enum class PageStatus {
  Ok,
  NotOpen,     // the file could not be opened: nothing to show
  ReadFailed,  // the read failed: the page is zeros
  Shrunk,      // the file ended before the size it had when it was opened
};

// One page and the bytes after it that a hit starting on the page may run into. Bytes past
// those read (or past the plain text, for RTF) are zero.
struct PageBuffer {
  static constexpr size_t kDefaultLookAhead = 64;

  int64_t page = -1;
  size_t lookAhead = kDefaultLookAhead;
  bool rtfText = false;
  std::vector<unsigned char> bytes;  // kPageSize + lookAhead
  size_t held = 0;                   // bytes read (or plain-text bytes)
  // The page's first byte is the second byte of a double-byte character (of the file's bytes;
  // a plain-text page starts a text of its own).
  bool firstIsTrail = false;
  // The forms among EUC-JP and ISO-2022-JP whose state at the page's first byte was worked out,
  // and that state: the bytes of an EUC-JP character due there, the ISO-2022-JP set.
  TextFormSet carried = 0;
  size_t eucPending = 0;
  IsoState iso;
  bool binary = false;  // the file is binary: no byte is a character's second byte
  PageStatus status = PageStatus::NotOpen;
  int error = 0;  // ReadFailed: the read's errno value

  size_t size() const { return bytes.size(); }
  const unsigned char* data() const { return bytes.data(); }
};

// Whether the file's byte at `offset` is the second byte of a double-byte character: the run of
// lead-range bytes just before it is odd. The run is followed back 64 KiB at the most (a longer
// one counts as even), so that no page costs more than a few small reads.
bool TrailByteAt(const PagedFile& file, uint64_t offset);

// Where a text read from the file's byte at `offset` stands, as the content scanner reading the
// file from its start would have it there: a CP932 character's second byte (TrailByteAt), the
// bytes of an EUC-JP character still due, and the ISO-2022-JP state set by the last escape
// sequence. The last two only for the forms in `carried`, each from at most 64 KiB before the
// byte (farther back counts as a character's start, and as no escape sequence).
struct TextStart {
  bool trail = false;
  size_t eucPending = 0;
  IsoState iso;
};
TextStart TextStartAt(const PagedFile& file, uint64_t offset, TextFormSet carried);

// Reads page `page` with `lookAhead` bytes after it, with the state at its start of the forms in
// `carried` (EUC-JP and ISO-2022-JP; see TextStartAt). With `rtfText`, the raw bytes up to the
// first zero byte are replaced by their plain text (RTF control words dropped), as much of it as
// fits. Addresses keep counting page × 256 either way.
void ReadPage(const PagedFile& file, int64_t page, size_t lookAhead, bool rtfText, PageBuffer& out,
              TextFormSet carried = 0);

}  // namespace corvela
