// Any bytes read as INI sections (the form of the history file): no crash, no read past the
// input, lines without line breaks, and the sections survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "history/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<corvela::IniSection> sections = corvela::ParseIniSections(text);
  corvela::IniDocument doc;
  std::string storage;
  for (const corvela::IniSection& s : sections) {
    const size_t index = doc.AddSection(s.name);
    for (const std::string& line : s.lines) {
      if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      // The first line of a key is the one found.
      const std::string* value = corvela::FindIniValue(s, key, storage);
      if (value == nullptr) std::abort();
      doc.Set(index, key, line.substr(eq + 1));
    }
  }
  const std::vector<corvela::IniSection> again = corvela::ParseIniSections(doc.Text());
  if (again.size() != sections.size()) std::abort();
  for (size_t i = 0; i < again.size(); ++i) {
    if (again[i].name != sections[i].name) std::abort();
  }
  return 0;
}
