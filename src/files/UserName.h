// The name of the user running the program.
#pragma once

#include <string>

namespace corvela {

// The account name of the effective user, else $USER, else "user".
std::string CurrentUserName();

}  // namespace corvela
