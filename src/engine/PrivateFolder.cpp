/*
 * Settles on one private folder and reports failure as an errno value beside the path tried.
 * RuntimeFolder takes the environment's folder only if it already passes PrivateFolderError;
 * otherwise it builds one under CacheFolder with MakeFolder. Both routes end in that same check,
 * so error 0 means it passed.
 */
#include "engine/PrivateFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace corvela {

namespace {

std::string CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return cache;
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.cache";
}

// Makes `folder` and its missing parents, new ones private; 0 when it exists afterwards.
int MakeFolder(const std::string& folder) {
  // The search starts at 1 to skip the root slash: "/a/b" makes "/a", then "/a/b" when find gives
  // npos.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  // EEXIST may also mean a plain file; stat follows links, so a linked folder passes here.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

int PrivateFolderError(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EACCES;
  // Any group or other bit refuses: 0750 & 077 is 050.
  return (st.st_mode & 077) == 0 ? 0 : EACCES;
}

PrivateFolder RuntimeFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/' && PrivateFolderError(runtime) == 0) {
    return {runtime, 0};
  }
  const std::string cache = CacheFolder();
  if (cache.empty()) return {"~/.cache/corvela", ENOENT};
  const std::string folder = cache + "/corvela";
  if (const int error = MakeFolder(folder); error != 0) return {folder, error};
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0) {
    // Ours, but open to others (made by hand): close it.
    ::chmod(folder.c_str(), 0700);
  }
  // A failed chmod shows up here as EACCES.
  return {folder, PrivateFolderError(folder)};
}

}  // namespace corvela
