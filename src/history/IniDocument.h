// The INI form of the history file, held in memory. Sections keep the order in which they
// were added and keys the order of their first write; names and keys compare byte for byte,
// because Linux file and folder names that differ only in letter case are different names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvela {

class IniDocument {
 public:
  // Adds a section at the end, even when one of that name exists (the header keeps its own
  // slot whatever its name).
  size_t AddSection(std::string name);
  // The first section of that name at or after index `from`, added at the end when none.
  size_t FindOrAddSection(const std::string& name, size_t from);
  // Sets key = value: a key already in the section has its value replaced in place.
  void Set(size_t section, const std::string& key, std::string value);

  size_t SectionCount() const { return sections_.size(); }

  // "[name]" CR LF, "key=value" CR LF per key, an empty line after each section.
  std::string Text() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::unordered_map<std::string, size_t> keyIndex;
  };
  std::vector<Section> sections_;
  // Name -> indexes of the sections with that name, in order.
  std::unordered_map<std::string, std::vector<size_t>> nameIndex_;
};

// One section of a read INI text: its name and its lines as they stand.
struct IniSection {
  std::string name;
  std::vector<std::string> lines;
};

// Splits at CR LF, CR or LF; skips empty lines. A line that starts with "[" and ends with "]"
// opens a section; lines before the first section are dropped. Sections are kept one by one in
// file order, so a repeated name is a section of its own.
std::vector<IniSection> ParseIniSections(std::string_view text);

// The value of the first line whose text before its first "=" is `key`, byte for byte.
const std::string* FindIniValue(const IniSection& section, std::string_view key,
                                std::string& storage);

}  // namespace corvela
