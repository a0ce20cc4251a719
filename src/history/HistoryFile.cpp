#include "history/HistoryFile.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "engine/FileHandles.h"
#include "engine/Paths.h"
#include "engine/TextHelpers.h"
#include "files/WholeFile.h"
#include "history/IniDocument.h"

namespace corvela {

namespace {

constexpr std::string_view kContentBreak = "\\@\\";
// A history file is read whole; far beyond any real result set, and still safe to hold.
constexpr uint64_t kHistoryFileLimit = uint64_t{1} << 30;

bool HoldsLineBreak(std::string_view path) {
  return path.find_first_of("\r\n") != std::string_view::npos;
}

// "/a/b/c.txt" -> ("/a/b", "c.txt"); a file in the root belongs to "/"; a path without any
// "/" has the empty folder. "/" never occurs inside a multi-byte character of UTF-8 or CP932.
// The reader adds a "/" to a folder unless it ends in one, so a folder that would end in "/"
// (the root, or a path holding "//") keeps its delimiter: every path reads back byte for byte.
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  std::string folder = path.substr(0, slash);
  if (folder.empty() || folder.back() == '/') folder = path.substr(0, slash + 1);
  return {std::move(folder), path.substr(slash + 1)};
}

std::string EncodeContentList(const std::vector<std::string>& contents) {
  std::string joined;
  for (const std::string& c : contents) {
    joined += c;
    joined += "\r\n";
  }
  return ReplaceAllText(joined, "\r\n", kContentBreak);
}

std::vector<std::string> DecodeContentList(std::string_view value) {
  return SplitLines(ReplaceAllText(value, kContentBreak, "\r\n"));
}

// Decimal, or hexadecimal after "0x"/"0X"; anything else reads as 0.
int ParseOptionBits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.front() == '-' || text.front() == '+') return 0;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int>(value) & 15;
}

// A folder section's line: the file name ends at the last "=" (an offset never holds one, a
// file name may). A line without "=" is a name with an unreadable offset.
std::pair<std::string_view, std::string_view> SplitEntryLine(std::string_view line) {
  size_t eq = line.rfind('=');
  if (eq == std::string_view::npos) return {line, std::string_view()};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

// Calls `line` for every line of `text`, split at CR LF, CR or LF (as SplitLines does, without
// holding them all). memchr finds the line ends: a history has millions of lines.
template <class Visit>
void ForEachLine(std::string_view text, Visit&& line) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* stop = lf != nullptr ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
    if (cr != nullptr) stop = cr;
    line(std::string_view(p, size_t(stop - p)));
    if (stop == end) break;
    p = stop + ((*stop == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
  }
}

bool IsSectionLine(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The entries of one folder section, added as they are read. A name met again in the section
// takes the offset of its first line; the names seen are found through a table of entry
// numbers (4 bytes a slot, half full at most), not a map of strings.
class SectionReader {
 public:
  explicit SectionReader(HistoryEntries& entries) : entries_(entries) {}

  void Begin(std::string_view name) {
    entries_.BeginFolder(WithTrailingSlash(name));
    first_ = entries_.size();
    used_ = 0;
    slots_.assign(16, kEmpty);
  }

  void Line(std::string_view line) {
    auto [file, value] = SplitEntryLine(line);
    entries_.AddInFolder(file, value);
    if (2 * (used_ + 1) > slots_.size()) Grow();
    const size_t last = entries_.size() - 1;
    uint32_t& slot = Find(file);
    if (slot == kEmpty) {
      slot = static_cast<uint32_t>(last - first_);
      ++used_;
    } else {
      entries_.CopyOffsetToLast(first_ + slot);
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  uint32_t& Find(std::string_view name) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(name)&mask;; at = (at + 1) & mask) {
      uint32_t& slot = slots_[at];
      if (slot == kEmpty || entries_.Name(first_ + slot) == name) return slot;
    }
  }

  void Grow() {
    std::vector<uint32_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint32_t index : old) {
      if (index == kEmpty) continue;
      size_t at = std::hash<std::string_view>{}(entries_.Name(first_ + index)) & mask;
      while (slots_[at] != kEmpty) at = (at + 1) & mask;
      slots_[at] = index;
    }
  }

  HistoryEntries& entries_;
  size_t first_ = 0;  // the section's first entry
  size_t used_ = 0;
  std::vector<uint32_t> slots_;
};

}  // namespace

int OptionBitsOf(const OptionBoxes& boxes) {
  return (boxes.caseSensitive ? 1 : 0) | (boxes.distinguishWidthKana ? 2 : 0) |
         (boxes.skipLineBreaks ? 4 : 0) | (boxes.commaIsText ? 8 : 0);
}

void ApplyOptionBits(int bits, OptionBoxes& boxes) {
  boxes.caseSensitive = (bits & 1) != 0;
  boxes.distinguishWidthKana = (bits & 2) != 0;
  boxes.skipLineBreaks = (bits & 4) != 0;
  boxes.commaIsText = (bits & 8) != 0;
}

HistoryRecord MakeHistoryRecord(std::string name, std::vector<std::string> contents,
                                const OptionBoxes& boxes, const HitList& hits) {
  return HistoryRecord{std::move(name),      std::move(contents), OptionBitsOf(boxes),
                       HistoryEntries(hits), boxes.textForms,     boxes.regex};
}

Result<HistoryText> FormatHistoryText(const HistoryRecord& record) {
  if (HoldsLineBreak(record.name)) return Failure{"履歴名に改行コードが含まれています"};
  if (std::any_of(record.contents.begin(), record.contents.end(), HoldsLineBreak)) {
    return Failure{"検索内容に改行コードが含まれています"};
  }
  HistoryText out;
  IniDocument ini;
  // The header has its own slot: a folder of the same name gets a section of its own after
  // it, so the header never swallows entries.
  size_t header = ini.AddSection(record.name);
  ini.Set(header, "Velto", "Ver 1.0");
  ini.Set(header, "list", EncodeContentList(record.contents));
  ini.Set(header, "frg", std::to_string(record.optionBits & 15));
  // Only when encodings were chosen: a file of a search without a choice is as it always was.
  if (record.textForms != kNoFormChoice) {
    ini.Set(header, "encoding", TextFormListText(record.textForms));
  }
  if (record.regex) ini.Set(header, "regex", "1");
  for (const Hit& hit : record.hits) {
    if (HoldsLineBreak(hit.path)) {
      out.leftOut.push_back(hit.path);
      continue;
    }
    auto [folder, file] = SplitFolder(hit.path);
    size_t section = ini.FindOrAddSection(folder, header + 1);
    std::string value = OffsetText(hit);
    // A kept offset text ending in "]" after a name starting with "[" would read back as a
    // section line, losing the entry: then the offset is written as its number.
    if (!file.empty() && file.front() == '[' && !value.empty() && value.back() == ']') {
      value = std::to_string(hit.offset);
    }
    ini.Set(section, file, value);
  }
  out.bytes = ini.Text();
  return out;
}

HistoryRecord ParseHistoryText(std::string_view bytes) {
  HistoryRecord record;
  // Lines, an upper bound of the entries: the records are made once, never copied.
  size_t lines = 0;
  bool sections = false;
  ForEachLine(bytes, [&](std::string_view line) {
    ++lines;
    sections = sections || IsSectionLine(line);
  });
  record.hits.reserve(lines, bytes.size());
  if (!sections) {
    // Plain form: the first line is the name, every further line a hit line.
    bool first = true;
    ForEachLine(bytes, [&](std::string_view line) {
      if (first) {
        record.name = line;
        first = false;
      } else if (!line.empty()) {
        auto [path, value] = SplitEntryLine(line);
        record.hits.AddInFolder(path, value);
      }
    });
    return record;
  }
  // Empty lines and lines before the first section are passed over; the header's few lines are
  // kept to look up its keys.
  IniSection header;
  size_t seen = 0;
  SectionReader section(record.hits);
  ForEachLine(bytes, [&](std::string_view line) {
    if (line.empty()) return;
    if (IsSectionLine(line)) {
      const std::string_view name = line.substr(1, line.size() - 2);
      if (seen++ == 0) {
        header.name = name;
      } else {
        section.Begin(name);
      }
    } else if (seen == 1) {
      header.lines.emplace_back(line);
    } else if (seen > 1) {
      section.Line(line);
    }
  });
  record.name = header.name;
  std::string storage;
  if (const std::string* list = FindIniValue(header, "list", storage)) {
    record.contents = DecodeContentList(*list);
  }
  if (const std::string* frg = FindIniValue(header, "frg", storage)) {
    record.optionBits = ParseOptionBits(*frg);
  }
  if (const std::string* forms = FindIniValue(header, "encoding", storage)) {
    record.textForms = ParseTextForms(*forms).value_or(kNoFormChoice);
  }
  if (const std::string* regex = FindIniValue(header, "regex", storage)) {
    record.regex = *regex == "1";
  }
  return record;
}

Result<std::vector<std::string>> WriteHistoryFile(const std::string& path,
                                                  const HistoryRecord& record) {
  Result<HistoryText> text = FormatHistoryText(record);
  if (!text) return Failure{"ファイル \"" + path + "\" に書き込めません: " + text.error()};
  if (Result<> written = WriteWholeFile(path, text->bytes); !written) {
    return Failure{written.error()};
  }
  return std::move(text->leftOut);
}

Result<std::optional<HistoryRecord>> ReadHistoryFile(const std::string& path) {
  Result<std::optional<std::string>> file = ReadWholeFile(path, kHistoryFileLimit);
  if (!file) return Failure{file.error()};
  if (!*file) return std::nullopt;
  return std::optional<HistoryRecord>(ParseHistoryText(**file));
}

std::string NewHistoryFileName(const std::tm& local) {
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y%m%d %H%M%S.txd", &local);
  return std::string(buf, n);
}

std::vector<std::string> ListHistoryFiles(const std::string& folder) {
  std::vector<std::string> names;
  DirStream dir = DirStream::Open(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  const std::string prefix = WithTrailingSlash(folder);
  while (const dirent* entry = dir.Next()) {
    std::string_view name = entry->d_name;
    if (name.size() < 4 || name.substr(name.size() - 4) != ".txd") continue;
    if (IsRegularFile(prefix + std::string(name))) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace corvela
