#include "engine/WidthMap.h"

#include <array>
#include <cstdint>
#include <vector>

#include "engine/Cp932.h"

namespace corvela {
namespace {

constexpr char16_t kHalfVoiced = 0xFF9E;      // ﾞ
constexpr char16_t kHalfSemiVoiced = 0xFF9F;  // ﾟ

// Full-width forms of the half-width katakana block U+FF61..U+FF9F, in order.
constexpr char16_t kHalfKanaToFull[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7,  // ｡｢｣､･ｦｧｨｩｪ
    0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8,  // ｫｬｭｮｯｰｱｲｳｴ
    0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB,  // ｵｶｷｸｹｺｻｼｽｾ
    0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD,  // ｿﾀﾁﾂﾃﾄﾅﾆﾇﾈ
    0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1,  // ﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒ
    0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF,  // ﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜ
    0x30F3, 0x309B, 0x309C,                                                          // ﾝﾞﾟ
};
static_assert(std::size(kHalfKanaToFull) == 0xFF9F - 0xFF61 + 1);

// Half-width form of one full-width character: a base and, for a voiced or semi-voiced kana,
// the separate mark that follows it.
struct HalfForm {
  char16_t base = 0;
  char16_t mark = 0;
};

// Half-width forms of U+3000..U+30FF, built from the table above so the two directions agree.
struct KanaTables {
  std::array<HalfForm, 0x100> half{};
  KanaTables() {
    for (size_t i = 0; i < std::size(kHalfKanaToFull); ++i) {
      char16_t full = kHalfKanaToFull[i];
      half[full - 0x3000] = {static_cast<char16_t>(0xFF61 + i), 0};
    }
    // Voiced and semi-voiced katakana are the unvoiced code point + 1 and + 2.
    for (char16_t k = 0x30AB; k <= 0x30C8; ++k) {
      if (IsVoiceable(k)) half[k + 1 - 0x3000] = {half[k - 0x3000].base, kHalfVoiced};
    }
    for (char16_t k = 0x30CF; k <= 0x30DB; k += 3) {
      half[k + 1 - 0x3000] = {half[k - 0x3000].base, kHalfVoiced};
      half[k + 2 - 0x3000] = {half[k - 0x3000].base, kHalfSemiVoiced};
    }
    half[0x30F4 - 0x3000] = {0xFF73, kHalfVoiced};  // ヴ = ｳﾞ
    half[0x3000 - 0x3000] = {0x0020, 0};            // ideographic space
    half[0x3099 - 0x3000] = {kHalfVoiced, 0};       // combining marks
    half[0x309A - 0x3000] = {kHalfSemiVoiced, 0};
  }
  // カ キ ク ケ コ サ シ ス セ ソ タ チ ツ テ ト: the katakana with a voiced form at + 1.
  static bool IsVoiceable(char16_t k) {
    if (k >= 0x30AB && k <= 0x30C1) return (k - 0x30AB) % 2 == 0;
    return k == 0x30C4 || k == 0x30C6 || k == 0x30C8;
  }
};

const KanaTables& Kana() {
  static const KanaTables tables;
  return tables;
}

// Width pairs outside the ASCII and kana blocks. The yen sign and the overline are the two
// characters where the Japanese single-byte set differs from ASCII: CP932 writes both as
// the ASCII bytes 5C and 7E, so their full-width forms ￥ and ￣ map to those bytes.
struct WidthPair {
  char16_t full;
  char16_t half;
};
constexpr WidthPair kSignPairs[] = {
    {0xFFE0, 0x00A2},  // ￠ ¢
    {0xFFE1, 0x00A3},  // ￡ £
    {0xFFE2, 0x00AC},  // ￢ ¬
    {0xFFE3, 0x203E},  // ￣ ‾ (CP932 7E)
    {0xFFE4, 0x00A6},  // ￤ ¦
    {0xFFE5, 0x00A5},  // ￥ ¥ (CP932 5C)
    {0xFFE6, 0x20A9},  // ￦ ₩
};

char16_t HiraganaToKatakana(char16_t c) {
  if (c >= 0x3041 && c <= 0x3096) return static_cast<char16_t>(c + 0x60);
  if (c == 0x309D || c == 0x309E) return static_cast<char16_t>(c + 0x60);  // ゝゞ -> ヽヾ
  return c;
}

char16_t KatakanaToHiragana(char16_t c) {
  if (c >= 0x30A1 && c <= 0x30F6) return static_cast<char16_t>(c - 0x60);
  if (c == 0x30FD || c == 0x30FE) return static_cast<char16_t>(c - 0x60);
  return c;
}

void AppendHalf(char16_t c, std::u16string& out) {
  if (c >= 0xFF01 && c <= 0xFF5E) {
    out += static_cast<char16_t>(c - 0xFEE0);
    return;
  }
  if (c >= 0x3000 && c <= 0x30FF) {
    const HalfForm& h = Kana().half[c - 0x3000];
    if (h.base != 0) {
      out += h.base;
      if (h.mark != 0) out += h.mark;
      return;
    }
  }
  for (const WidthPair& p : kSignPairs) {
    if (p.full == c) {
      out += p.half;
      return;
    }
  }
  // CP932 writes the wave dash and the minus sign as the full-width tilde and hyphen-minus.
  if (c == 0x301C) c = u'~';
  if (c == 0x2212) c = u'-';
  out += c;
}

// Full form of the character at text[i]; a half-width kana joins a following voiced mark.
size_t AppendFull(std::u16string_view text, size_t i, std::u16string& out) {
  char16_t c = text[i];
  if (c == 0x20) {
    out += char16_t{0x3000};
    return 1;
  }
  if (c >= 0x21 && c <= 0x7E) {
    out += static_cast<char16_t>(c + 0xFEE0);
    return 1;
  }
  if (c >= 0xFF61 && c <= 0xFF9F) {
    char16_t full = kHalfKanaToFull[c - 0xFF61];
    // ﾊ ﾋ ﾌ ﾍ ﾎ take both marks; ｳ takes the voiced mark as ヴ.
    const bool haRow = full >= 0x30CF && full <= 0x30DB && (full - 0x30CF) % 3 == 0;
    const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
    char16_t joined = 0;
    if (next == kHalfVoiced && (KanaTables::IsVoiceable(full) || haRow)) joined = full + 1;
    if (next == kHalfVoiced && full == 0x30A6) joined = 0x30F4;
    if (next == kHalfSemiVoiced && haRow) joined = full + 2;
    if (joined != 0) {
      out += joined;
      return 2;
    }
    out += full;
    return 1;
  }
  if (c == 0x00AF) c = 0x203E;  // the macron and the overline share ￣
  for (const WidthPair& p : kSignPairs) {
    if (p.half == c) {
      out += p.full;
      return 1;
    }
  }
  out += c;
  return 1;
}

// Maps the character cluster at text[i] (one unit, or a half-width kana with its voiced
// mark) and returns the number of units it took.
size_t MapCluster(std::u16string_view text, size_t i, WidthMode mode, std::u16string& out) {
  switch (mode) {
    case WidthMode::HalfKatakana:
      AppendHalf(HiraganaToKatakana(text[i]), out);
      return 1;
    case WidthMode::FullKatakana: {
      size_t start = out.size();
      size_t used = AppendFull(text, i, out);
      for (size_t k = start; k < out.size(); ++k) out[k] = HiraganaToKatakana(out[k]);
      return used;
    }
    case WidthMode::Hiragana:
      out += KatakanaToHiragana(text[i]);
      return 1;
    case WidthMode::Katakana:
      out += HiraganaToKatakana(text[i]);
      return 1;
  }
  out += text[i];
  return 1;
}

// Maps source units [begin, end) again cluster by cluster, writing each cluster's CP932 form,
// or its own bytes when the mapped form has none.
template <typename MapFn>
void AppendClusterByCluster(std::u16string_view source, size_t begin, size_t end,
                            std::string_view cp932, const std::vector<size_t>& starts, MapFn map,
                            std::string& out) {
  std::u16string one;
  for (size_t i = begin; i < end;) {
    one.clear();
    size_t used = map(source, i, one);
    if (auto part = Utf16ToCp932(one)) {
      out += *part;
    } else {
      out.append(cp932.substr(starts[i], starts[i + used] - starts[i]));
    }
    i += used;
  }
}

// Runs a cluster mapper over a CP932 text. Characters the mapping leaves alone keep their own
// bytes (CP932 has duplicate codes that a round trip through UTF-16 would change); a mapped
// character without a CP932 form stays as it was.
template <typename MapFn>
std::string MapCp932(std::string_view cp932, MapFn map) {
  auto units = Cp932ToUtf16(cp932);
  if (!units) return std::string(cp932);
  // Every CP932 character is one UTF-16 unit; note where each starts.
  std::vector<size_t> starts;
  starts.reserve(units->size() + 1);
  for (size_t b = 0; b < cp932.size(); b += CharLengthAt(cp932, b)) starts.push_back(b);
  if (starts.size() != units->size()) return std::string(cp932);
  starts.push_back(cp932.size());

  // Runs of clusters, each either left as it is or mapped into `mapped`.
  struct Run {
    bool changed;
    size_t unitBegin, unitEnd;      // source units
    size_t mappedBegin, mappedEnd;  // in `mapped` (changed runs only)
  };
  std::vector<Run> runs;
  std::u16string mapped;
  mapped.reserve(units->size() * 2);
  std::u16string one;
  const std::u16string_view source(*units);
  for (size_t i = 0; i < source.size();) {
    one.clear();
    size_t used = map(source, i, one);
    bool changed = one != source.substr(i, used);
    if (runs.empty() || runs.back().changed != changed) {
      runs.push_back({changed, i, i, mapped.size(), mapped.size()});
    }
    if (changed) mapped += one;
    i += used;
    runs.back().unitEnd = i;
    runs.back().mappedEnd = mapped.size();
  }

  // Encode every mapped unit in one call and note where each unit's bytes start; when some
  // unit has no CP932 form (ゔ, ゕ, ¦ ...), fall back to cluster by cluster.
  std::string encoded;
  std::vector<size_t> unitStart;
  bool whole = false;
  if (auto all = Utf16ToCp932(mapped)) {
    encoded = std::move(*all);
    unitStart.reserve(mapped.size() + 1);
    for (size_t b = 0; b < encoded.size(); b += CharLengthAt(encoded, b)) unitStart.push_back(b);
    whole = unitStart.size() == mapped.size();
    unitStart.push_back(encoded.size());
  }

  std::string out;
  out.reserve(cp932.size() * 2);
  for (const Run& r : runs) {
    if (!r.changed) {
      out.append(cp932.substr(starts[r.unitBegin], starts[r.unitEnd] - starts[r.unitBegin]));
    } else if (whole) {
      out.append(std::string_view(encoded).substr(
          unitStart[r.mappedBegin], unitStart[r.mappedEnd] - unitStart[r.mappedBegin]));
    } else {
      AppendClusterByCluster(source, r.unitBegin, r.unitEnd, cp932, starts, map, out);
    }
  }
  return out;
}

}  // namespace

std::u16string MapWidth(std::u16string_view text, WidthMode mode) {
  std::u16string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();) i += MapCluster(text, i, mode, out);
  return out;
}

std::string MapWidth(std::string_view cp932, WidthMode mode) {
  return MapCp932(cp932, [mode](std::u16string_view text, size_t i, std::u16string& out) {
    return MapCluster(text, i, mode, out);
  });
}

char16_t LowerCaseUnit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);  // Ａ..Ｚ
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);  // Ё and kin
  if (c >= 0x2160 && c <= 0x216F) return static_cast<char16_t>(c + 0x10);  // Roman numerals
  return c;
}

std::u16string LowerCaseText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerCaseUnit(c);
  return out;
}

std::string LowerCaseText(std::string_view cp932) {
  return MapCp932(cp932, [](std::u16string_view text, size_t i, std::u16string& out) {
    out += LowerCaseUnit(text[i]);
    return size_t{1};
  });
}

}  // namespace corvela
