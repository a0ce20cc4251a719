/*
 * Writes a download under a temporary name and gives it the real one at the end. The order is
 * Open, any number of Write calls, then Commit or Discard; both of these, like the destructor,
 * leave the object empty and ready for another Open. The folder's descriptor stays open
 * throughout, so creating, renaming and removing act on the same folder even if its path changes
 * meanwhile.
 */
#include "version/ArchiveFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "version/UpdatePage.h"

namespace corvela {

namespace {

std::string ErrorText(int error) {
  return std::strerror(error);
}

std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  // Both bounds are inclusive: the array holds 36 characters and the closing null, so 37 - 2 = 35
  // is the last usable index.
  std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kDigits[pick(device)];
  return suffix;
}

}  // namespace

ArchiveFile::~ArchiveFile() {
  Discard();
}

bool ArchiveFile::Exists(const std::string& folder, const std::string& name) {
  struct stat st;
  // A failing lstat counts as no entry, whatever the cause. The answer can be outdated by the time
  // of Commit, which checks again when not replacing.
  return ::lstat((folder + "/" + name).c_str(), &st) == 0;
}

Result<> ArchiveFile::Open(const std::string& folder, const std::string& name) {
  Discard();
  if (!IsPlainFileName(name)) return Failure{name + ": not a plain file name"};
  dirFd_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd_) return Failure{folder + ": " + ErrorText(errno)};
  // O_EXCL refuses a name that is taken, so another suffix is tried; an error other than EEXIST
  // would only repeat and ends the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = "." + name + "." + RandomSuffix() + ".part";
    fd_.Reset(::openat(dirFd_.Get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd_) {
      name_ = name;
      temporaryName_ = std::move(temporary);
      return {};
    }
    if (errno != EEXIST) break;
  }
  // Saved first, because closing the descriptors may change errno.
  const int error = errno;
  CloseAll();
  return Failure{folder + "/" + name + ": " + ErrorText(error)};
}

bool ArchiveFile::Write(const char* data, size_t size) {
  while (size > 0 && fd_) {
    // write may take only part of the data, so the loop goes on with the rest.
    const ssize_t n = ::write(fd_.Get(), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return static_cast<bool>(fd_);
}

Result<> ArchiveFile::Commit(bool replace) {
  if (!fd_) return Failure{"no download file is open"};
  // Copied now, since Discard clears name_ before the message is built.
  const std::string what = name_ + ": ";
  // The data must reach the disk before the file gets its final name; an error from the flush or
  // the close prevents the renaming.
  int error = ::fsync(fd_.Get()) == 0 ? 0 : errno;
  const int closed = fd_.Close();
  if (error == 0) error = closed;
  if (error == 0) {
    const char* from = temporaryName_.c_str();
    const char* to = name_.c_str();
    int result = ::renameat2(dirFd_.Get(), from, dirFd_.Get(), to, replace ? 0 : RENAME_NOREPLACE);
    if (result != 0 && !replace && errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: a hard link refuses an existing name too.
      result = ::linkat(dirFd_.Get(), from, dirFd_.Get(), to, 0);
    }
    if (result != 0) error = errno;
  }
  Discard();
  if (error != 0) return Failure{what + ErrorText(error)};
  return {};
}

void ArchiveFile::Discard() {
  fd_.Reset();
  if (dirFd_ && !temporaryName_.empty()) {
    // After a rename this finds nothing; after a hard link it removes the second name.
    ::unlinkat(dirFd_.Get(), temporaryName_.c_str(), 0);
  }
  CloseAll();
}

void ArchiveFile::CloseAll() {
  fd_.Reset();
  dirFd_.Reset();
  name_.clear();
  temporaryName_.clear();
}

}  // namespace corvela
