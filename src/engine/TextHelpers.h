// Small text routines shared across the engine, the history file and the windows. Texts are
// code page 932 byte strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvela {

// Replaces every separator that starts on a single-byte character (never on a byte of a
// double-byte character), then trims bytes up to the space from both ends.
std::string ReplaceAllText(std::string_view source, std::string_view separator,
                           std::string_view replacement);

// Lines of a text broken by CR LF, CR or LF (a last empty line is not a line).
std::vector<std::string> SplitLines(std::string_view text);

// UTF-16LE bytes of a code page 932 text; nullopt when the text has no UTF-16 form.
std::optional<std::string> ToWide(std::string_view cp932);

// Byte count with B, KB, MB, GB or TB, rounded to a whole number: 3072 -> "3KB".
std::string FormatByteSize(uint64_t n);

// UTF-8 bytes (up to the first zero byte; a leading BOM skipped) to code page 932, lenient.
std::string Utf8ToText(std::string_view bytes);
// UTF-16 units (up to the first zero unit; a first FEFF or FFFE skipped) to code page 932; a
// unit without a form becomes a space.
std::string WideToText(std::u16string_view units);
// EUC-JP bytes (up to the first zero byte) to code page 932; a character without a form becomes a
// space, one cut by the end of the bytes is left out.
std::string EucJpToText(std::string_view bytes);
// ISO-2022-JP bytes from a place in `state` to code page 932, escape sequences passed over, the
// same way.
struct IsoState;
std::string Iso2022JpToText(std::string_view bytes, const IsoState& state);

// ASCII letter case folded byte by byte: A-Z become a-z, every other byte stays (also the
// bytes of double-byte characters).
constexpr unsigned char FoldAscii(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return out;
}

// The last `digits` upper-case hexadecimal digits of `value`, most significant first, appended.
inline void AppendHex(std::string& out, uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int d = digits - 1; d >= 0; --d) out += kDigits[(value >> (4 * d)) & 0xF];
}
// Each byte as two upper-case hexadecimal digits after `prefix`, `separator` between bytes:
// HexBytes("\x82\xFF", " ", "0x") is "0x82 0xFF".
std::string HexBytes(std::string_view bytes, std::string_view separator,
                     std::string_view prefix = {});

// Every byte an ASCII digit or letter (false for an empty text).
bool IsAllAlnum(std::string_view text);

}  // namespace corvela
