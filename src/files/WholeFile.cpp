#include "files/WholeFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

Failure NotRegular(const std::string& path) {
  return Failure{"ファイル \"" + path + "\" に書き込めません: 通常のファイルではありません"};
}

// Where a write to `path` lands: symbolic links followed to the file they name, which need not
// exist yet. 0, or the error number (ELOOP for a chain that does not end).
int FollowLinks(std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel allows in one path
  std::vector<char> buffer(PATH_MAX + 1);
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= buffer.size()) return ENAMETOOLONG;
    const std::string_view link(buffer.data(), static_cast<size_t>(n));
    path = !link.empty() && link.front() == '/' ? std::string(link)
                                                : JoinPath(ParentFolder(path), link);
  }
  return ELOOP;
}

// The file being written: unnamed until it is linked in (so a crash or a fatal signal while
// writing leaves nothing behind), or, where the file system has no unnamed files, a hidden
// temporary name beside the target.
struct NewFile {
  UniqueFd fd;
  bool unnamed = false;
  std::string name;  // the temporary name while there is one
  int error = 0;
};

// ".NAME.SUFFIX", built piece by piece (GCC 12 at -O3 warns falsely on "." + string).
std::string HiddenName(std::string_view base, std::string_view suffix) {
  std::string name = ".";
  name += base;
  name += '.';
  name += suffix;
  return name;
}

std::string RandomSuffix() {
  static constexpr char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const uint64_t t = static_cast<uint64_t>(::time(nullptr)) ^ static_cast<uint64_t>(::getpid());
    std::memcpy(random, &t, sizeof random);
  }
  std::string suffix;
  for (unsigned char b : random) suffix += kDigits[b % 62];
  return suffix;
}

// A hidden temporary name beside the target, made with O_EXCL and mode 0600 (mkostemp), so no
// one else's file is taken over and nobody else can read it while it is written.
NewFile CreateNamed(const std::string& folder, const std::string& base) {
  NewFile file;
  std::string temp = JoinPath(folder, HiddenName(base, "XXXXXX"));
  file.fd = UniqueFd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.fd) {
    file.error = errno;
    return file;
  }
  file.name = std::move(temp);
  return file;
}

NewFile CreateInFolder(const std::string& folder, const std::string& base) {
  NewFile file;
  // The mode is the one a new file gets (umask and default ACLs applied); an existing file's
  // mode is put back afterwards.
  file.fd = UniqueFd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file.fd) {
    file.unnamed = true;
    return file;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    file.error = errno;
    return file;
  }
  return CreateNamed(folder, base);
}

}  // namespace

int LinkUnnamedThroughProc(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

namespace {

// The written file takes the target's place in one step: 0, or the error number. An unnamed
// file that cannot be linked (no /proc) sets `linkFailed`; the caller then writes a named one.
int PutInPlace(NewFile& file, const std::string& folder, const std::string& target, bool replacing,
               const UnnamedLink& link, bool& linkFailed) {
  if (file.unnamed) {
    // A new file is linked in under its own name: nothing else ever shows in the folder.
    if (!replacing) {
      const int linked = link(file.fd.Get(), target);
      if (linked == 0) return 0;
      if (linked != EEXIST) {
        linkFailed = true;
        return linked;
      }
    }
    // Replacing needs a name to rename from; it exists only between these two calls.
    const std::string base = LastComponent(target);
    for (int attempt = 0; attempt < 100 && file.name.empty(); ++attempt) {
      std::string temp = JoinPath(folder, HiddenName(base, RandomSuffix()));
      const int linked = link(file.fd.Get(), temp);
      if (linked == 0) file.name = std::move(temp);
      if (linked != 0 && linked != EEXIST) {
        linkFailed = true;
        return linked;
      }
    }
    if (file.name.empty()) return EEXIST;
  }
  if (::rename(file.name.c_str(), target.c_str()) != 0) return errno;
  file.name.clear();
  return 0;
}

// Writes `bytes` into the new file, gives it its mode (and an old file's owner) and puts it in
// the target's place: 0, or the error number. A temporary name left behind is removed.
int WriteAndPlace(NewFile& file, std::string_view bytes, const std::string& folder,
                  const std::string& target, bool exists, const struct stat& old,
                  const UnnamedLink& link, bool& linkFailed) {
  int failure = WriteAll(file.fd.Get(), bytes) ? 0 : errno;
  if (failure == 0 && exists) {
    // The new file takes the old one's owner where the system lets us, then its mode bits
    // (after the owner: a change of owner clears set-user-ID).
    [[maybe_unused]] const int owned = ::fchown(file.fd.Get(), old.st_uid, old.st_gid);
    if (::fchmod(file.fd.Get(), old.st_mode & 07777) != 0) failure = errno;
  } else if (failure == 0 && !file.unnamed) {
    if (::fchmod(file.fd.Get(), 0666 & ~CurrentUmask()) != 0) failure = errno;
  }
  if (failure == 0 && ::fsync(file.fd.Get()) != 0) failure = errno;
  if (failure == 0) failure = PutInPlace(file, folder, target, exists, link, linkFailed);
  if (const int closed = file.fd.Close(); closed != 0 && failure == 0) failure = closed;
  if (failure != 0 && !file.name.empty()) {
    ::unlink(file.name.c_str());
    file.name.clear();
  }
  return failure;
}

// Where a write of `path` lands, and the file it replaces.
struct WriteTarget {
  std::string path;  // links followed
  bool exists = false;
  struct stat old {};
};

Result<WriteTarget> ResolveTarget(const std::string& path) {
  if (path.empty() || path.back() == '/') return WriteError(path, EISDIR);
  WriteTarget t;
  t.path = path;
  if (const int followed = FollowLinks(t.path); followed != 0) return WriteError(path, followed);

  // Only a regular file is replaced, and only one that could be opened for writing, as `>`
  // would open it (opening changes nothing). Anything else stays as it is.
  t.exists = ::stat(t.path.c_str(), &t.old) == 0;
  if (!t.exists && errno != ENOENT) return WriteError(path, errno);
  if (t.exists) {
    if (S_ISDIR(t.old.st_mode)) return WriteError(path, EISDIR);
    if (!S_ISREG(t.old.st_mode)) return NotRegular(path);
    UniqueFd probe(
        ::open(t.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!probe) return WriteError(path, errno);
    if (::fstat(probe.Get(), &t.old) != 0) return WriteError(path, errno);
    if (!S_ISREG(t.old.st_mode)) return NotRegular(path);  // swapped since the stat
  }
  return t;
}

}  // namespace

Result<> CheckWholeFileWritable(const std::string& path) {
  Result<WriteTarget> target = ResolveTarget(path);
  if (!target) return Failure{target.error()};
  // The new file is made in the target's folder: it must be there and open to us.
  if (::access(FolderOfFile(target->path).c_str(), W_OK | X_OK) != 0) {
    return WriteError(path, errno);
  }
  return {};
}

Result<> WriteWholeFile(const std::string& path, std::string_view bytes, const UnnamedLink& link) {
  Result<WriteTarget> resolved = ResolveTarget(path);
  if (!resolved) return Failure{resolved.error()};
  const std::string& target = resolved->path;
  const bool exists = resolved->exists;
  const struct stat& old = resolved->old;

  const std::string folder = FolderOfFile(target);
  NewFile file = CreateInFolder(folder, LastComponent(target));
  if (!file.fd) return WriteError(path, file.error);

  bool linkFailed = false;
  int failure = WriteAndPlace(file, bytes, folder, target, exists, old, link, linkFailed);
  if (linkFailed) {
    // The unnamed file cannot be given a name (no /proc in a container or chroot): write it
    // again under a temporary name and rename that.
    NewFile named = CreateNamed(folder, LastComponent(target));
    failure = named.fd ? WriteAndPlace(named, bytes, folder, target, exists, old, link, linkFailed)
                       : named.error;
  }
  if (failure != 0) return WriteError(path, failure);
  // Make the rename itself durable; a failure here does not undo the write.
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.Get());
  }
  return {};
}

Result<std::optional<std::string>> ReadWholeFile(const std::string& path, uint64_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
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
