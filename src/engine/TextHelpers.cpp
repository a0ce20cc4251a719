/*
 * Converts text between encodings and splits, edits and formats it, with no state kept between
 * calls. The decoders all end in code page 932: UTF-8 is first turned into UTF-16 units and handed
 * to WideToText, while EUC-JP and ISO-2022-JP are decoded one character at a time straight to
 * CP932 codes. Malformed input does not fail in the decoders; it yields spaces, lenient values or
 * a shorter text.
 */
#include "engine/TextHelpers.h"

#include "engine/Cp932.h"
#include "engine/UnicodeMatch.h"

namespace corvela {

std::string ReplaceAllText(std::string_view source, std::string_view separator,
                           std::string_view replacement) {
  std::string out;
  out.reserve(source.size());
  size_t i = 0;
  while (i < source.size()) {
    // A separator counts only where it starts on a single-byte character; a lead byte is
    // copied together with its trail byte, so a trail byte is never taken for a separator.
    if (!separator.empty() && source.substr(i, separator.size()) == separator &&
        CharLengthAt(source, i) == 1) {
      out.append(replacement);
      i += separator.size();
      continue;
    }
    size_t n = CharLengthAt(source, i);
    out.append(source.substr(i, n));
    i += n;
  }
  // The trim runs on the result, so blanks brought in by the replacement at either end go as well.
  // The casts to unsigned keep bytes from 0x80 up from comparing as negative and being trimmed
  // where char is signed.
  size_t begin = 0;
  while (begin < out.size() && static_cast<unsigned char>(out[begin]) <= 0x20) ++begin;
  size_t end = out.size();
  while (end > begin && static_cast<unsigned char>(out[end - 1]) <= 0x20) --end;
  return out.substr(begin, end - begin);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF is passed as one break, so "a\r\n\nb" gives "a", "" and "b".
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::optional<std::string> ToWide(std::string_view cp932) {
  auto units = Cp932ToUtf16(cp932);
  if (!units) return std::nullopt;
  return Utf16Bytes(*units, true);
}

std::string HexBytes(std::string_view bytes, std::string_view separator, std::string_view prefix) {
  std::string out;
  // Counts one separator more than is written, so appending never outgrows the reserve.
  out.reserve(bytes.size() * (2 + prefix.size() + separator.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += separator;
    out += prefix;
    AppendHex(out, static_cast<unsigned char>(bytes[i]), 2);
  }
  return out;
}

std::string FormatByteSize(uint64_t n) {
  static constexpr struct {
    unsigned shift;
    const char* unit;
  } kUnits[] = {{40, "TB"}, {30, "GB"}, {20, "MB"}, {10, "KB"}};
  // Largest unit first; the unit is chosen before rounding, so 1048575 bytes gives "1024KB". Below
  // 1024 the loop finds none and the plain count is written.
  for (const auto& u : kUnits) {
    if (n >> u.shift == 0) continue;
    // Rounded to a whole number, a half away from zero, computed without floating point so
    // that no count near 2^64 loses its last unit.
    uint64_t q = n >> u.shift;
    uint64_t rest = n & ((uint64_t{1} << u.shift) - 1);
    // For 1536 bytes, q is 1 and rest is 512, exactly half a KB, so the result is "2KB".
    if (rest >= (uint64_t{1} << (u.shift - 1))) ++q;
    return std::to_string(q) + u.unit;
  }
  return std::to_string(n) + "B";
}

// Continuation bytes are masked, not checked. A sequence that decodes to zero, such as C0 80, ends
// the text, because WideToText cuts at the first zero unit.
std::string Utf8ToText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // Bytes that a form needs beyond the end count as zero.
  auto at = [&](size_t i) -> unsigned {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  std::u16string units;
  units.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned b = at(i);
    if (b < 0x80) {
      units.push_back(static_cast<char16_t>(b));
      i += 1;
    } else if ((b & 0xE0) == 0xC0) {
      units.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (at(i + 1) & 0x3F)));
      i += 2;
    } else {
      // E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042.
      units.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) |
                                            (at(i + 2) & 0x3F)));
      i += 3;
    }
  }
  return WideToText(units);
}

std::string WideToText(std::u16string_view units) {
  units = units.substr(0, units.find(u'\0'));
  // The mark is only dropped: FFFE does not cause the units after it to be byte-swapped.
  if (!units.empty() && (units[0] == 0xFEFF || units[0] == 0xFFFE)) units.remove_prefix(1);
  return Utf16ToCp932Lossy(units, ' ');
}

std::string EucJpToText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  for (size_t p = 0; p < bytes.size();) {
    const EucChar c = DecodeEucAt(data, bytes.size(), p);
    // Within the data, length 0 means only that the bytes due run past the end. Every other result
    // has a length of at least 1, so the loop advances.
    if (c.len == 0) break;
    unsigned char code[2];
    // A broken character takes one space for the bytes it covers: A4 41 gives a space, then "A".
    if (c.code == kNoCp932Code) {
      out += ' ';
    } else {
      out.append(reinterpret_cast<const char*>(code), CodeBytes(c.code, code));
    }
    p += c.len;
  }
  return out;
}

// ReadIsoAsCp932 takes its state by value and leaves st as it was, so each path must move st over
// exactly the bytes p passes, or later bytes would be read in the wrong set or out of step with
// their pairs.
std::string Iso2022JpToText(std::string_view bytes, const IsoState& state) {
  bytes = bytes.substr(0, bytes.find('\0'));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  IsoState st = state;
  unsigned char code[4];
  for (size_t p = 0; p < bytes.size();) {
    // One character at a time; a byte that is none becomes a space. A pair cut by the end is
    // left out.
    if (!st.StartsCharacter() || data[p] == 0x1B) {
      // Passed over without output; after ESC $ B has gone through here one byte at a time, the
      // set is Kanji.
      st = IsoStateAt(data, p + 1, p, st);
      ++p;
      continue;
    }
    // Asking for one byte stops the read after one character, yet a pair still writes two: 24 22
    // in the Kanji set gives 82 A0.
    const size_t n = ReadIsoAsCp932(data, bytes.size(), p, st, 1, code);
    if (n == 0) {
      if (st.set == IsoState::Kanji && p + 1 >= bytes.size()) break;
      out += ' ';
      st = IsoStateAt(data, p + 1, p, st);
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(code), n);
    // Must match the length ReadIsoAsCp932 consumed: in the Kanji set, controls and the space
    // below 0x21 are still single bytes.
    const size_t len = st.set == IsoState::Kanji && data[p] >= 0x21 ? 2 : 1;
    st = IsoStateAt(data, p + len, p, st);
    p += len;
  }
  return out;
}

bool IsAllAlnum(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    // Plain ranges do not depend on the locale, and lead bytes of double-byte characters fall
    // outside them.
    bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace corvela
