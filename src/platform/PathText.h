// A path's bytes as a user reads them. Linux names are UTF-8, but names from old archives and
// Windows shares are often Shift-JIS: each part of the path that is not UTF-8 but is valid
// CP932 is shown as CP932. The path itself stays the file system's bytes.
#pragma once

#include <QString>
#include <string_view>

namespace corvela::platform {

QString PathText(std::string_view bytes);

}  // namespace corvela::platform
