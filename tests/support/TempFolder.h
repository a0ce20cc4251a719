// A temporary folder for one test, removed with everything in it afterwards, and whole-file
// reading and writing for the tests' own files.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvela::testing_support {

class TempFolder {
 public:
  // Made in the system's temporary folder, or in `base` (a memory file system makes big trees
  // cheap to remove). A folder that cannot be made throws, failing the test at once.
  explicit TempFolder(const std::string& base = "") {
    std::string pattern = (base.empty() ? std::filesystem::temp_directory_path().string() : base) +
                          "/corvela-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder like " + pattern);
    }
    path_ = pattern;
  }
  ~TempFolder() { RemoveAll(AT_FDCWD, path_.c_str()); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, without a trailing "/".
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file in the folder and gives its path.
  std::string File(const std::string& name, std::string_view content) const {
    const std::string file = *this / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }

 private:
  // Removes a tree of any depth through descriptors, holding one at a time: paths longer than
  // PATH_MAX go too, folders left unreadable by a test are opened up first, and no depth runs
  // out of descriptors. Links are removed, never followed, so ".." is always the way back up.
  static void RemoveAll(int parent, const char* rootName) {
    struct Level {
      std::string name;
      std::vector<std::string> folders;  // still to remove
    };
    // Removes the files of the open folder `fd` and notes its subfolders.
    auto list = [](int fd, Level& level) {
      int listing = ::dup(fd);
      DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
      if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        return;
      }
      while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          ::fchmodat(fd, e->d_name, 0755, 0);
          level.folders.push_back(e->d_name);
        } else {
          ::unlinkat(fd, e->d_name, 0);
        }
      }
      ::closedir(dir);
    };
    ::fchmodat(parent, rootName, 0755, 0);
    int fd = ::openat(parent, rootName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      ::unlinkat(parent, rootName, 0);
      return;
    }
    std::vector<Level> levels(1);
    list(fd, levels.back());
    for (;;) {
      Level& top = levels.back();
      if (!top.folders.empty()) {
        std::string sub = std::move(top.folders.back());
        top.folders.pop_back();
        int next = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
          ::unlinkat(fd, sub.c_str(), AT_REMOVEDIR);
          continue;
        }
        ::close(fd);
        fd = next;
        levels.push_back({std::move(sub), {}});
        list(fd, levels.back());
        continue;
      }
      if (levels.size() == 1) break;
      int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      if (up < 0) return;
      fd = up;
      ::unlinkat(fd, levels.back().name.c_str(), AT_REMOVEDIR);
      levels.pop_back();
    }
    ::close(fd);
    ::unlinkat(parent, rootName, AT_REMOVEDIR);
  }

  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace corvela::testing_support
