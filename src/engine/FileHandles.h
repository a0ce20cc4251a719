// Owners of a file descriptor and of a directory stream: each closes what it holds exactly once,
// on every path out of the code that opened it.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace corvela {

// Up to `want` bytes at `at`, without moving the file's position and going on after short reads
// and interruptions: fewer only at the file's end; -1, with errno, on a read error.
inline ssize_t ReadFullAt(int fd, void* into, size_t want, uint64_t at) {
  auto* bytes = static_cast<unsigned char*>(into);
  size_t got = 0;
  while (got < want) {
    const ssize_t r = ::pread(fd, bytes + got, want - got, static_cast<off_t>(at + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int Release() noexcept { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and tells how it went: 0, or the error number. After a write the last error can
  // show only here.
  int Close() noexcept {
    if (fd_ < 0) return 0;
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

// A folder's entries, read through one open stream.
class DirStream {
 public:
  DirStream() = default;
  // Takes over an open folder descriptor (closed here too when no stream can be made of it).
  explicit DirStream(UniqueFd folder) noexcept {
    if (!folder) return;
    dir_ = ::fdopendir(folder.Get());
    if (dir_ != nullptr) {
      folder.Release();
    } else {
      error_ = errno;
    }
  }
  static DirStream Open(const char* path) noexcept {
    DirStream s;
    s.dir_ = ::opendir(path);
    if (s.dir_ == nullptr) s.error_ = errno;
    return s;
  }
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirStream(DirStream&& other) noexcept
      : dir_(std::exchange(other.dir_, nullptr)), error_(other.error_) {}
  DirStream& operator=(DirStream&& other) noexcept {
    if (this != &other) {
      if (dir_ != nullptr) ::closedir(dir_);
      dir_ = std::exchange(other.dir_, nullptr);
      error_ = other.error_;
    }
    return *this;
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;

  explicit operator bool() const noexcept { return dir_ != nullptr; }
  // The stream's own descriptor, for *at() calls relative to the folder.
  int Fd() const noexcept { return ::dirfd(dir_); }

  // The next entry ("." and ".." included), or null at the end or on a read error; Error() then
  // tells which.
  const dirent* Next() noexcept {
    errno = 0;
    const dirent* e = ::readdir(dir_);
    if (e == nullptr && errno != 0) error_ = errno;
    return e;
  }
  // Why the folder could not be opened or read to its end; 0 when it could.
  int Error() const noexcept { return error_; }

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace corvela
