// Any bytes as the search content and name box, with any option boxes: the compiler never
// crashes, and a refused content leaves the last compiled forms whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/Pattern.h"

namespace {

// Turns the fuzzed bytes into one call of the search compiler and checks what a refusal leaves
// behind. The first two bytes set the option boxes, the converter state and the cut between name
// box and content. A plain "abc" is compiled first so that the pattern holds known forms, and a
// copy of it is kept. The fuzzed content is then compiled into the same object, and on a refusal
// SameForms compares it with the copy and any difference aborts.
bool SameForms(const corvela::CompiledPattern& a, const corvela::CompiledPattern& b) {
  return a.ByteListMode == b.ByteListMode && a.PrimaryPattern == b.PrimaryPattern &&
         a.HasWide == b.HasWide && a.WidePrimary == b.WidePrimary &&
         a.HiraganaVariant == b.HiraganaVariant && a.KatakanaVariant == b.KatakanaVariant &&
         a.WideHiraganaVariant == b.WideHiraganaVariant &&
         a.WideKatakanaVariant == b.WideKatakanaVariant && a.ExactPattern == b.ExactPattern &&
         a.WideExactPattern == b.WideExactPattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  corvela::OptionBoxes boxes;
  boxes.optionsOn = (data[0] & 1) != 0;
  boxes.caseSensitive = (data[0] & 2) != 0;
  boxes.distinguishWidthKana = (data[0] & 4) != 0;
  boxes.commaIsText = (data[0] & 8) != 0;
  boxes.skipLineBreaks = (data[0] & 16) != 0;
  boxes.searchUtf16 = (data[0] & 32) != 0;
  corvela::ConverterState converter;
  if ((data[0] & 64) != 0) {
    converter.ConvertedSource = "x";
    converter.ConvertedUtf8 = (data[0] & 128) != 0;
    converter.ConvertedUtf16 = !converter.ConvertedUtf8;
  }
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  // With data[1] at 5 and only 3 bytes left, the name box takes all 3 and the content is empty.
  const size_t split = std::min<size_t>(data[1], rest.size());
  const std::string_view content = rest.substr(split);
  const std::string_view nameBox = rest.substr(0, split);

  corvela::CompiledPattern pattern;
  if (!corvela::CompileSearchContent("abc", "", boxes, converter, pattern)) return 0;
  const corvela::CompiledPattern before = pattern;
  const corvela::CompileOutcome outcome =
      corvela::CompileSearchContent(content, nameBox, boxes, converter, pattern);
  if (!outcome.ok() && !SameForms(before, pattern)) std::abort();
  std::string cp932;
  (void)corvela::TypedTextToCp932(content, cp932);
  return 0;
}
