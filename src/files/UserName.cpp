/*
 * Asks the account database first, then the environment; an empty name counts as missing at both
 * steps.
 */
#include "files/UserName.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvela {

std::string CurrentUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    // The name points into buf, so it is copied out.
    return found->pw_name;
  }
  if (const char* env = std::getenv("USER"); env != nullptr && env[0] != '\0') return env;
  return "user";
}

}  // namespace corvela
