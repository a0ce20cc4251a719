#include "engine/UnicodeMatch.h"

#include <vector>

#include "engine/Cp932.h"
#include "engine/WidthMap.h"

namespace corvela {
namespace {

constexpr char16_t kVoicedMark = 0xFF9E;
constexpr char16_t kSemiVoicedMark = 0xFF9F;

constexpr bool IsHalfWidthKanaUnit(char16_t u) {
  return u >= 0xFF66 && u <= 0xFF9D;
}

// Unicode code points that other tools write for a CP932 character whose codec form differs
// (the JIS mappings of the wave dash, double bar, minus, cent, pound, not sign and dash), with
// the CP932 code whose codec form they stand for.
struct Twin {
  char16_t unit;
  unsigned char lead, trail;
};
constexpr Twin kTwins[] = {{0x301C, 0x81, 0x60}, {0x2016, 0x81, 0x61}, {0x2212, 0x81, 0x7C},
                           {0x00A2, 0x81, 0x91}, {0x00A3, 0x81, 0x92}, {0x00AC, 0x81, 0xCA},
                           {0x2014, 0x81, 0x5C}};

struct KeyTables {
  std::vector<char16_t> twin;     // per unit: the codec's unit of its CP932 character
  std::vector<char16_t> folded;   // per unit: full-width katakana form, widths folded
  char16_t joined[0x38][2] = {};  // half-width kana FF66.. with a mark: the joined character

  KeyTables() : twin(0x10000), folded(0x10000) {
    for (size_t u = 0; u < 0x10000; ++u) twin[u] = static_cast<char16_t>(u);
    for (const Twin& t : kTwins) {
      if (char16_t c = Cp932DoubleByteUnit(t.lead, t.trail); c != 0 && c != t.unit)
        twin[t.unit] = c;
    }
    for (size_t u = 0; u < 0x10000; ++u) {
      folded[u] = static_cast<char16_t>(u);
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      const char16_t one[1] = {static_cast<char16_t>(u)};
      const std::u16string full = MapWidth(std::u16string_view(one, 1), WidthMode::FullKatakana);
      const std::u16string kata = MapWidth(full, WidthMode::Katakana);
      if (kata.size() == 1) folded[u] = kata[0];
    }
    for (char16_t h = 0xFF66; h <= 0xFF9D; ++h) {
      for (int m = 0; m < 2; ++m) {
        const char16_t pair[2] = {h, static_cast<char16_t>(kVoicedMark + m)};
        const std::u16string full = MapWidth(std::u16string_view(pair, 2), WidthMode::FullKatakana);
        if (full.size() == 1) joined[h - 0xFF66][m] = full[0];
      }
    }
  }
};

const KeyTables& Tables() {
  static const KeyTables tables;
  return tables;
}

// One UTF-16 unit decoded at data[p]; len 0 when none starts there (or it lies past `size`).
struct Unit {
  char16_t unit = 0;
  size_t len = 0;
};

Unit DecodeAt(const unsigned char* data, size_t size, size_t p, TextForm form) {
  if (p >= size) return {};
  if (form == TextForm::Utf16Le || form == TextForm::Utf16Be) {
    if (size - p < 2) return {};
    const unsigned lo = form == TextForm::Utf16Le ? data[p] : data[p + 1];
    const unsigned hi = form == TextForm::Utf16Le ? data[p + 1] : data[p];
    return {static_cast<char16_t>(hi << 8 | lo), 2};
  }
  const unsigned char b = data[p];
  if (b < 0x80) return {b, 1};
  // Characters beyond the basic plane never equal a key of a CP932 content: not decoded.
  const size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : 0;
  if (n == 0 || size - p < n) return {};
  unsigned cp = b & (n == 2 ? 0x1F : 0x0F);
  for (size_t i = 1; i < n; ++i) {
    if ((data[p + i] & 0xC0) != 0x80) return {};
    cp = cp << 6 | (data[p + i] & 0x3F);
  }
  if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return {};
  return {static_cast<char16_t>(cp), n};
}

// One character at data[p]: its key and length, and whether it is a half-width kana that no
// mark was joined to.
struct Character {
  char16_t key = 0;
  size_t len = 0;
  bool lonelyHalfKana = false;
};

Character CharacterAt(const unsigned char* data, size_t size, size_t p, TextForm form,
                      const UnicodeRules& rules) {
  const Unit u = DecodeAt(data, size, p, form);
  if (u.len == 0) return {};
  if (rules.foldWidthKana && IsHalfWidthKanaUnit(u.unit)) {
    const Unit m = DecodeAt(data, size, p + u.len, form);
    if (m.len != 0 && (m.unit == kVoicedMark || m.unit == kSemiVoicedMark)) {
      const char16_t joined = Tables().joined[u.unit - 0xFF66][m.unit - kVoicedMark];
      if (joined != 0) return {CharacterKey(joined, rules), u.len + m.len, false};
    }
    return {CharacterKey(u.unit, rules), u.len, true};
  }
  return {CharacterKey(u.unit, rules), u.len, false};
}

// Bytes of a line break at data[p] in this form (CR LF, a lone CR or a lone LF), or 0.
size_t LineBreakAt(const unsigned char* data, size_t size, size_t p, TextForm form) {
  const Unit first = DecodeAt(data, size, p, form);
  if (first.len == 0 || (first.unit != u'\r' && first.unit != u'\n')) return 0;
  if (first.unit == u'\n') return first.len;
  const Unit lf = DecodeAt(data, size, p + first.len, form);
  return lf.len != 0 && lf.unit == u'\n' ? first.len + lf.len : first.len;
}

// The units that can begin a character with this key: those whose key it is and, with widths
// folded, the half-width kana that joins a mark into it.
std::vector<char16_t> UnitsStarting(char16_t key, const UnicodeRules& rules) {
  std::vector<char16_t> units;
  for (size_t u = 0; u < 0x10000; ++u) {
    const auto c = static_cast<char16_t>(u);
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    bool starts = CharacterKey(c, rules) == key;
    if (!starts && rules.foldWidthKana && IsHalfWidthKanaUnit(c)) {
      for (char16_t joined : Tables().joined[c - 0xFF66]) {
        starts = starts || (joined != 0 && CharacterKey(joined, rules) == key);
      }
    }
    if (starts) units.push_back(c);
  }
  return units;
}

std::string Utf8Of(char16_t u) {
  return Utf16ToUtf8(std::u16string_view(&u, 1));
}

}  // namespace

UnicodeRules UnicodeRulesFor(const MatchOptions& options) {
  UnicodeRules r;
  r.foldWidthKana = options.UseVariants();
  r.caseSensitive = options.caseSensitive;
  r.foldAsciiCase = !options.Exact();
  r.skipLineBreaks = options.SkipLineBreaks && !options.ByteListMode;
  return r;
}

char16_t CharacterKey(char16_t unit, const UnicodeRules& rules) {
  const KeyTables& t = Tables();
  char16_t k = t.twin[unit];
  if (rules.foldWidthKana) {
    k = t.folded[k];
    return rules.caseSensitive ? k : LowerCaseUnit(k);
  }
  if (rules.foldAsciiCase && k >= u'A' && k <= u'Z') k = static_cast<char16_t>(k + 0x20);
  return k;
}

std::u16string ContentKeys(std::u16string_view content, const UnicodeRules& rules) {
  std::string bytes;
  bytes.reserve(content.size() * 2);
  for (char16_t u : content) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::u16string keys;
  for (size_t p = 0; p < bytes.size();) {
    const Character c = CharacterAt(data, bytes.size(), p, TextForm::Utf16Le, rules);
    keys += c.key;
    p += c.len;
  }
  return keys;
}

size_t CompareUnicodeAt(const unsigned char* data, size_t size, size_t s, TextForm form,
                        std::u16string_view keys, const UnicodeRules& rules) {
  size_t p = s;
  bool lonelyHalfKana = false;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (rules.skipLineBreaks && k > 0) p += LineBreakAt(data, size, p, form);
    const Character c = CharacterAt(data, size, p, form, rules);
    if (c.len == 0 || c.key != keys[k]) return 0;
    p += c.len;
    lonelyHalfKana = c.lonelyHalfKana;
  }
  if (lonelyHalfKana) {
    const Unit next = DecodeAt(data, size, p, form);
    if (next.len != 0 && (next.unit == kVoicedMark || next.unit == kSemiVoicedMark)) return 0;
  }
  return p - s;
}

size_t UnicodeMaxSpan(size_t keyCount, bool skipLineBreaks) {
  if (keyCount == 0) return 1;
  // A joined kana is two 3-byte characters in UTF-8; a CR LF is 4 bytes in UTF-16; the look for
  // a mark after the last character reads one more character.
  return 6 * keyCount + (skipLineBreaks ? 4 * (keyCount - 1) : 0) + 3;
}

void AddUnicodeAnchorBytes(TextForm form, std::u16string_view keys, const UnicodeRules& rules,
                           ByteSet& first, ByteSet& second, bool& secondAny) {
  if (keys.empty() || form == TextForm::Cp932) return;
  const std::vector<char16_t> starts = UnitsStarting(keys[0], rules);
  std::vector<char16_t> nextStarts;
  if (keys.size() >= 2) nextStarts = UnitsStarting(keys[1], rules);
  // The byte after a one-byte (or, in UTF-16BE, after the anchor) first character: a byte of
  // the second character, or of a line break before it.
  auto addNext = [&](bool utf8) {
    if (keys.size() < 2) {
      secondAny = true;
      return;
    }
    for (char16_t u : nextStarts)
      second[utf8 ? static_cast<unsigned char>(Utf8Of(u)[0]) : u >> 8] = true;
    if (rules.skipLineBreaks) {
      second[utf8 ? 0x0D : 0x00] = true;
      if (utf8) second[0x0A] = true;
    }
  };
  bool nextAdded = false;
  for (char16_t u : starts) {
    switch (form) {
      case TextForm::Utf8: {
        const std::string b = Utf8Of(u);
        first[static_cast<unsigned char>(b[0])] = true;
        if (b.size() >= 2) {
          second[static_cast<unsigned char>(b[1])] = true;
        } else if (!nextAdded) {
          addNext(true);
          nextAdded = true;
        }
        break;
      }
      case TextForm::Utf16Le:
        first[u & 0xFF] = true;
        second[u >> 8] = true;
        break;
      case TextForm::Utf16Be:
        first[u & 0xFF] = true;
        if (rules.foldWidthKana && IsHalfWidthKanaUnit(u)) second[kVoicedMark >> 8] = true;
        if (!nextAdded) {
          addNext(false);
          nextAdded = true;
        }
        break;
      case TextForm::Cp932:
        break;
    }
  }
}

}  // namespace corvela
