/*
 * Works out the program's, data and history folders and moves data from older places into the
 * history folder. ResolveDataFolders fills the DataFolders struct and creates the history folder;
 * MoveOlderData then needs that struct, and the folder must exist for its moves to succeed. Each
 * move goes through MoveFileNoReplace, which tries an atomic rename first and falls back to a hard
 * link or a copy.
 */
#include "history/DataFolders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/FileHandles.h"
#include "engine/Paths.h"
#include "files/UserName.h"
#include "files/WholeFile.h"
#include "history/HistoryFile.h"

namespace corvela {

namespace {

bool CopyThenRemove(const std::string& from, const std::string& to) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the fstat check then turns away.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in) return false;
  struct stat st {};
  if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // O_EXCL: a file that appeared at the target meanwhile is never replaced.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
  if (!out) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // A write may take fewer bytes than asked, so the rest is offered again from where it stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.Get(), buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // The source is removed only after the copy has been flushed and closed without error; until
  // then it is the only complete one. On failure the partial copy goes and the source stays.
  if (ok && ::fsync(out.Get()) != 0) ok = false;
  if (out.Close() != 0) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::string ProgramFolder() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "./";
    // readlink cuts a long path without an error, so a completely filled buffer may hold a
    // shortened one; it is doubled and the link read again.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string exe(buf.data(), static_cast<size_t>(n));
      size_t slash = exe.rfind('/');
      return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

std::string DataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative XDG_DATA_HOME is ignored, since it would make the folder depend on the working
  // directory.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/.local/share";
  }
  return WithTrailingSlash(base) + "corvela/";
}

std::string HistoryFolder() {
  return DataFolder() + CurrentUserName() + "/";
}

std::string ErrorLogPath() {
  return HistoryFolder() + "errlog.txt";
}

DataFolders ResolveDataFolders() {
  DataFolders f;
  f.ProgramFolder = ProgramFolder();
  f.DataFolder = DataFolder();
  f.HistoryFolder = f.DataFolder + CurrentUserName() + "/";
  f.ErrorLogPath = f.HistoryFolder + "errlog.txt";
  MakeFolders(f.HistoryFolder.substr(0, f.HistoryFolder.size() - 1));
  return f;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EXDEV) return CopyThenRemove(from, to);
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    if (errno == EXDEV) return CopyThenRemove(from, to);
  }
  return false;
}

void MoveOlderData(const DataFolders& folders) {
  const std::string oldData = folders.ProgramFolder + "data/";
  struct stat st {};
  // lstat does not follow links, so even a dangling link at the target counts as an existing log.
  // An error other than ENOENT also leaves the old log alone.
  if (::lstat(folders.ErrorLogPath.c_str(), &st) != 0 && errno == ENOENT) {
    if (IsRegularFile(oldData + "errlog.txt")) {
      MoveFileNoReplace(oldData + "errlog.txt", folders.ErrorLogPath);
    }
  }
  for (const std::string& source : {oldData, folders.DataFolder}) {
    // Files already in the history folder have nowhere to go.
    if (source == folders.HistoryFolder) continue;
    for (const std::string& name : ListHistoryFiles(source)) {
      MoveFileNoReplace(source + name, folders.HistoryFolder + name);
    }
  }
}

}  // namespace corvela
