/*
 * Formats error entries into a caller-owned vector and moves that vector to and from a file. An
 * entry is added as one item with an inner LF, so after a save and a load SplitLines returns it as
 * at least two items. Adding an entry does not touch the disk; only SaveErrorLog does.
 */
#include "errorlog/ErrorLog.h"

#include <cstring>

#include "engine/Cp932.h"
#include "engine/TextHelpers.h"
#include "files/WholeFile.h"

namespace corvela {

namespace {

// A log beyond this is not a log any more; refusing it keeps start-up bounded.
constexpr uint64_t kLogFileLimit = uint64_t{256} << 20;

// Without the cast, bytes from 0x80 up would be negative where char is signed, and the end of a
// Japanese message would be trimmed too.
void TrimTrailingSpace(std::string& text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.pop_back();
}

}  // namespace

std::string SystemErrorText(int code) {
  char buf[512];
  const char* text = strerror_r(code, buf, sizeof buf);
  std::string utf8 = text != nullptr ? text : "";
  TrimTrailingSpace(utf8);
  // The C library speaks the locale's language in UTF-8; the log is code page 932.
  if (std::optional<std::string> cp932 = Utf8ToCp932(utf8)) return *cp932;
  // Lossy conversion is tried only once the exact one has failed.
  if (std::optional<std::u16string> wide = Utf8ToUtf16(utf8)) return Utf16ToCp932Lossy(*wide);
  return utf8;
}

void LogErrorAt(ErrorLogLines& lines, const std::tm& local, int code, std::string_view message) {
  char stamp[64];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string item = "[";
  item.append(stamp, n);
  item += "]\n ";
  if (message.empty()) {
    item += SystemErrorText(code);
  } else {
    item += message;
  }
  lines.push_back(std::move(item));
}

void LogError(ErrorLogLines& lines, int code, std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  LogErrorAt(lines, local, code, message);
}

void SetLogText(ErrorLogLines& lines, std::string_view text) {
  lines = SplitLines(text);
}

std::string ErrorLogText(const ErrorLogLines& lines) {
  std::string text;
  // CR LF ends each item, while an entry's inner LF is written bare.
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

Result<bool> LoadErrorLog(const std::string& path, ErrorLogLines& lines) {
  Result<std::optional<std::string>> file = ReadWholeFile(path, kLogFileLimit);
  if (!file) return Failure{file.error()};
  if (!*file) return false;
  lines = SplitLines(**file);
  return true;
}

Result<bool> SaveErrorLog(const std::string& path, const ErrorLogLines& lines) {
  // WriteWholeFile would create a missing file, so existence is checked first.
  if (!IsRegularFile(path)) return false;
  if (Result<> written = WriteWholeFile(path, ErrorLogText(lines)); !written) {
    return Failure{written.error()};
  }
  return true;
}

}  // namespace corvela
