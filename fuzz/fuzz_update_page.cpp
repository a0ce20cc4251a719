// Any bytes as the update page, with an archive name and a running version taken from the
// input's front: an archive found is a plain file name written on the page, beginning with the
// name and ending in its 4 version characters and ".zip", and offered only when newer.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "version/UpdatePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const bool any = (data[0] & 0x80) != 0;
  const size_t nameLength = std::min<size_t>(data[0] & 0x0F, size - 5);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view running = rest.substr(0, 4);
  const std::string_view name = rest.substr(4, nameLength);
  const std::string_view page = rest.substr(4 + nameLength);

  corvela::UpdateSearchOptions options;
  options.updateName = name;
  options.runningVersion = running;
  options.offerAnyVersion = any;
  const corvela::UpdateSearch found = corvela::FindUpdateArchive(page, options);
  (void)corvela::UpdatePagePath(name, page.substr(0, std::min<size_t>(page.size(), 64)));
  if (found.finding == corvela::UpdateFinding::NoArchive) {
    if (!found.fileName.empty()) std::abort();
    return 0;
  }
  if (name.empty() || !corvela::IsPlainFileName(found.fileName)) std::abort();
  if (page.find(found.fileName) == std::string_view::npos) std::abort();
  if (found.fileName.compare(0, name.size(), name) != 0) std::abort();
  if (found.version.size() != 4 || found.fileName.compare(name.size(), 4, found.version) != 0 ||
      found.fileName.size() != name.size() + 8) {
    std::abort();
  }
  std::string zip = found.fileName.substr(name.size() + 4);
  std::transform(zip.begin(), zip.end(), zip.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (zip != ".zip") std::abort();
  const bool newer = corvela::IsNewerVersion(running, found.version);
  if (found.finding == corvela::UpdateFinding::Newer && !newer && !any) std::abort();
  if (found.finding == corvela::UpdateFinding::UpToDate && (newer || any)) std::abort();
  return 0;
}
