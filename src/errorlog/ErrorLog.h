// The error log: a time-stamped record of failures that happen while nobody may be watching.
// The lines live in memory (one item per line, an entry added this run is one item holding a
// single LF) and are loaded from and written back to an existing file only.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Result.h"

namespace corvela {

using ErrorLogLines = std::vector<std::string>;

// The system's text for an error number (errno-class), in code page 932, trailing blanks and
// line breaks removed; empty when there is none.
std::string SystemErrorText(int code);

// "[yyyy/mm/dd hh:nn:ss]" LF " " message as one item; an empty message is replaced by the
// system's text for `code`.
void LogError(ErrorLogLines& lines, int code, std::string_view message);
// The same at a given local time.
void LogErrorAt(ErrorLogLines& lines, const std::tm& local, int code, std::string_view message);

// Replaces the lines with those of `text` (CR, LF or CR LF end a line).
void SetLogText(ErrorLogLines& lines, std::string_view text);

// Every item followed by CR LF.
std::string ErrorLogText(const ErrorLogLines& lines);

// Loads the file when it exists (the lines are left alone otherwise). True when it existed.
Result<bool> LoadErrorLog(const std::string& path, ErrorLogLines& lines);
// Rewrites the file, whole or not at all, only when it exists: the log file is never created.
// True when it existed and was written.
Result<bool> SaveErrorLog(const std::string& path, const ErrorLogLines& lines);

}  // namespace corvela
