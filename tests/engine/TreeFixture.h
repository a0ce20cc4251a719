// Small folder trees made by the tests in a temporary folder, and a sink that records what a
// walk reports.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Walker.h"

namespace corvela::testing {

class TempTree {
 public:
  // `base`: the folder to make the tree in; a memory file system makes big trees cheap to remove.
  explicit TempTree(const std::string& base = "/tmp") {
    std::string pattern = base + "/corvela-walk-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp in " + base);
    root_ = pattern;
    chmod(root_.c_str(), 0755);  // readable by the unprivileged user of the permission tests
  }
  ~TempTree() { RemoveAll(AT_FDCWD, root_.c_str()); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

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
  // Removes a tree of any depth through descriptors, so paths longer than PATH_MAX go too.
  static void RemoveAll(int parent, const char* name) {
    struct stat st {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(parent, name, 0);
      return;
    }
    fchmodat(parent, name, 0755, 0);
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
      DIR* dir = fdopendir(fd);
      std::vector<std::string> names;
      while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
          names.push_back(e->d_name);
        }
      }
      for (const std::string& n : names) RemoveAll(dirfd(dir), n.c_str());
      closedir(dir);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
  }

  std::string root_;
};

// Records the walk's reports as text, relative to a root: "at a.txt", "scan a.txt",
// "list a.txt", "+".
class RecordingSink : public WalkSink {
 public:
  explicit RecordingSink(std::string root) : root_(std::move(root) + "/") {}

  void AtFile(const std::string& p) override { events.push_back("at " + Rel(p)); }
  void Listed(const std::string& p) override {
    events.push_back("list " + Rel(p));
    listed.push_back(Rel(p));
  }
  void Candidate(const std::string& p) override {
    events.push_back("scan " + Rel(p));
    scanned.push_back(Rel(p));
  }
  void Examined() override {
    events.push_back("+");
    ++examined;
  }

  std::vector<std::string> events;
  std::vector<std::string> listed;
  std::vector<std::string> scanned;
  int examined = 0;

 private:
  std::string Rel(const std::string& p) const {
    return p.compare(0, root_.size(), root_) == 0 ? p.substr(root_.size()) : p;
  }
  std::string root_;
};

}  // namespace corvela::testing
