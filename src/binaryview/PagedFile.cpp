#include "binaryview/PagedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "binaryview/PageLayout.h"
#include "engine/Cp932.h"
#include "engine/RtfText.h"
#include "engine/Scanner.h"

namespace corvela {

bool PagedFile::Open(const std::string& path) {
  Close();
  // The type first: even a non-blocking open of a FIFO releases a writer waiting on it.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    error_ = errno;
    return false;
  }
  if (!S_ISREG(before.st_mode)) {
    error_ = EINVAL;
    return false;
  }
  // O_NONBLOCK: a FIFO put in the file's place since cannot hang the window.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error_ = errno;
    return false;
  }
  struct stat st;
  const int bad = ::fstat(fd.Get(), &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (bad != 0) {
    error_ = bad;
    return false;
  }
  ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = std::move(fd);
  size_ = static_cast<uint64_t>(st.st_size);
  error_ = 0;
  std::vector<unsigned char> first(
      static_cast<size_t>(std::min<uint64_t>(size_, Scanner::kBinaryProbeBytes)));
  // An unreadable start shows as such on its page.
  const FileRead got = ReadAt(0, first.data(), first.size());
  binary_ = got.bytes > 0 && Scanner::IsBinaryStart(first.data(), got.bytes);
  return true;
}

void PagedFile::OpenText(std::string text) {
  Close();
  text_ = std::move(text);
  heldText_ = true;
  size_ = text_.size();
  error_ = 0;
}

void PagedFile::Close() {
  fd_.Reset();
  text_.clear();
  heldText_ = false;
  size_ = 0;
  binary_ = false;
}

FileRead PagedFile::ReadAt(uint64_t offset, unsigned char* out, size_t count) const {
  // An empty file's first block is an empty vector, whose data() may be null: memset may not
  // be given that even for no bytes. Only the bytes not read are cleared: the find reads the
  // whole file through here.
  if (heldText_) {
    const size_t got = offset < size_ ? size_t(std::min<uint64_t>(count, size_ - offset)) : 0;
    if (got > 0) std::memcpy(out, text_.data() + offset, got);
    if (got < count) std::memset(out + got, 0, count - got);
    return FileRead{got, 0};
  }
  if (!fd_) {
    if (count > 0) std::memset(out, 0, count);
    return FileRead{0, EBADF};
  }
  size_t got = 0;
  while (got < count) {
    const ssize_t r = ::pread(fd_.Get(), out + got, count - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      std::memset(out, 0, count);  // count > 0 here
      return FileRead{0, error};
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < count) std::memset(out + got, 0, count - got);
  return FileRead{got, 0};
}

namespace {

// How far back the state at a byte is looked for: a few reads at the most per page.
constexpr uint64_t kMostBack = uint64_t{64} << 10;

// The bytes before `offset` (at most kMostBack) and the byte at it when the file holds it, read
// back in growing steps until those before it pass `enough`; `at` is the offset's index in them.
struct BytesBefore {
  std::vector<unsigned char> bytes;
  size_t at = 0;
  bool ok = false;
};
template <typename Enough>
BytesBefore ReadBefore(const PagedFile& file, uint64_t offset, Enough enough) {
  BytesBefore out;
  for (uint64_t back = 64;; back *= 8) {
    const uint64_t from = offset - std::min({back, offset, kMostBack});
    out.at = size_t(offset - from);
    out.bytes.resize(out.at + 1);
    const FileRead got = file.ReadAt(from, out.bytes.data(), out.bytes.size());
    if (got.Failed() || got.bytes < out.at) return {};
    out.bytes.resize(got.bytes);
    out.ok = true;
    if (from == 0 || out.at >= kMostBack || enough(out.bytes.data(), out.at)) return out;
  }
}

}  // namespace

bool TrailByteAt(const PagedFile& file, uint64_t offset) {
  constexpr uint64_t kStep = 64;
  unsigned char before[kStep];
  uint64_t run = 0;
  for (uint64_t end = offset; end > 0 && offset - end < kMostBack;) {
    const uint64_t start = end > kStep ? end - kStep : 0;
    const FileRead got = file.ReadAt(start, before, size_t(end - start));
    // Unreadable: take it as a character's start.
    if (got.Failed() || got.bytes < end - start) return false;
    for (uint64_t i = end - start; i > 0; --i) {
      if (!IsLeadByte(before[i - 1])) return run % 2 == 1;
      ++run;
    }
    end = start;
  }
  return run % 2 == 1 && run < kMostBack;
}

TextStart TextStartAt(const PagedFile& file, uint64_t offset, TextFormSet carried) {
  TextStart start;
  if (offset == 0 || !file.IsOpen()) return start;
  start.trail = !file.Binary() && TrailByteAt(file, offset);
  if ((carried & FormBit(TextForm::EucJp)) != 0) {
    // A byte below A1 begins a character of its own: the parse starts at the last one.
    const BytesBefore b = ReadBefore(file, offset, [](const unsigned char* d, size_t n) {
      return std::any_of(d, d + n, [](unsigned char c) { return c < 0xA1; });
    });
    if (b.ok) start.eucPending = EucPendingAt(b.bytes.data(), b.bytes.size(), b.at, 0, 0);
  }
  if ((carried & FormBit(TextForm::Iso2022Jp)) != 0) {
    // The last escape sequence sets the state.
    const BytesBefore b = ReadBefore(file, offset, [](const unsigned char* d, size_t n) {
      return std::memchr(d, 0x1B, n) != nullptr;
    });
    if (b.ok) start.iso = IsoStateAt(b.bytes.data(), b.at, 0, {});
  }
  return start;
}

void ReadPage(const PagedFile& file, int64_t page, size_t lookAhead, bool rtfText, PageBuffer& out,
              TextFormSet carried) {
  out.page = page;
  out.lookAhead = lookAhead;
  out.rtfText = rtfText;
  out.bytes.assign(static_cast<size_t>(kPageSize) + lookAhead, 0);
  out.held = 0;
  out.firstIsTrail = false;
  out.carried = carried;
  out.eucPending = 0;
  out.iso = {};
  out.error = 0;
  out.binary = file.Binary();
  if (!file.IsOpen()) {
    out.status = PageStatus::NotOpen;
    return;
  }
  const uint64_t offset = static_cast<uint64_t>(std::max<int64_t>(page, 0)) * kPageSize;
  const FileRead got = file.ReadAt(offset, out.bytes.data(), out.bytes.size());
  if (got.Failed()) {
    out.status = PageStatus::ReadFailed;
    out.error = got.error;
    return;
  }
  out.held = got.bytes;
  const uint64_t promised =
      offset < file.Size() ? std::min<uint64_t>(out.bytes.size(), file.Size() - offset) : 0;
  out.status = out.held < promised ? PageStatus::Shrunk : PageStatus::Ok;
  if (!rtfText) {
    if (out.held > 0) {
      const TextStart start = TextStartAt(file, offset, carried);
      out.firstIsTrail = start.trail;
      out.eucPending = start.eucPending;
      out.iso = start.iso;
    }
  } else {
    const std::string text = RtfToText(TextModeBytes(out.bytes.data(), out.held));
    std::fill(out.bytes.begin(), out.bytes.end(), 0);
    out.held = std::min(text.size(), out.bytes.size());
    std::memcpy(out.bytes.data(), text.data(), out.held);
  }
}

}  // namespace corvela
