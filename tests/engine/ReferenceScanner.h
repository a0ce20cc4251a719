// A plain reference for the content scanner, written straight from the comparison rules and
// kept apart from the engine's own coding: every position of the whole data is compared in turn,
// no blocks, no filters. The fast scanner must give the same first hit.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/RtfText.h"
#include "engine/WidthMap.h"

namespace corvela::reference {

// The data byte at i, or -1 past the end (a byte that equals nothing).
inline int At(const std::string& data, size_t i) {
  return i < data.size() ? static_cast<unsigned char>(data[i]) : -1;
}

inline int Lower(int b) {
  return b >= 0x41 && b <= 0x5A ? b + 0x20 : b;
}

inline bool SkipsBreaks(const MatchOptions& o) {
  return !o.ByteListMode && o.SkipLineBreaks;
}

inline bool BreakAt(const std::string& data, size_t p, bool wide) {
  return At(data, p) == 0x0D && At(data, p + 1) == (wide ? 0x00 : 0x0A);
}

struct Result {
  bool matched = false;
  int spanAdjust = 0;
};

inline Result CompareAt(const std::string& data, size_t s, const std::string& pattern, bool wide,
                        const MatchOptions& o) {
  const bool exact = o.ByteListMode || (o.OptionsApplied && o.caseSensitive);
  size_t skip = 0;
  for (size_t k = 0; k < pattern.size(); ++k) {
    size_t p = s + k + skip;
    if (SkipsBreaks(o) && k > 0 && BreakAt(data, p, wide)) {
      skip += 2;
      p += 2;
    }
    const int d = At(data, p);
    const int c = static_cast<unsigned char>(pattern[k]);
    if (d < 0) return {};
    if (exact ? d != c : Lower(d) != Lower(c)) return {};
  }
  return {true, static_cast<int>(skip)};
}

// Which bytes of a text are the second byte of a double-byte character.
inline std::vector<bool> SecondBytes(const std::string& text) {
  std::vector<bool> second(text.size(), false);
  size_t i = 0;
  while (i < text.size()) {
    const int b = static_cast<unsigned char>(text[i]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (lead && i + 1 < text.size()) {
      second[i + 1] = true;
      i += 2;
    } else {
      i += 1;
    }
  }
  return second;
}

inline Result CompareVariantAt(const std::string& data, size_t s, const std::string& variant,
                               bool wide, const MatchOptions& o) {
  const std::vector<bool> second = SecondBytes(variant);
  const size_t n = variant.size();
  size_t skip = 0, folded = 0, consumed = 0, k = 0;
  while (k < n) {
    size_t p = s + consumed + skip;
    if (SkipsBreaks(o) && k > 0 && BreakAt(data, p, wide)) {
      skip += 2;
      p += 2;
    }
    const int d = At(data, p);
    const int c = static_cast<unsigned char>(variant[k]);
    if (d < 0) return {};
    bool ok = false;
    if (d == c) {
      ok = true;
    } else if (o.caseSensitive) {
      return {};
    } else if (second[k] && p > s && At(data, p - 1) == 0x82 && d >= 0x60 && d <= 0x79) {
      ok = d + 0x21 == c;
      if (!ok) return {};
    } else {
      const int c2 = k + 1 < n ? static_cast<unsigned char>(variant[k + 1]) : 0;
      int e = -1;
      bool lowered = false;
      if (c == 0x82 && c2 >= 0x81 && c2 <= 0x9A) {
        e = c2 - 0x20;
        lowered = true;
      } else if (c == 0x82 && c2 >= 0x4F && c2 <= 0x58) {
        e = c2 - 0x1F;
        lowered = true;
      } else if (c == 0x81 && c2 >= 0x40 && c2 <= 0x97) {
        const std::string half = MapWidth(std::string{static_cast<char>(c), static_cast<char>(c2)},
                                          WidthMode::HalfKatakana);
        e = half.empty() ? -1 : static_cast<unsigned char>(half[0]);
      } else {
        return {};
      }
      if (e < 0 || (lowered ? Lower(d) : d) != e) return {};
      ok = true;
      k += 1;
      folded += 1;
    }
    if (!ok) return {};
    consumed += 1;
    k += 1;
  }
  return {true, static_cast<int>(skip) - static_cast<int>(folded)};
}

inline std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& ch : ext) ch = static_cast<char>(Lower(static_cast<unsigned char>(ch)));
  return ext;
}

// The first hit in data, compared as a file with this extension.
inline std::optional<int64_t> ScanData(const std::string& data, const CompiledPattern& pattern,
                                       const MatchOptions& o, const std::string& ext) {
  const bool doc = ext == "doc";
  const bool wideForms = doc && pattern.HasWide && !pattern.ByteListMode;
  const bool wide = wideForms && !pattern.AllAlnum;
  const std::string& primary = wide ? pattern.WidePrimary : pattern.PrimaryPattern;
  const bool variants = o.OptionsApplied && !o.distinguishWidthKana && !o.ByteListMode && o.VariantsBuilt;
  const std::string& hira = wideForms ? pattern.WideHiraganaVariant : pattern.HiraganaVariant;
  const std::string& kata = wideForms ? pattern.WideKatakanaVariant : pattern.KatakanaVariant;
  for (size_t s = 0; s < data.size(); ++s) {
    if (CompareAt(data, s, primary, wide, o).matched) return static_cast<int64_t>(s);
    if (variants && (CompareVariantAt(data, s, hira, wide, o).matched ||
                     CompareVariantAt(data, s, kata, wide, o).matched)) {
      return static_cast<int64_t>(s);
    }
  }
  return std::nullopt;
}

// The first hit in a file's content (an RTF file through its whole plain text).
inline std::optional<int64_t> ScanContent(const std::string& content, const std::string& path,
                                          const CompiledPattern& pattern, const MatchOptions& o) {
  const std::string ext = Extension(path);
  if (content.empty()) return std::nullopt;
  return ScanData(ext == "rtf" ? RtfToText(content) : content, pattern, o, ext);
}

}  // namespace corvela::reference
