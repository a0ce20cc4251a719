#include "engine/UnicodeMatch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/Cp932.h"

namespace corvela {
namespace {

std::string Utf8Of(char16_t u) {
  return Utf16ToUtf8(std::u16string_view(&u, 1));
}

bool IsEucByte(unsigned char b) {
  return b >= 0xA1 && b <= 0xFE;
}

// The bytes due after an EUC-JP lead byte.
size_t EucTrailCount(unsigned char b) {
  return b == 0x8F ? 2 : b == 0x8E || IsEucByte(b) ? 1 : 0;
}

// The CP932 code of the JIS X 0208 pair b1 b2 (A1..FE each): its Shift-JIS code, as the code of
// its character (a character CP932 holds twice, as in the NEC row 13, has the code the codec
// writes for it).
uint16_t EucPairCode(unsigned char b1, unsigned char b2) {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> codes(size_t{94} * 94, kNoCp932Code);
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
      for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
        const unsigned s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
        const unsigned s2 = (j1 & 1) != 0 ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
        const char16_t unit =
            Cp932DoubleByteUnit(static_cast<unsigned char>(s1), static_cast<unsigned char>(s2));
        if (unit != 0) codes[(j1 - 0x21) * 94 + (j2 - 0x21)] = Cp932CodeOf(unit);
      }
    }
    return codes;
  }();
  return table[(b1 - 0xA1) * 94 + (b2 - 0xA1)];
}

// Every EUC-JP character with a CP932 form: its first two bytes (one for ASCII) and its code.
struct EucCode {
  unsigned char lead;
  unsigned char next;
  bool single;
  uint16_t code;
};
const std::vector<EucCode>& EucCharacters() {
  static const std::vector<EucCode> all = [] {
    std::vector<EucCode> v;
    for (unsigned b = 0; b < 0x80; ++b) {
      v.push_back({static_cast<unsigned char>(b), 0, true, static_cast<uint16_t>(b)});
    }
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
      v.push_back({0x8E, static_cast<unsigned char>(b), false, static_cast<uint16_t>(b)});
    }
    for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
      for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
        const auto l = static_cast<unsigned char>(b1);
        const auto t = static_cast<unsigned char>(b2);
        if (const uint16_t c = EucPairCode(l, t); c != kNoCp932Code) v.push_back({l, t, false, c});
        // A JIS X 0212 character: 8F, then its pair; the second byte is the same for all rows.
        if (const uint16_t c = JisX0212Cp932Code(l, t); c != kNoCp932Code) {
          v.push_back({0x8F, l, false, c});
        }
      }
    }
    return v;
  }();
  return all;
}

}  // namespace

DecodedUnit DecodeUnitAt(const unsigned char* data, size_t size, size_t p, TextForm form) {
  if (p >= size) return {};
  if (form == TextForm::Utf16Le || form == TextForm::Utf16Be) {
    if (size - p < 2) return {};
    const unsigned lo = form == TextForm::Utf16Le ? data[p] : data[p + 1];
    const unsigned hi = form == TextForm::Utf16Le ? data[p + 1] : data[p];
    return {static_cast<char16_t>(hi << 8 | lo), 2};
  }
  const unsigned char b = data[p];
  if (b < 0x80) return {b, 1};
  // Characters beyond the basic plane have no CP932 form: not decoded.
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

EucChar DecodeEucAt(const unsigned char* data, size_t size, size_t p) {
  if (p >= size) return {};
  const unsigned char b = data[p];
  if (b < 0x80) return {b, 1};
  const size_t due = EucTrailCount(b);
  if (due == 0) return {kNoCp932Code, 1};
  size_t len = 1;
  while (len <= due && p + len < size && IsEucByte(data[p + len])) ++len;
  // The bytes due run past the data: the character is not known yet.
  if (len <= due && p + len >= size) return {};
  if (len != due + 1) return {kNoCp932Code, len};
  if (b == 0x8E) return {data[p + 1] <= 0xDF ? uint16_t{data[p + 1]} : kNoCp932Code, 2};
  if (b == 0x8F) return {JisX0212Cp932Code(data[p + 1], data[p + 2]), 3};
  return {EucPairCode(b, data[p + 1]), 2};
}

size_t EucPendingAt(const unsigned char* data, size_t size, size_t i, size_t known,
                    size_t knownPending) {
  // The last byte below A1 before i begins a character of its own (a lead, or one byte): parse
  // from there, or from `known` when there is none after it.
  size_t j = i;
  while (j > known && IsEucByte(data[j - 1])) --j;
  size_t p = known;
  size_t pending = knownPending;
  if (j > known) {
    p = j - 1;
    pending = 0;
  }
  for (; p < i; ++p) {
    if (pending > 0 && IsEucByte(data[p])) {
      --pending;
    } else {
      pending = EucTrailCount(data[p]);
    }
  }
  if (pending > 0 && i < size && !IsEucByte(data[i])) pending = 0;
  return pending;
}

namespace {

constexpr unsigned char kEsc = 0x1B;

void FeedIso(IsoState& st, unsigned char b) {
  if (st.escapeSeen == 0) {
    if (b == kEsc) {
      st.escapeSeen = 1;
    } else {
      st.odd = !st.odd;
    }
    return;
  }
  if (st.escapeSeen == 1) {
    if (b == '$' || b == '(') {
      st.escapeSeen = 2;
      st.escapeSecond = b;
    } else {
      // A broken sequence: no set known.
      st.escapeSeen = 0;
      st.set = IsoState::Other;
      st.odd = false;
    }
    return;
  }
  if (st.escapeSeen == 2 && st.escapeSecond == '$' && b == '(') {
    st.escapeSeen = 3;  // ESC $ ( F: a set of JIS X 0212 or later, not read
    return;
  }
  IsoState::Set set = IsoState::Other;
  if (st.escapeSeen == 2 && st.escapeSecond == '$' && (b == 'B' || b == '@')) set = IsoState::Kanji;
  if (st.escapeSeen == 2 && st.escapeSecond == '(' && (b == 'B' || b == 'J')) set = IsoState::Ascii;
  if (st.escapeSeen == 2 && st.escapeSecond == '(' && b == 'I') set = IsoState::Kana;
  st.set = set;
  st.escapeSeen = 0;
  st.odd = false;
}

}  // namespace

IsoState IsoStateAt(const unsigned char* data, size_t i, size_t known, IsoState knownState) {
  IsoState st = knownState;
  size_t p = known;
  if (i > known) {
    // The last escape sets the state whatever came before it.
    if (const void* esc = memrchr(data + known, kEsc, i - known)) {
      st = IsoState{};
      st.set = IsoState::Other;
      p = static_cast<size_t>(static_cast<const unsigned char*>(esc) - data);
    }
  }
  while (p < i && (st.escapeSeen != 0 || data[p] == kEsc)) FeedIso(st, data[p++]);
  // The rest holds no escape: only the distance from it changes.
  if (((i - std::min(p, i)) & 1) != 0) st.odd = !st.odd;
  return st;
}

size_t ReadIsoAsCp932(const unsigned char* data, size_t size, size_t s, IsoState state, size_t want,
                      unsigned char* out) {
  size_t written = 0;
  const size_t end = std::min(size, s + 4 * want);
  for (size_t p = s; written < want && p < end;) {
    const unsigned char b = data[p];
    if (b == kEsc || state.escapeSeen != 0) {
      FeedIso(state, b);
      ++p;
      continue;
    }
    uint16_t code = kNoCp932Code;
    size_t len = 1;
    // Line breaks and other controls read as themselves in every set.
    if (b < 0x21 || (state.set == IsoState::Ascii && b < 0x80)) {
      code = b;
    } else if (state.set == IsoState::Kana && b <= 0x5F) {
      code = static_cast<uint16_t>(b + 0x80);
    } else if (state.set == IsoState::Kanji && b <= 0x7E && p + 1 < end && data[p + 1] >= 0x21 &&
               data[p + 1] <= 0x7E) {
      code = EucPairCode(static_cast<unsigned char>(b | 0x80),
                         static_cast<unsigned char>(data[p + 1] | 0x80));
      len = 2;
    }
    if (code == kNoCp932Code) break;
    written += CodeBytes(code, out + written);
    p += len;
  }
  return written;
}

size_t CodeBytes(uint16_t code, unsigned char* out) {
  if (code < 0x100) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  out[0] = static_cast<unsigned char>(code >> 8);
  out[1] = static_cast<unsigned char>(code & 0xFF);
  return 2;
}

size_t ReadAsCp932(const unsigned char* data, size_t size, size_t s, TextForm form, size_t want,
                   unsigned char* out) {
  size_t written = 0;
  if (form == TextForm::EucJp) {
    for (size_t p = s; written < want;) {
      const EucChar c = DecodeEucAt(data, size, p);
      if (c.len == 0 || c.code == kNoCp932Code) break;
      written += CodeBytes(c.code, out + written);
      p += c.len;
    }
    return written;
  }
  for (size_t p = s; written < want;) {
    const DecodedUnit u = DecodeUnitAt(data, size, p, form);
    if (u.len == 0) break;
    const uint16_t code = Cp932CodeOf(u.unit);
    if (code == kNoCp932Code) break;
    written += CodeBytes(code, out + written);
    p += u.len;
  }
  return written;
}

const std::vector<UnitCode>& UnitsWithCp932Form() {
  static const std::vector<UnitCode> units = [] {
    std::vector<UnitCode> v;
    for (size_t u = 0; u < 0x10000; ++u) {
      const uint16_t code = Cp932CodeOf(static_cast<char16_t>(u));
      if (code != kNoCp932Code) v.push_back({static_cast<char16_t>(u), code});
    }
    return v;
  }();
  return units;
}

void AddUnicodeAnchorBytes(TextForm form, const UnitSet& firstUnits, const UnitSet& secondUnits,
                           bool secondAny, ByteSet& first, ByteSet& second, bool& secondUnbounded) {
  if (form == TextForm::Cp932) return;
  // The byte after a one-byte (or, in UTF-16BE, after the anchor) first character: the first
  // byte of the second character (a skipped line break is one of the second units).
  bool nextAdded = false;
  auto addNext = [&](bool utf8) {
    if (nextAdded) return;
    nextAdded = true;
    if (secondAny) {
      secondUnbounded = true;
      return;
    }
    for (const UnitCode& c : UnitsWithCp932Form()) {
      if (!secondUnits[c.unit]) continue;
      second[utf8 ? static_cast<unsigned char>(Utf8Of(c.unit)[0]) : c.unit >> 8] = true;
    }
  };
  for (const UnitCode& c : UnitsWithCp932Form()) {
    if (!firstUnits[c.unit]) continue;
    const char16_t u = c.unit;
    switch (form) {
      case TextForm::Utf8: {
        const std::string b = Utf8Of(u);
        first[static_cast<unsigned char>(b[0])] = true;
        if (b.size() >= 2) {
          second[static_cast<unsigned char>(b[1])] = true;
        } else {
          addNext(true);
        }
        break;
      }
      case TextForm::Utf16Le:
        first[u & 0xFF] = true;
        second[u >> 8] = true;
        break;
      case TextForm::Utf16Be:
        first[u & 0xFF] = true;
        addNext(false);
        break;
      case TextForm::Cp932:
      case TextForm::EucJp:
      case TextForm::Iso2022Jp:
        break;
    }
  }
}

void AddIsoAnchorBytes(const UnitSet& firstCodes, const UnitSet& secondCodes, bool secondAny,
                       ByteSet& first, ByteSet& second, bool& secondUnbounded) {
  // The EUC-JP characters of JIS X 0208 are the pairs, those after 8E the katakana; each as
  // 7-bit bytes. A character without a second byte of its own is followed by the next
  // character's first byte or by an escape.
  bool nextAdded = false;
  for (const EucCode& c : EucCharacters()) {
    if (!firstCodes[c.code] || c.lead == 0x8F) continue;
    if (c.lead == 0x8E || c.single) {
      if (c.single && c.code == kEsc) continue;
      first[c.single ? c.lead : c.next & 0x7F] = true;
      if (std::exchange(nextAdded, true)) continue;
      if (secondAny) {
        secondUnbounded = true;
        continue;
      }
      second[kEsc] = true;
      for (const EucCode& n : EucCharacters()) {
        if (!secondCodes[n.code] || n.lead == 0x8F) continue;
        second[n.single ? n.lead : (n.lead == 0x8E ? n.next : n.lead) & 0x7F] = true;
      }
      continue;
    }
    first[c.lead & 0x7F] = true;
    second[c.next & 0x7F] = true;
  }
}

void AddEucAnchorBytes(const UnitSet& firstCodes, const UnitSet& secondCodes, bool secondAny,
                       ByteSet& first, ByteSet& second, bool& secondUnbounded) {
  bool nextAdded = false;
  for (const EucCode& c : EucCharacters()) {
    if (!firstCodes[c.code]) continue;
    first[c.lead] = true;
    if (!c.single) {
      second[c.next] = true;
      continue;
    }
    // After a one-byte character: the first byte of the second character.
    if (std::exchange(nextAdded, true)) continue;
    if (secondAny) {
      secondUnbounded = true;
      continue;
    }
    for (const EucCode& n : EucCharacters()) {
      if (secondCodes[n.code]) second[n.lead] = true;
    }
  }
}

}  // namespace corvela
