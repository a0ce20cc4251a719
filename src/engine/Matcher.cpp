#include "engine/Matcher.h"

#include <array>
#include <string>
#include <vector>

#include "engine/CharFold.h"
#include "engine/Cp932.h"
#include "engine/TextHelpers.h"
#include "engine/WidthMap.h"

namespace corvela {

namespace {

// Bytes of a line break at data[p] (0, 1 or 2). Linux text breaks lines with LF, older files
// with CR LF or a lone CR: each is one break. In the UTF-16LE text of a .doc file a break is
// 0D 00. Never looks at or past `size`; a CR that ends the data is a lone CR (the scanner hands
// over a position only with every byte its comparison may read, or at the end of the file).
inline size_t LineBreakAt(const unsigned char* data, size_t size, size_t p, bool wideData) {
  if (p >= size) return 0;
  if (wideData) return data[p] == 0x0D && p + 1 < size && data[p + 1] == 0x00 ? 2 : 0;
  if (data[p] == 0x0A) return 1;
  if (data[p] != 0x0D) return 0;
  return p + 1 < size && data[p + 1] == 0x0A ? 2 : 1;
}

// Half-width katakana letters ｦ..ﾝ.
constexpr bool IsHalfWidthKana(unsigned char b) {
  return b >= 0xA6 && b <= 0xDD;
}

// A half-width voiced or semi-voiced mark at data[p]: it belongs to the kana before it.
inline bool MarkFollows(const unsigned char* data, size_t size, size_t p) {
  return p < size && (data[p] == 0xDE || data[p] == 0xDF);
}

// data[p], data[p + 1] is a double-byte character with other bytes than the form's c c2 that
// folds to the same code.
inline bool SameFoldedCharacter(const unsigned char* data, size_t size, size_t p, unsigned char c,
                                unsigned char c2, bool foldCase) {
  if (p + 1 >= size || !IsLeadByte(data[p]) || !IsLeadByte(c)) return false;
  const unsigned char d = data[p];
  const unsigned char d2 = data[p + 1];
  if (d == c && d2 == c2) return false;
  return FoldedCode(d, d2, foldCase) == FoldedCode(c, c2, foldCase);
}

}  // namespace

MatchOptions MakeMatchOptions(const CompiledPattern& pattern, const SearchOptions& options) {
  const OptionBoxes& boxes = options.boxes;
  MatchOptions o;
  o.byteListMode = pattern.ByteListMode;
  o.optionsApplied = boxes.optionsOn;
  o.caseSensitive = boxes.caseSensitive;
  o.distinguishWidthKana = boxes.distinguishWidthKana;
  o.skipLineBreaks = boxes.skipLineBreaks;
  o.variantsBuilt = pattern.VariantsBuilt;
  o.textForms = boxes.textForms;
  o.documents = boxes.searchDocuments;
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

int HalfWidthStandIn(unsigned char c, unsigned char c2, bool& foldsData) {
  foldsData = false;
  if (c == 0x82 && c2 >= 0x81 && c2 <= 0x9A) {
    foldsData = true;
    return c2 - 0x20;  // full-width small letter -> ASCII small letter
  }
  if (c == 0x82 && c2 >= 0x4F && c2 <= 0x58) {
    foldsData = true;
    return c2 - 0x1F;  // full-width digit -> ASCII digit
  }
  if (c == 0x81 && c2 >= 0x40 && c2 <= 0x97) return SymbolHalfWidthByte(c2);
  // The width mapping's full-width forms of the other ASCII symbols (＇ FA 56, ＂ FA 57).
  struct StandIn {
    unsigned char c, c2, ascii;
  };
  static const std::vector<StandIn> others = [] {
    std::vector<StandIn> v;
    for (int b = 0x21; b <= 0x7E; ++b) {
      const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
      if (alnum) continue;  // letters and digits have their rules above
      const std::string full =
          MapWidth(std::string(1, static_cast<char>(b)), WidthMode::FullKatakana);
      if (full.size() != 2) continue;
      const auto f0 = static_cast<unsigned char>(full[0]);
      const auto f1 = static_cast<unsigned char>(full[1]);
      if (f0 == 0x81 && f1 >= 0x40 && f1 <= 0x97) continue;
      v.push_back({f0, f1, static_cast<unsigned char>(b)});
    }
    return v;
  }();
  for (const StandIn& o : others) {
    if (o.c == c && o.c2 == c2) return o.ascii;
  }
  return -1;
}

Match CompareAt(const unsigned char* data, size_t size, size_t s, std::string_view pattern,
                bool wideData, const MatchOptions& options) {
  const size_t n = pattern.size();
  const bool skipBreaks = options.skipLineBreaks && !options.byteListMode;
  const bool exact = options.Exact();
  const bool foldChars = options.UseVariants() && !wideData;
  const bool foldCase = !options.caseSensitive;
  size_t skip = 0;
  size_t charEnd = 0;  // end of the pattern character that holds byte k
  bool lastHalfKana = false;
  for (size_t k = 0; k < n;) {
    size_t p = s + k + skip;
    if (skipBreaks && k > 0) {
      const size_t br = LineBreakAt(data, size, p, wideData);
      skip += br;
      p += br;
    }
    if (p >= size) return {};
    const unsigned char c = static_cast<unsigned char>(pattern[k]);
    if (k == charEnd) {
      const size_t len = CharLengthAt(pattern, k);
      charEnd = k + len;
      lastHalfKana = len == 1 && IsHalfWidthKana(c);
      if (foldChars && len == 2 &&
          SameFoldedCharacter(data, size, p, c, static_cast<unsigned char>(pattern[k + 1]),
                              foldCase)) {
        k += 2;
        continue;
      }
    }
    const unsigned char d = data[p];
    if (exact ? d != c : FoldAscii(d) != FoldAscii(c)) return {};
    ++k;
  }
  if (foldChars && lastHalfKana && MarkFollows(data, size, s + n + skip)) return {};
  return {true, static_cast<int32_t>(skip)};
}

Match CompareVariantAt(const unsigned char* data, size_t size, size_t s, std::string_view variant,
                       bool wideData, const MatchOptions& options) {
  const size_t n = variant.size();
  const bool skipBreaks = options.skipLineBreaks && !options.byteListMode;
  const bool foldChars = options.UseVariants() && !wideData;
  const bool foldCase = !options.caseSensitive;
  size_t skip = 0;
  size_t folded = 0;
  size_t consumed = 0;
  size_t k = 0;
  size_t charStart = 0;  // the variant's character that holds byte k
  size_t charEnd = 0;
  bool lastHalfKana = false;  // the last step matched one data byte, a half-width kana
  while (k < n) {
    size_t p = s + consumed + skip;
    if (skipBreaks && k > 0) {
      const size_t br = LineBreakAt(data, size, p, wideData);
      skip += br;
      p += br;
    }
    if (p >= size) return {};
    while (charEnd <= k) {
      charStart = charEnd;
      charEnd += CharLengthAt(variant, charEnd);
    }
    const unsigned char d = data[p];
    const unsigned char c = static_cast<unsigned char>(variant[k]);
    lastHalfKana = false;
    if (foldChars && k == charStart && charEnd - charStart == 2 &&
        SameFoldedCharacter(data, size, p, c, static_cast<unsigned char>(variant[k + 1]),
                            foldCase)) {
      consumed += 2;
      k += 2;
      continue;
    }
    if (d != c) {
      if (options.caseSensitive) return {};
      // A full-width capital's second byte stands for the small letter only where the variant
      // holds the second byte of a character too; elsewhere 82 60..79 is just other text.
      const bool variantTrail = k > charStart;
      if (variantTrail && p > s && data[p - 1] == 0x82 && d >= 0x60 && d <= 0x79) {
        if (d + 0x21 != c) return {};
      } else {
        const unsigned char c2 = k + 1 < n ? static_cast<unsigned char>(variant[k + 1]) : 0;
        bool lowerData = false;
        const int e = HalfWidthStandIn(c, c2, lowerData);
        if (e < 0 || (lowerData ? FoldAscii(d) : d) != e) return {};
        ++k;  // one data byte stood for both bytes of the full-width character
        ++folded;
        lastHalfKana = IsHalfWidthKana(d);
      }
    } else {
      lastHalfKana = k == charStart && charEnd - charStart == 1 && IsHalfWidthKana(c);
    }
    ++consumed;
    ++k;
  }
  if (foldChars && lastHalfKana && MarkFollows(data, size, s + consumed + skip)) return {};
  return {true, static_cast<int32_t>(skip) - static_cast<int32_t>(folded)};
}

}  // namespace corvela
