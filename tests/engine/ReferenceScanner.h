// A plain reference for the content scanner, written straight from the comparison rules and
// kept apart from the engine's own coding: every position of the whole data is compared in turn,
// no blocks, no filters, no tables (characters are decoded to compare them). UTF-8 and UTF-16
// data are read character by character as CP932 text, through the codec, and compared the same
// way; EUC-JP data through the system's EUC-JP-MS codec. The fast scanner must give the same first
// hit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/RtfText.h"
#include "engine/SystemCodec.h"
#include "engine/TextForms.h"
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
  return !o.byteListMode && o.skipLineBreaks;
}

// The bytes of the line break at p: CR LF, a lone CR or a lone LF (2, 1, 1); in the UTF-16LE
// text of a .doc file 0D 00 (2). 0 when none is there.
inline size_t BreakAt(const std::string& data, size_t p, bool wide) {
  if (wide) return At(data, p) == 0x0D && At(data, p + 1) == 0x00 ? 2 : 0;
  if (At(data, p) == 0x0D) return At(data, p + 1) == 0x0A ? 2 : 1;
  return At(data, p) == 0x0A ? 1 : 0;
}

struct Result {
  bool matched = false;
  int spanAdjust = 0;
};

// Whether the data byte at i begins a character: the run of lead-range bytes before it is even.
inline std::vector<bool> CharacterStarts(const std::string& data) {
  std::vector<bool> starts(data.size() + 1, true);
  size_t run = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    starts[i] = run % 2 == 0;
    const int b = static_cast<unsigned char>(data[i]);
    run = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? run + 1 : 0;
  }
  return starts;
}

// Widths and kana are folded: the three described forms are compared with the folding rules.
inline bool Folding(const MatchOptions& o) {
  return o.optionsApplied && !o.distinguishWidthKana && !o.byteListMode && o.variantsBuilt;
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

// The character of two CP932 bytes, lower-cased when case is folded; 0 when they are none.
// Decoded once per pair and remembered, since the comparisons ask again and again.
inline char16_t Character(int b1, int b2, bool foldCase) {
  if (b1 < 0 || b2 < 0) return 0;
  static std::map<int, char16_t> decoded;
  const int key = b1 << 8 | b2;
  auto it = decoded.find(key);
  if (it == decoded.end()) {
    const auto units = Cp932ToUtf16(std::string{static_cast<char>(b1), static_cast<char>(b2)});
    it = decoded.emplace(key, units && units->size() == 1 ? (*units)[0] : char16_t{0}).first;
  }
  const char16_t u = it->second;
  return foldCase && u != 0 ? LowerCaseText(std::u16string(1, u))[0] : u;
}

// The data's double-byte character at p is another code of the form's character c c2.
inline bool SameCharacter(const std::string& data, size_t p, int c, int c2, bool foldCase) {
  const int d = At(data, p);
  const int d2 = At(data, p + 1);
  const bool leads = (d >= 0x81 && d <= 0x9F) || (d >= 0xE0 && d <= 0xFC);
  if (!leads || d2 < 0 || (d == c && d2 == c2)) return false;
  const char16_t mine = Character(d, d2, foldCase);
  return mine != 0 && mine == Character(c, c2, foldCase);
}

inline bool HalfWidthKana(int b) {
  return b >= 0xA6 && b <= 0xDD;
}

inline bool VoicedMark(int b) {
  return b == 0xDE || b == 0xDF;
}

// `foldingRules`: the form is one of the three described forms while widths and kana are folded.
inline Result CompareAt(const std::string& data, size_t s, const std::string& pattern, bool wide,
                        const MatchOptions& o, bool foldingRules) {
  const bool exact = o.byteListMode || (o.optionsApplied && o.caseSensitive);
  const bool chars = foldingRules && !wide;
  const std::vector<bool> second = SecondBytes(pattern);
  const size_t n = pattern.size();
  size_t skip = 0;
  bool lastHalfKana = false;
  size_t k = 0;
  while (k < n) {
    size_t p = s + k + skip;
    if (SkipsBreaks(o) && k > 0) {
      const size_t br = BreakAt(data, p, wide);
      skip += br;
      p += br;
    }
    const int d = At(data, p);
    const int c = static_cast<unsigned char>(pattern[k]);
    if (d < 0) return {};
    const bool doubleChar = !second[k] && k + 1 < n && second[k + 1];
    if (!second[k]) lastHalfKana = !doubleChar && HalfWidthKana(c);
    if (chars && doubleChar &&
        SameCharacter(data, p, c, static_cast<unsigned char>(pattern[k + 1]), !o.caseSensitive)) {
      k += 2;
      continue;
    }
    if (exact ? d != c : Lower(d) != Lower(c)) return {};
    k += 1;
  }
  if (chars && lastHalfKana && VoicedMark(At(data, s + n + skip))) return {};
  return {true, static_cast<int>(skip)};
}

// The ASCII character whose full-width form is c c2, outside the symbols 81 40..97 and the
// letters and digits; -1 when none.
inline int AsciiOfFullWidth(int c, int c2) {
  static const std::map<std::string, int> forms = [] {
    std::map<std::string, int> m;
    for (int b = 0x21; b <= 0x7E; ++b) {
      const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
      if (!alnum) m[MapWidth(std::string(1, static_cast<char>(b)), WidthMode::FullKatakana)] = b;
    }
    return m;
  }();
  const auto it = forms.find(std::string{static_cast<char>(c), static_cast<char>(c2)});
  return it == forms.end() ? -1 : it->second;
}

inline Result CompareVariantAt(const std::string& data, size_t s, const std::string& variant,
                               bool wide, const MatchOptions& o) {
  const std::vector<bool> second = SecondBytes(variant);
  const bool chars = Folding(o) && !wide;
  const size_t n = variant.size();
  size_t skip = 0, folded = 0, consumed = 0, k = 0;
  bool lastHalfKana = false;
  while (k < n) {
    size_t p = s + consumed + skip;
    if (SkipsBreaks(o) && k > 0) {
      const size_t br = BreakAt(data, p, wide);
      skip += br;
      p += br;
    }
    const int d = At(data, p);
    const int c = static_cast<unsigned char>(variant[k]);
    if (d < 0) return {};
    const bool doubleChar = !second[k] && k + 1 < n && second[k + 1];
    lastHalfKana = false;
    if (chars && doubleChar &&
        SameCharacter(data, p, c, static_cast<unsigned char>(variant[k + 1]), !o.caseSensitive)) {
      consumed += 2;
      k += 2;
      continue;
    }
    if (d == c) {
      lastHalfKana = !second[k] && !doubleChar && HalfWidthKana(c);
    } else if (o.caseSensitive) {
      return {};
    } else if (second[k] && p > s && At(data, p - 1) == 0x82 && d >= 0x60 && d <= 0x79) {
      if (d + 0x21 != c) return {};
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
        e = AsciiOfFullWidth(c, c2);
      }
      if (e < 0 || (lowered ? Lower(d) : d) != e) return {};
      lastHalfKana = HalfWidthKana(d);
      k += 1;
      folded += 1;
    }
    consumed += 1;
    k += 1;
  }
  if (chars && lastHalfKana && VoicedMark(At(data, s + consumed + skip))) return {};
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

// The forms compared in one kind of file and whether the folding rules apply to them.
struct Forms {
  std::string primary, hira, kata, exact;
  bool wide = false;
  bool folding = false;
};

inline Forms FormsFor(const CompiledPattern& pattern, const MatchOptions& o,
                      const std::string& ext) {
  const bool doc = ext == "doc";
  const bool wideForms = doc && pattern.HasWide && !pattern.ByteListMode;
  Forms f;
  f.wide = wideForms && !pattern.AllAlnum;
  f.primary = f.wide ? pattern.WidePrimary : pattern.PrimaryPattern;
  f.folding = Folding(o);
  f.hira = wideForms ? pattern.WideHiraganaVariant : pattern.HiraganaVariant;
  f.kata = wideForms ? pattern.WideKatakanaVariant : pattern.KatakanaVariant;
  // The search with widths and kana told apart, with its own rules.
  f.exact = f.wide ? pattern.WideExactPattern : pattern.ExactPattern;
  return f;
}

// The data bytes the first form that matches at s covers (in the order below), 0 when none does.
inline size_t FormsMatchLength(const std::string& data, size_t s, const Forms& f,
                               const MatchOptions& o) {
  MatchOptions exactRules = o;
  exactRules.distinguishWidthKana = true;
  auto length = [](const std::string& form, const Result& r) {
    return r.matched ? static_cast<size_t>(static_cast<int64_t>(form.size()) + r.spanAdjust) : 0;
  };
  if (const Result r = CompareAt(data, s, f.primary, f.wide, o, f.folding); r.matched) {
    return length(f.primary, r);
  }
  if (!f.folding) return 0;
  if (const Result r = CompareVariantAt(data, s, f.hira, f.wide, o); r.matched) {
    return length(f.hira, r);
  }
  if (const Result r = CompareVariantAt(data, s, f.kata, f.wide, o); r.matched) {
    return length(f.kata, r);
  }
  return length(f.exact, CompareAt(data, s, f.exact, f.wide, exactRules, false));
}

inline bool FormsMatchAt(const std::string& data, size_t s, const Forms& f, const MatchOptions& o) {
  MatchOptions exactRules = o;
  exactRules.distinguishWidthKana = true;
  if (CompareAt(data, s, f.primary, f.wide, o, f.folding).matched) return true;
  return f.folding && (CompareVariantAt(data, s, f.hira, f.wide, o).matched ||
                       CompareVariantAt(data, s, f.kata, f.wide, o).matched ||
                       CompareAt(data, s, f.exact, f.wide, exactRules, false).matched);
}

// ---- UTF-8 and UTF-16 data: read as CP932 text and compared with the same forms and rules -----

// The byte length of the EUC-JP character at p, by byte classes alone: A1..FE then A1..FE, 8E
// then one, 8F then two of A1..FE; a lead without them is one byte; 0 where it runs past the end.
inline size_t EucLength(const std::string& data, size_t p) {
  auto high = [&](size_t i) { return At(data, i) >= 0xA1 && At(data, i) <= 0xFE; };
  const int b = At(data, p);
  const size_t want = b == 0x8F ? 3 : b == 0x8E || high(p) ? 2 : 1;
  size_t n = 1;
  while (n < want && high(p + n)) ++n;
  return n < want && p + n >= data.size() ? 0 : n;
}

// Where EUC-JP characters start, read from the beginning of the data.
inline std::vector<bool> EucStarts(const std::string& data) {
  std::vector<bool> starts(data.size() + 1, false);
  for (size_t p = 0; p < data.size();) {
    starts[p] = true;
    const size_t n = EucLength(data, p);
    p += n == 0 ? data.size() : n;
  }
  return starts;
}

// ISO-2022-JP, read from the beginning of the data: the set at each position ('A' ASCII, 'K' JIS
// X 0208 pairs, 'I' half-width katakana, 0 none) and whether a character of it may start there
// (not inside an escape sequence; in a kanji run at an even distance from its escape).
struct IsoPlace {
  char set = 'A';
  bool start = true;
};
inline std::vector<IsoPlace> IsoPlaces(const std::string& data) {
  std::vector<IsoPlace> places(data.size() + 1);
  char set = 'A';
  size_t since = 0;  // bytes since the last escape sequence
  for (size_t p = 0; p < data.size();) {
    if (data[p] == '\x1B') {
      size_t n = 1;
      char next = 0;
      const std::string seq = data.substr(p, 4);
      if (seq.rfind("\x1B$B", 0) == 0 || seq.rfind("\x1B$@", 0) == 0) {
        next = 'K', n = 3;
      } else if (seq.rfind("\x1B(B", 0) == 0 || seq.rfind("\x1B(J", 0) == 0) {
        next = 'A', n = 3;
      } else if (seq.rfind("\x1B(I", 0) == 0) {
        next = 'I', n = 3;
      } else if (seq.rfind("\x1B$(", 0) == 0) {
        n = 4;
      } else if (seq.size() >= 3 && (seq[1] == '$' || seq[1] == '(')) {
        n = 3;
      } else if (seq.size() >= 2 && seq[1] != '$' && seq[1] != '(') {
        n = 1;
      } else {
        n = seq.size();  // cut by the end
      }
      for (size_t k = 0; k < n; ++k) places[p + k] = {set, false};
      set = next;
      since = 0;
      p += n;
      continue;
    }
    places[p] = {set, set != 0 && (set != 'K' || since % 2 == 0)};
    ++since;
    ++p;
  }
  places[data.size()] = {set, false};
  return places;
}

// The unit of the character of a Unicode form (or EUC-JP) at p and its byte length; length 0
// where none starts (bytes that are no character, a character beyond the basic plane, the end).
inline std::pair<char16_t, size_t> UnitAt(const std::string& data, size_t p, TextForm form) {
  if (form == TextForm::EucJp) {
    const size_t n = EucLength(data, p);
    if (n == 0) return {0, 0};
    const auto units =
        testing_support::Recode(data.substr(p, n), "UTF-16LE", "EUC-JP-MS").value_or("");
    if (units.size() != 2) return {0, 0};
    return {static_cast<char16_t>(At(units, 0) | At(units, 1) << 8), n};
  }
  if (form == TextForm::Utf16Le || form == TextForm::Utf16Be) {
    if (p + 2 > data.size()) return {0, 0};
    const int a = At(data, p);
    const int b = At(data, p + 1);
    return {static_cast<char16_t>(form == TextForm::Utf16Le ? b << 8 | a : a << 8 | b), 2};
  }
  for (size_t n = 1; n <= 3 && p + n <= data.size(); ++n) {
    const auto units = Utf8ToUtf16(data.substr(p, n));
    if (units && units->size() == 1) return {(*units)[0], n};
  }
  return {0, 0};
}

// The CP932 bytes the codec writes for one unit; empty when it has none.
inline std::string Cp932Of(char16_t unit) {
  static std::map<char16_t, std::string> known;
  auto it = known.find(unit);
  if (it == known.end()) {
    it = known.emplace(unit, Utf16ToCp932(std::u16string(1, unit)).value_or(std::string())).first;
  }
  return it->second;
}

// The CP932 text of the ISO-2022-JP data from s, at most `chars` characters, escape sequences
// passed over; a pair is read through the system's EUC-JP-MS codec.
inline std::string IsoAsCp932(const std::string& data, const std::vector<IsoPlace>& places,
                              size_t s, size_t chars) {
  std::string text;
  for (size_t p = s; chars > 0 && p < data.size();) {
    if (!places[p].start) {
      if (data[p] != '\x1B' && places[p].set != 'K') break;
      ++p;
      continue;
    }
    const int b = At(data, p);
    std::string code;
    size_t len = 1;
    if (b < 0x21 || (places[p].set == 'A' && b < 0x80)) {
      code = std::string(1, static_cast<char>(b));
    } else if (places[p].set == 'I' && b <= 0x5F) {
      code = std::string(1, static_cast<char>(b + 0x80));
    } else if (places[p].set == 'K' && b <= 0x7E && At(data, p + 1) >= 0x21 &&
               At(data, p + 1) <= 0x7E) {
      const std::string pair = {static_cast<char>(b | 0x80), static_cast<char>(data[p + 1] | 0x80)};
      const auto units = testing_support::Recode(pair, "UTF-16LE", "EUC-JP-MS").value_or("");
      if (units.size() == 2)
        code = Cp932Of(static_cast<char16_t>(At(units, 0) | At(units, 1) << 8));
      len = 2;
    }
    if (code.empty()) break;
    text += code;
    p += len;
    --chars;
  }
  return text;
}

// The data from s in this form as CP932 text, at most `chars` characters: each character as the
// codec writes it, up to the end, a character without a CP932 form or bytes that are none.
inline std::string AsCp932(const std::string& data, size_t s, TextForm form, size_t chars) {
  std::string text;
  for (size_t p = s; chars > 0; --chars) {
    const auto [unit, len] = UnitAt(data, p, form);
    const std::string code = len == 0 ? std::string() : Cp932Of(unit);
    if (code.empty()) break;
    text += code;
    p += len;
  }
  return text;
}

// The first hit in data at or after `from`, compared as a file with this extension; `binary`
// data have no characters whose second bytes a match must avoid. `form`, when given, receives
// the form of the hit: with a choice of encodings, the first in TextForm order at the first
// position; `length`, the data bytes it covers (at least 1).
inline std::optional<int64_t> ScanData(const std::string& data, const CompiledPattern& pattern,
                                       const MatchOptions& o, const std::string& ext,
                                       bool binary = false, TextForm* form = nullptr,
                                       size_t from = 0, size_t* length = nullptr) {
  const bool choice = o.textForms != kNoFormChoice && !pattern.ByteListMode;
  // With a choice of encodings every file is compared as a plain one.
  const Forms f = FormsFor(pattern, o, choice ? std::string() : ext);
  const bool cp932 = !choice || (o.textForms & FormBit(TextForm::Cp932)) != 0;
  // A text content in 8-bit data matches only where a character begins.
  const bool wholeCharacters = !o.byteListMode && !f.wide && !binary;
  const std::vector<bool> starts = CharacterStarts(data);
  const std::vector<bool> eucStarts = EucStarts(data);
  const std::vector<IsoPlace> isoPlaces = IsoPlaces(data);
  // Enough characters for any comparison: a break before each byte and one byte after.
  const size_t longest = std::max({f.primary.size(), f.hira.size(), f.kata.size(), f.exact.size()});
  const size_t chars = 3 * longest + 2;
  const bool unicode = choice && pattern.HasWide && !f.primary.empty();
  const bool doc = ext == "doc";
  auto inForm = [&](size_t s, TextForm t) {
    const std::string text = AsCp932(data, s, t, chars);
    return !text.empty() && FormsMatchAt(text, 0, f, o);
  };
  // The hit at s in form t, with its length: the fewest data bytes whose CP932 text holds the
  // matched text.
  auto found = [&](size_t s, TextForm t) {
    if (form != nullptr) *form = t;
    if (length != nullptr) {
      size_t n = 0;
      if (t == TextForm::Cp932) {
        n = FormsMatchLength(data, s, f, o);
      } else {
        auto text = [&](size_t end) {
          const std::string cut = data.substr(0, end);
          return t == TextForm::Iso2022Jp ? IsoAsCp932(cut, isoPlaces, s, chars)
                                          : AsCp932(cut, s, t, chars);
        };
        const size_t matched = FormsMatchLength(text(data.size()), 0, f, o);
        if (matched > 0) {
          while (n < data.size() - s && text(s + n).size() < matched) ++n;
        }
      }
      *length = std::max<size_t>(n, 1);
    }
    return static_cast<int64_t>(s);
  };
  for (size_t s = from; s < data.size(); ++s) {
    if (cp932 && (!wholeCharacters || starts[s]) && FormsMatchAt(data, s, f, o)) {
      return found(s, TextForm::Cp932);
    }
    if (!unicode) continue;
    for (TextForm t : {TextForm::Utf8, TextForm::Utf16Le, TextForm::Utf16Be, TextForm::EucJp,
                       TextForm::Iso2022Jp}) {
      if ((o.textForms & FormBit(t)) == 0) continue;
      if (t == TextForm::Iso2022Jp) {
        if (!isoPlaces[s].start) continue;
        const std::string text = IsoAsCp932(data, isoPlaces, s, chars);
        if (text.empty() || !FormsMatchAt(text, 0, f, o)) continue;
        return found(s, t);
      }
      // EUC-JP starts where a character does, in binary data anywhere.
      if (t == TextForm::EucJp && !binary && !eucStarts[s]) continue;
      // UTF-16 starts at even offsets, in .doc files at any.
      if ((t == TextForm::Utf16Le || t == TextForm::Utf16Be) && !doc && s % 2 != 0) continue;
      if (!inForm(s, t)) continue;
      // Where any offset may start UTF-16, the UTF-16LE reading one byte on wins over UTF-16BE.
      if (t == TextForm::Utf16Be && doc && inForm(s + 1, TextForm::Utf16Le)) continue;
      return found(s, t);
    }
  }
  return std::nullopt;
}

// The first hit in a file's content (an RTF file through its whole plain text).
inline std::optional<int64_t> ScanContent(const std::string& content, const std::string& path,
                                          const CompiledPattern& pattern, const MatchOptions& o,
                                          TextForm* form = nullptr) {
  const std::string ext = Extension(path);
  if (content.empty()) return std::nullopt;
  // A file with a NUL byte in its first MiB is binary.
  const bool binary = content.find('\0') < (size_t{1} << 20);
  return ScanData(ext == "rtf" ? RtfToText(content) : content, pattern, o, ext, binary, form);
}

// One hit of the every-hit search.
struct RefHit {
  int64_t offset;
  size_t length;
  TextForm form;
  friend bool operator==(const RefHit&, const RefHit&) = default;
};

// Every hit in a file's content, in order: after each hit the search starts again at its end.
inline std::vector<RefHit> ScanAllContent(const std::string& content, const std::string& path,
                                          const CompiledPattern& pattern, const MatchOptions& o) {
  std::vector<RefHit> hits;
  if (content.empty()) return hits;
  const std::string ext = Extension(path);
  const bool binary = content.find('\0') < (size_t{1} << 20);
  const std::string data = ext == "rtf" ? RtfToText(content) : content;
  for (size_t from = 0;;) {
    TextForm form = TextForm::Cp932;
    size_t length = 0;
    const auto at = ScanData(data, pattern, o, ext, binary, &form, from, &length);
    if (!at) return hits;
    hits.push_back({*at, length, form});
    from = static_cast<size_t>(*at) + length;
  }
}

// The line of a hit, found over the whole data at once: the breaks are cut out of the data in
// order (CR LF, CR, LF; in UTF-8 also U+2028; in UTF-16 the same as units at even offsets), an
// LF unit right after a CR continuing the CR's break.
struct RefLine {
  int64_t number = 1;
  int64_t start = 0;
  int64_t end = 0;
  bool cutBefore = false;
  bool cutAfter = false;
  TextForm form = TextForm::Cp932;
  friend bool operator==(const RefLine&, const RefLine&) = default;
  friend std::ostream& operator<<(std::ostream& out, const RefLine& l) {
    return out << "line " << l.number << " [" << l.start << ", " << l.end << ")"
               << (l.cutBefore ? " cut before" : "") << (l.cutAfter ? " cut after" : "") << " "
               << TextFormName(l.form);
  }
};

inline RefLine LineOf(const std::string& data, int64_t offset, size_t length, TextForm form,
                      int64_t window) {
  struct Token {
    int64_t start;
    int64_t end;
    bool counts;  // a break; false: the LF of a CR LF
  };
  const bool le = form == TextForm::Utf16Le;
  const bool wide = le || form == TextForm::Utf16Be;
  const size_t unit = wide ? 2 : 1;
  auto code = [&](size_t i) -> unsigned {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(data[k]); };
    if (!wide) return b(i);
    return le ? b(i) | (b(i + 1) << 8) : (b(i) << 8) | b(i + 1);
  };
  std::vector<Token> tokens;
  for (size_t i = 0; i + unit <= data.size(); i += unit) {
    const auto at = static_cast<int64_t>(i);
    const unsigned c = code(i);
    if (c == '\r' || c == '\n' || (wide && c == 0x2028)) {
      const bool continuation = c == '\n' && !tokens.empty() && tokens.back().end == at &&
                                tokens.back().counts && code(i - unit) == '\r';
      tokens.push_back({at, at + static_cast<int64_t>(unit), !continuation});
    } else if (form == TextForm::Utf8 && data.compare(i, 3, "\xE2\x80\xA8") == 0) {
      tokens.push_back({at, at + 3, true});
      i += 2;
    }
  }
  RefLine line;
  line.form = form;
  const int64_t hitEnd = offset + static_cast<int64_t>(length);
  line.end = static_cast<int64_t>(data.size());
  for (const Token& t : tokens) {
    // Breaks wholly before the hit count and move the start; the first break from its end ends it.
    if (t.end <= offset) {
      line.number += t.counts ? 1 : 0;
      line.start = t.end;
    }
    if (t.counts && t.start >= hitEnd) {
      line.end = t.start;
      break;
    }
  }
  if (offset - line.start > window) {
    line.start = offset - window;
    line.cutBefore = true;
  }
  if (line.end - hitEnd > window) {
    line.end = hitEnd + window;
    line.cutAfter = true;
  }
  return line;
}

// The lines of every hit ScanAllContent finds: in the hit's form, in a .doc file's UTF-16LE text
// where the hit reports CP932.
inline std::vector<RefLine> ScanAllLines(const std::string& content, const std::string& path,
                                         const CompiledPattern& pattern, const MatchOptions& o,
                                         int64_t window) {
  std::vector<RefLine> lines;
  const std::string ext = Extension(path);
  const std::string data = ext == "rtf" ? RtfToText(content) : content;
  const bool choice = o.textForms != kNoFormChoice && !pattern.ByteListMode;
  const bool wide = !choice && FormsFor(pattern, o, ext).wide;
  for (const RefHit& hit : ScanAllContent(content, path, pattern, o)) {
    const TextForm form = wide && hit.form == TextForm::Cp932 ? TextForm::Utf16Le : hit.form;
    lines.push_back(LineOf(data, hit.offset, hit.length, form, window));
  }
  return lines;
}

}  // namespace corvela::reference
