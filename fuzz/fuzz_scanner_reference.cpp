// The fast scanner against the plain reference matcher, on fuzzed data, contents and options:
// the first hit (or none) must be the same, read in blocks of any size, for plain, .doc and
// RTF files. The content is either compiled from the input as the Start button would, or its
// forms are taken from the input as they stand.
//
// Input: byte 0 the boxes, byte 1 the file kind and the block size (and, with forms as they
// stand, the line-break box; compiled, whether every encoding is searched at once), byte 2 the
// form lengths (compiled: the content's length), then the forms' bytes, then the data.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/Pattern.h"
#include "engine/ReferenceScanner.h"
#include "engine/Scanner.h"

namespace {

using corvela::CompiledPattern;
using corvela::MatchOptions;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  std::string Take(size_t n) {
    n = std::min(n, size - at);
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  }
};

// A file's bytes in memory, read through a descriptor as the scanner reads files.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes) : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0 || ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(fd_, 0, SEEK_SET) != 0) {
      std::abort();
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Input in{data, size, 3};
  const uint8_t boxBits = data[0];
  const size_t block = 1 + (data[1] & 0x1F);
  static const char* const kExtensions[] = {"txt", "doc", "rtf", "txt"};
  const std::string ext = kExtensions[data[1] >> 6];

  CompiledPattern pattern;
  MatchOptions options;
  if (boxBits & 0x80) {
    // Forms as they stand, with any flags: patterns no compile would make.
    pattern.ByteListMode = boxBits & 1;
    pattern.VariantsBuilt = boxBits & 2;
    pattern.AllAlnum = boxBits & 4;
    pattern.HasWide = boxBits & 8;
    const size_t n = 1 + (data[2] & 3);
    pattern.PrimaryPattern = in.Take(n);
    pattern.HiraganaVariant = in.Take(1 + (data[2] >> 2 & 3));
    pattern.KatakanaVariant = in.Take(1 + (data[2] >> 4 & 3));
    pattern.ExactPattern = in.Take(1 + (data[2] >> 6));
    pattern.WidePrimary = pattern.PrimaryPattern;
    pattern.WideHiraganaVariant = pattern.HiraganaVariant;
    pattern.WideKatakanaVariant = pattern.KatakanaVariant;
    pattern.WideExactPattern = pattern.ExactPattern;
    options.byteListMode = pattern.ByteListMode;
    options.variantsBuilt = pattern.VariantsBuilt;
    options.optionsApplied = boxBits & 16;
    options.caseSensitive = boxBits & 32;
    options.distinguishWidthKana = boxBits & 64;
    options.skipLineBreaks = data[1] & 0x20;
  } else {
    corvela::OptionBoxes boxes;
    boxes.optionsOn = boxBits & 1;
    boxes.caseSensitive = boxBits & 2;
    boxes.distinguishWidthKana = boxBits & 4;
    boxes.skipLineBreaks = boxBits & 8;
    boxes.commaIsText = boxBits & 16;
    boxes.searchUtf16 = (boxBits & 0x60) == 0x60;
    if (data[1] & 0x20) boxes.textForms = corvela::kAllTextForms;
    const std::string content = in.Take(data[2] % 24);
    if (!corvela::CompileSearchContent(content, "n", boxes, corvela::ConverterState{}, pattern)
             .ok()) {
      return 0;
    }
    corvela::SearchOptions search;
    search.boxes = boxes;
    options = corvela::MakeMatchOptions(pattern, search);
  }
  const std::string bytes = in.Take(size);

  corvela::TextForm expectedForm = corvela::TextForm::Cp932;
  const std::optional<int64_t> expected =
      corvela::reference::ScanContent(bytes, "f." + ext, pattern, options, &expectedForm);
  MemoryFile file(bytes);
  corvela::Scanner scanner(block);
  const corvela::Searcher searcher = corvela::Searcher::ForFile(pattern, options, ext);
  const corvela::ScanOutcome got =
      scanner.ScanDescriptor(file.fd(), 0, bytes.size(), searcher, ext == "rtf", nullptr);
  if (got.offset != expected) std::abort();
  if (got.offset && got.form != expectedForm) std::abort();
  return 0;
}
