// Small folder trees made by the tests in a temporary folder, and a sink that records what a
// walk reports.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Walker.h"
#include "support/TempFolder.h"

namespace corvela::testing_support {

class TempTree {
 public:
  // `base`: the folder to make the tree in; a memory file system makes big trees cheap to remove.
  explicit TempTree(const std::string& base = "") : folder_(base), root_(folder_.path()) {
    chmod(root_.c_str(), 0755);  // readable by the unprivileged user of the permission tests
  }

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

  void Folder(const std::string& rel) {
    std::string p = Path(rel);
    for (size_t i = root_.size() + 1; i <= p.size(); ++i) {
      if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i).c_str(), 0755);
    }
  }
  void File(const std::string& rel, const std::string& content = "x") {
    if (auto slash = rel.rfind('/'); slash != std::string::npos) Folder(rel.substr(0, slash));
    int fd = open(Path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("create " + rel);
    if (!content.empty() && write(fd, content.data(), content.size()) < 0) {
      close(fd);
      throw std::runtime_error("write " + rel);
    }
    close(fd);
  }
  // A file with a given last-write time.
  void FileAt(const std::string& rel, time_t mtime, const std::string& content = "x") {
    File(rel, content);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, Path(rel).c_str(), times, 0);
  }
  void Link(const std::string& rel, const std::string& target) {
    if (symlink(target.c_str(), Path(rel).c_str()) != 0) throw std::runtime_error("link " + rel);
  }
  struct DeepFile {
    int depth;
    std::string name;
    std::string content;
  };
  // A chain of `depth` folders "d/d/...", made through descriptors, so its paths may be far
  // longer than any path the system opens, with files at the given depths (in depth order).
  // Returns the files' paths relative to the root.
  std::vector<std::string> DeepChain(int depth, const std::vector<DeepFile>& files) {
    int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> made;
    std::string rel;
    size_t next = 0;
    for (int level = 1; level <= depth && fd >= 0; ++level) {
      int sub = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
      close(fd);
      fd = sub;
      rel += "d/";
      for (; fd >= 0 && next < files.size() && files[next].depth == level; ++next) {
        const DeepFile& f = files[next];
        int out = openat(fd, f.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        bool written = out >= 0 && write(out, f.content.data(), f.content.size()) ==
                                       static_cast<ssize_t>(f.content.size());
        if (out >= 0) close(out);
        if (!written) throw std::runtime_error("deep file " + f.name);
        made.push_back(rel + f.name);
      }
    }
    if (fd < 0) throw std::runtime_error("deep chain");
    close(fd);
    return made;
  }
  void Fifo(const std::string& rel) {
    if (mkfifo(Path(rel).c_str(), 0644) != 0) throw std::runtime_error("fifo " + rel);
  }
  void Socket(const std::string& rel) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = Path(rel);
    std::strncpy(addr.sun_path, p.c_str(), sizeof(addr.sun_path) - 1);
    int rc = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(s);
    if (rc != 0) throw std::runtime_error("socket " + rel);
  }

 private:
  testing_support::TempFolder folder_;
  std::string root_;
};

// Records the walk's reports as text, relative to a root: "at a.txt", "scan a.txt",
// "list a.txt", "+", "unreadable sub: Permission denied". Candidates are checked to name their
// file inside their open folder.
class RecordingSink : public WalkSink {
 public:
  explicit RecordingSink(std::string root) : root_(std::move(root) + "/") {}

  WalkStep AtFile(const std::string& p) override {
    events.push_back("at " + Rel(p));
    return WalkStep::Continue;
  }
  void Listed(const std::string& p) override {
    events.push_back("list " + Rel(p));
    listed.push_back(Rel(p));
  }
  void Candidate(const WalkedFile& f) override {
    events.push_back("scan " + Rel(f.path));
    scanned.push_back(Rel(f.path));
    struct stat st {};
    if (!f.folder || f.path.rfind('/') + 1 != f.nameAt ||
        fstatat(f.folder->Get(), f.Name(), &st, f.viaLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      badCandidates.push_back(Rel(f.path));
    }
  }
  void Examined() override {
    events.push_back("+");
    ++examined;
  }
  void Unreadable(const std::string& p, int error) override {
    events.push_back("unreadable " + Rel(p) + ": " + std::strerror(error));
    unreadable.push_back(Rel(p) + ": " + std::strerror(error));
  }

  std::vector<std::string> events;
  std::vector<std::string> listed;
  std::vector<std::string> scanned;
  std::vector<std::string> unreadable;
  std::vector<std::string> badCandidates;  // not a regular file in the folder handed over
  int examined = 0;

 private:
  std::string Rel(const std::string& p) const {
    return p.compare(0, root_.size(), root_) == 0 ? p.substr(root_.size()) : p;
  }
  std::string root_;
};

}  // namespace corvela::testing_support
