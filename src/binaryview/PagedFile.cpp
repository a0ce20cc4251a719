#include "binaryview/PagedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "binaryview/PageLayout.h"
#include "engine/RtfText.h"

namespace corvela {

PagedFile::~PagedFile() {
  Close();
}

bool PagedFile::Open(const std::string& path) {
  Close();
  // O_NONBLOCK: a FIFO put in the file's place cannot hang the window.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st;
  const int bad = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (bad != 0) {
    error_ = bad;
    ::close(fd);
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  error_ = 0;
  return true;
}

void PagedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

int64_t PagedFile::ReadAt(uint64_t offset, unsigned char* out, size_t count) const {
  std::memset(out, 0, count);
  if (fd_ < 0) {
    error_ = EBADF;
    return -1;
  }
  size_t got = 0;
  while (got < count) {
    const ssize_t r = ::pread(fd_, out + got, count - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      std::memset(out, 0, count);
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

void ReadPage(const PagedFile& file, int64_t page, size_t lookAhead, bool rtfText,
              PageBuffer& out) {
  out.page = page;
  out.lookAhead = lookAhead;
  out.rtfText = rtfText;
  out.bytes.assign(static_cast<size_t>(kPageSize) + lookAhead, 0);
  out.held = 0;
  if (!file.IsOpen()) {
    out.status = PageStatus::NotOpen;
    return;
  }
  const uint64_t offset = static_cast<uint64_t>(std::max<int64_t>(page, 0)) * kPageSize;
  const int64_t got = file.ReadAt(offset, out.bytes.data(), out.bytes.size());
  if (got < 0) {
    out.status = PageStatus::ReadFailed;
    return;
  }
  out.held = static_cast<size_t>(got);
  const uint64_t promised =
      offset < file.Size() ? std::min<uint64_t>(out.bytes.size(), file.Size() - offset) : 0;
  out.status = out.held < promised ? PageStatus::Shrunk : PageStatus::Ok;
  if (rtfText) {
    const std::string text = RtfToText(TextModeBytes(out.bytes.data(), out.held));
    std::fill(out.bytes.begin(), out.bytes.end(), 0);
    out.held = std::min(text.size(), out.bytes.size());
    std::memcpy(out.bytes.data(), text.data(), out.held);
  }
}

}  // namespace corvela
