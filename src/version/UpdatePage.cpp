/*
 * Works on the update page as raw bytes: it scans for the configured name prefix, takes the first
 * occurrence that passes the extension and plain-name tests, and compares its version characters
 * with the running ones. The functions keep no state and do no I/O, so a result depends on the
 * arguments alone. Names stay CP932 bytes; the conversion to UTF-8 serves only as a validity test.
 */
#include "version/UpdatePage.h"

#include <algorithm>

#include "engine/Cp932.h"

namespace corvela {

namespace {

constexpr std::string_view kArchiveExtension = ".zip";
constexpr size_t kVersionLength = 4;

// The first range holds 0x5C, the code of "\". In the pair 83 5C that byte belongs to the
// character and is no separator.
bool IsTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Folds only ASCII A to Z, so the locale has no say. The four-iterator std::equal also refuses
// text of another length.
bool IsArchiveExtension(std::string_view text) {
  return std::equal(
      text.begin(), text.end(), kArchiveExtension.begin(), kArchiveExtension.end(),
      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string UpdatePagePath(std::string_view folderName, std::string_view pageName) {
  std::string path(Trimmed(folderName));
  // Tests the untrimmed name: " sub " gives "sub/", one blank gives nothing, an empty name gives
  // "/".
  if (folderName != " ") path += '/';
  path += pageName;
  return path;
}

UpdateSearch FindUpdateArchive(std::string_view page, const UpdateSearchOptions& options) {
  const std::string_view name = options.updateName;
  if (name.empty()) return {};
  const size_t nameLength = name.size() + kVersionLength + kArchiveExtension.size();
  std::string_view text = page;
  for (size_t p = text.find(name); p != std::string_view::npos; p = text.find(name)) {
    // substr clips at the end of the page, so the length must be tested before the parts are cut
    // out.
    const std::string_view candidate = text.substr(p, nameLength);
    if (candidate.size() == nameLength &&
        IsArchiveExtension(candidate.substr(name.size() + kVersionLength)) &&
        IsPlainFileName(candidate)) {
      UpdateSearch found;
      found.fileName = std::string(candidate);
      found.version = std::string(candidate.substr(name.size(), kVersionLength));
      const bool offer =
          options.offerAnyVersion || IsNewerVersion(options.runningVersion, found.version);
      found.finding = offer ? UpdateFinding::Newer : UpdateFinding::UpToDate;
      return found;
    }
    // Go on after the occurrence and the character that follows it.
    text.remove_prefix(std::min(text.size(), p + name.size() + 1));
  }
  return {};
}

bool IsNewerVersion(std::string_view running, std::string_view found) {
  // string_view compares as unsigned bytes.
  return running < found;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.front() == '.') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(b)) {
      if (i + 1 >= name.size() || !IsTrailByte(static_cast<unsigned char>(name[i + 1]))) {
        return false;
      }
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F || b == '/' || b == '\\') return false;
    // Single bytes that decode only to a control or private-use character (80, A0, FD..FF).
    if (b == 0x80 || b == 0xA0 || b >= 0xFD) return false;
    if (b == '.' && i + 1 < name.size() && name[i + 1] == '.') return false;
  }
  // Bytes CP932 leaves undefined cannot name a file the user would recognise.
  return Cp932ToUtf8(name).has_value();
}

// Quotient plus remainder test cannot overflow, unlike adding chunk - 1 first: 1025 bytes in
// chunks of 1024 give 1 + 1 = 2.
uint64_t ProgressSteps(uint64_t length, uint64_t chunk) {
  if (chunk == 0) return 0;
  return length / chunk + (length % chunk != 0 ? 1 : 0);
}

}  // namespace corvela
