// The core's byte strings as Qt texts and back: CP932 texts (contents, history names, the error
// log) and file names (the file system's own bytes). For showing a path to a user, where a part
// that is not UTF-8 may be CP932, see PathText.h.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace corvela::platform {

// A CP932 text for display; a byte with no character shows as "?".
QString FromCp932(std::string_view bytes);
// A text as CP932; a character with no CP932 form becomes `substitute` (the core's default: a
// space).
std::string ToCp932(const QString& text, char substitute = ' ');

// A file name's bytes as the system decodes them (QFile::decodeName), and back.
QString DecodeName(std::string_view bytes);
std::string EncodeName(const QString& name);

}  // namespace corvela::platform
