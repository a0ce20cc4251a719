/*
 * Builds an INI text in memory for writing and splits one back into sections for reading. When
 * writing, sections are added or looked up by name, filled through their index, and joined by
 * Text() in the order they were added. Reading is separate: ParseIniSections keeps raw lines, and
 * FindIniValue interprets one only when asked.
 */
#include "history/IniDocument.h"

namespace corvela {

size_t IniDocument::AddSection(std::string name) {
  size_t index = sections_.size();
  // The name must be indexed before the next line moves it away. Indexes only grow, so each list
  // is ascending and FindOrAddSection's first match is the lowest.
  nameIndex_[name].push_back(index);
  sections_.push_back(Section{std::move(name), {}, {}});
  return index;
}

size_t IniDocument::FindOrAddSection(const std::string& name, size_t from) {
  if (auto it = nameIndex_.find(name); it != nameIndex_.end()) {
    for (size_t index : it->second) {
      if (index >= from) return index;
    }
  }
  return AddSection(name);
}

void IniDocument::Set(size_t section, const std::string& key, std::string value) {
  // at() throws std::out_of_range for an index that no section has.
  Section& s = sections_.at(section);
  auto [it, added] = s.keyIndex.try_emplace(key, s.entries.size());
  if (added) {
    s.entries.emplace_back(key, std::move(value));
  } else {
    s.entries[it->second].second = std::move(value);
  }
}

std::string IniDocument::Text() const {
  std::string out;
  for (const Section& s : sections_) {
    out += '[';
    out += s.name;
    out += "]\r\n";
    for (const auto& [key, value] : s.entries) {
      out += key;
      out += '=';
      out += value;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

std::vector<IniSection> ParseIniSections(std::string_view text) {
  std::vector<IniSection> sections;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) {
      // CR LF is one line end; a lone CR or LF is one too.
      pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    }
    if (line.empty()) continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back(IniSection{std::string(line.substr(1, line.size() - 2)), {}});
    } else if (!sections.empty()) {
      sections.back().lines.emplace_back(line);
    }
  }
  return sections;
}

const std::string* FindIniValue(const IniSection& section, std::string_view key,
                                std::string& storage) {
  for (const std::string& line : section.lines) {
    size_t eq = line.find('=');
    std::string_view lineKey = std::string_view(line).substr(0, eq);
    if (lineKey == key) {
      // Only the first "=" divides: "list=a=b" gives "a=b". The result points into `storage`, so
      // the next successful call with the same string overwrites it.
      storage = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      return &storage;
    }
  }
  return nullptr;
}

}  // namespace corvela
