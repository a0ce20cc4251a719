#include "engine/Matcher.h"

#include <array>
#include <string>

#include "engine/Cp932.h"
#include "engine/TextHelpers.h"
#include "engine/WidthMap.h"

namespace corvela {

namespace {

// Bytes of a line break at data[p] (0 or 2). Never looks at or past `size`.
inline size_t LineBreakAt(const unsigned char* data, size_t size, size_t p, bool wideData) {
  if (p + 1 >= size || data[p] != 0x0D) return 0;
  return data[p + 1] == (wideData ? 0x00 : 0x0A) ? 2 : 0;
}

}  // namespace

MatchOptions MakeMatchOptions(const CompiledPattern& pattern, const SearchRequest& request,
                              const OptionBoxes& boxes) {
  MatchOptions o;
  o.ByteListMode = pattern.ByteListMode;
  o.OptionsApplied = request.OptionsApplied;
  o.caseSensitive = boxes.caseSensitive;
  o.distinguishWidthKana = boxes.distinguishWidthKana;
  o.SkipLineBreaks = boxes.skipLineBreaks;
  o.VariantsBuilt = pattern.VariantsBuilt;
  return o;
}

int SymbolHalfWidthByte(unsigned char secondByte) {
  // One entry per second byte 40..97 of the 81xx symbols, built once from the width mapping.
  static const std::array<int, 0x98 - 0x40> table = [] {
    std::array<int, 0x98 - 0x40> t{};
    for (int c2 = 0x40; c2 <= 0x97; ++c2) {
      const std::string full{static_cast<char>(0x81), static_cast<char>(c2)};
      const std::string half = MapWidth(full, WidthMode::HalfKatakana);
      t[c2 - 0x40] = half.empty() ? -1 : static_cast<unsigned char>(half[0]);
    }
    return t;
  }();
  if (secondByte < 0x40 || secondByte > 0x97) return -1;
  return table[secondByte - 0x40];
}

Match CompareAt(const unsigned char* data, size_t size, size_t s, std::string_view pattern,
                bool wideData, const MatchOptions& options) {
  const size_t n = pattern.size();
  const bool skipBreaks = options.SkipLineBreaks && !options.ByteListMode;
  const bool exact = options.Exact();
  size_t skip = 0;
  for (size_t k = 0; k < n; ++k) {
    size_t p = s + k + skip;
    if (skipBreaks && k > 0) {
      const size_t br = LineBreakAt(data, size, p, wideData);
      skip += br;
      p += br;
    }
    if (p >= size) return {};
    const unsigned char d = data[p];
    const unsigned char c = static_cast<unsigned char>(pattern[k]);
    if (exact ? d != c : FoldAscii(d) != FoldAscii(c)) return {};
  }
  return {true, static_cast<int32_t>(skip)};
}

Match CompareVariantAt(const unsigned char* data, size_t size, size_t s, std::string_view variant,
                       bool wideData, const MatchOptions& options) {
  const size_t n = variant.size();
  const bool skipBreaks = options.SkipLineBreaks && !options.ByteListMode;
  size_t skip = 0;
  size_t folded = 0;
  size_t consumed = 0;
  size_t k = 0;
  size_t charStart = 0;  // start of the variant's character that holds byte k
  while (k < n) {
    size_t p = s + consumed + skip;
    if (skipBreaks && k > 0) {
      const size_t br = LineBreakAt(data, size, p, wideData);
      skip += br;
      p += br;
    }
    if (p >= size) return {};
    const unsigned char d = data[p];
    const unsigned char c = static_cast<unsigned char>(variant[k]);
    if (d != c) {
      if (options.caseSensitive) return {};
      while (charStart + CharLengthAt(variant, charStart) <= k) {
        charStart += CharLengthAt(variant, charStart);
      }
      // A full-width capital's second byte stands for the small letter only where the variant
      // holds the second byte of a character too; elsewhere 82 60..79 is just other text.
      const bool variantTrail = k > charStart;
      if (variantTrail && p > s && data[p - 1] == 0x82 && d >= 0x60 && d <= 0x79) {
        if (d + 0x21 != c) return {};
      } else {
        const unsigned char c2 = k + 1 < n ? static_cast<unsigned char>(variant[k + 1]) : 0;
        int e = -1;
        bool lowerData = false;
        if (c == 0x82 && c2 >= 0x81 && c2 <= 0x9A) {
          e = c2 - 0x20;  // full-width small letter -> ASCII small letter
          lowerData = true;
        } else if (c == 0x82 && c2 >= 0x4F && c2 <= 0x58) {
          e = c2 - 0x1F;  // full-width digit -> ASCII digit
          lowerData = true;
        } else if (c == 0x81 && c2 >= 0x40 && c2 <= 0x97) {
          e = SymbolHalfWidthByte(c2);
        } else {
          return {};
        }
        if (e < 0 || (lowerData ? FoldAscii(d) : d) != e) return {};
        ++k;  // one data byte stood for both bytes of the full-width character
        ++folded;
      }
    }
    ++consumed;
    ++k;
  }
  return {true, static_cast<int32_t>(skip) - static_cast<int32_t>(folded)};
}

}  // namespace corvela
