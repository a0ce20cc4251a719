// Any file bytes, content and option boxes through the binary view's find: the fast search
// (RunFind, chunks of any size) finds what the page search finds page after page, and a hit
// lies on its page.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "binaryview/PageLayout.h"
#include "binaryview/PageSearch.h"
#include "binaryview/PagedFile.h"
#include "engine/Pattern.h"

namespace {

// The file's bytes in a memory file, named by its descriptor's path.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("page-search", MFD_CLOEXEC)) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  corvela::OptionBoxes boxes;
  boxes.optionsOn = (data[0] & 1) != 0;
  boxes.caseSensitive = (data[0] & 2) != 0;
  boxes.distinguishWidthKana = (data[0] & 4) != 0;
  boxes.skipLineBreaks = (data[0] & 8) != 0;
  boxes.searchUtf16 = (data[0] & 16) != 0;
  const bool docPath = (data[0] & 32) != 0;
  if ((data[0] & 64) != 0) boxes.textForms = corvela::kAllTextForms;
  const size_t contentLength = std::min<size_t>(data[1] % 8 + 1, size - 3);
  const uint64_t chunk = data[2] % 64 + 1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string_view content = rest.substr(0, contentLength);
  const std::string_view bytes = rest.substr(contentLength);

  corvela::CompiledPattern pattern;
  if (!corvela::CompileSearchContent(content, "", boxes, corvela::ConverterState{}, pattern)) {
    return 0;
  }
  corvela::SearchOptions search;
  search.boxes = boxes;
  const corvela::PageForms forms =
      corvela::MakePageForms(pattern, search, boxes, docPath ? "f.doc" : "f.bin");

  MemoryFile memory(bytes);
  corvela::PagedFile file;
  if (!file.Open(memory.Path())) return 0;
  const int64_t last = corvela::LastPageOf(file.Size());

  // Page after page from the start.
  std::optional<std::pair<int64_t, int>> slow;
  corvela::PageBuffer buffer;
  for (int64_t page = 0; page <= last && !slow; ++page) {
    corvela::ReadPage(file, page, corvela::LookAheadFor(forms), false, buffer,
                      corvela::CarriedForms(forms));
    if (const auto hit = corvela::FindOnPage(buffer, 0, forms)) {
      // A content of commas alone is an empty byte list: its hit covers nothing.
      if (hit->index < 0 || hit->index >= corvela::kPageSize || hit->length < 0 ||
          (hit->length == 0) != pattern.PrimaryPattern.empty()) {
        std::abort();
      }
      slow = std::pair{page, hit->index};
    }
  }
  corvela::FindJob job;
  job.lastPage = last;
  job.fileSize = file.Size();
  job.forms = forms;
  job.chunkBytes = chunk;
  const corvela::FindOutcome fast = corvela::RunFind(file, job, nullptr, {});
  if (!slow) {
    if (fast.kind != corvela::FindOutcome::Kind::NotFound) std::abort();
  } else if (fast.kind == corvela::FindOutcome::Kind::NotFound || fast.page != slow->first ||
             fast.index != slow->second) {
    std::abort();
  }
  return 0;
}
