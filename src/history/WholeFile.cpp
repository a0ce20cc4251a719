/*
 * Saves and loads small files in single calls, with the failure texts for the user built here. A
 * save fills a hidden temporary file beside the target, gives it the target's mode, flushes it and
 * renames it into place; the first step that fails sets an errno code, later steps are skipped and
 * the temporary file is removed. A load tests the path by name, opens it and tests the open
 * descriptor again before reading up to a limit. The functions share no state, so the order that
 * matters is the one inside each call.
 */
#include "history/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/FileHandles.h"
#include "engine/Paths.h"

namespace corvela {

namespace {

std::string ErrnoText(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text != nullptr ? text : "error " + std::to_string(code);
}

Failure WriteError(const std::string& path, int code) {
  return Failure{"ファイル \"" + path + "\" に書き込めません: " + ErrnoText(code)};
}

Failure ReadError(const std::string& path, const std::string& reason) {
  return Failure{"ファイル \"" + path + "\" を読み込めません: " + reason};
}

// The process umask without changing it (umask() itself would race with other threads).
mode_t CurrentUmask() {
  // The kernel prints the mask in octal on a line such as "Umask: 0022", which strtoul reads as
  // 022, skipping the blanks. When the file cannot be opened or has no such line, the usual 022 is
  // returned.
  FILE* f = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (f == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      break;
    }
  }
  std::fclose(f);
  return mask;
}

// write() may take fewer bytes than asked, so the loop moves on by what was taken: of 100000
// bytes, a first write of 65536 leaves 34464. On false, errno still holds the cause for the
// caller.
bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Result<> WriteWholeFile(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.back() == '/') return WriteError(path, EISDIR);
  std::string folder = ParentFolder(path);
  if (folder.empty()) folder = ".";
  std::string base = LastComponent(path);

  struct stat old {};
  bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return WriteError(path, EISDIR);
  // An existing file keeps its permission bits. A new one gets what a plain creation would give:
  // under umask 022, 0666 becomes 0644.
  mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

  std::string temp = JoinPath(folder, "." + base + ".XXXXXX");
  // mkostemp overwrites the X's in place, so it needs a writable, NUL-terminated buffer; rename
  // and unlink then use the final name from that buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return WriteError(path, errno);

  int failure = 0;
  if (!WriteAll(fd.Get(), bytes)) failure = errno;
  // mkostemp creates the file with mode 0600, so the wanted mode has to be set before the rename
  // makes it visible.
  if (failure == 0 && ::fchmod(fd.Get(), mode) != 0) failure = errno;
  if (failure == 0 && ::fsync(fd.Get()) != 0) failure = errno;
  // The descriptor is closed even after a failure, but a close error counts only when nothing
  // failed earlier.
  if (const int closed = fd.Close(); closed != 0 && failure == 0) failure = closed;
  if (failure == 0 && ::rename(name.data(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(name.data());
    return WriteError(path, failure);
  }
  // Make the rename itself durable; a failure here does not undo the write.
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.Get());
  }
  return {};
}

Result<std::optional<std::string>> ReadWholeFile(const std::string& path, uint64_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist there either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return ReadError(path, ErrnoText(errno));
  }
  if (!S_ISREG(st.st_mode)) return ReadError(path, "通常のファイルではありません");
  // O_NONBLOCK: should the name have been swapped for a FIFO since the stat, do not hang.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return ReadError(path, ErrnoText(errno));
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return ReadError(path, "通常のファイルではありません");
  }
  if (static_cast<uint64_t>(st.st_size) > limit) return ReadError(path, "ファイルが大きすぎます");
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadError(path, ErrnoText(errno));
    }
    if (n == 0) break;
    // The size is checked again while reading, because the file may grow after fstat. Exactly
    // `limit` bytes are still accepted.
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      return ReadError(path, "ファイルが大きすぎます");
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  if (IsFolder(folder)) return true;
  std::string partial;
  size_t pos = 0;
  // For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b". EEXIST is passed over even when a
  // plain file has the name; the final IsFolder decides.
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    partial = folder.substr(0, next);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    pos = next + 1;
  }
  return IsFolder(folder);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace corvela
