#include "engine/UnicodeMatch.h"

#include <string>

#include "engine/Cp932.h"

namespace corvela {
namespace {

std::string Utf8Of(char16_t u) {
  return Utf16ToUtf8(std::u16string_view(&u, 1));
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
        break;
    }
  }
}

}  // namespace corvela
