// Any text as byte-list items: no crash, and the expansion of wide values only ever adds
// items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ByteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    items.emplace_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (const std::string& item : items) (void)corvela::ParseByteListItem(item);
  std::vector<std::string> expanded = items;
  corvela::ExpandWideValues(expanded);
  if (expanded.size() < items.size() || expanded.size() > 2 * items.size()) std::abort();
  return 0;
}
