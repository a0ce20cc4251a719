// Code page 932 (Shift-JIS) <-> UTF-16/UTF-8, through glibc iconv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvela {

// First byte of a double-byte character.
constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Byte length of the character that starts at text[i]: 2 for a lead byte followed by another
// byte, else 1.
inline size_t CharLengthAt(std::string_view text, size_t i) {
  return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// The character of the double-byte code lead, trail (one UTF-16 unit), or 0 when the code has
// none. Built once from the codec.
char16_t Cp932DoubleByteUnit(unsigned char lead, unsigned char trail);

// The code the CP932 codec writes for one UTF-16 unit: a single byte as its value (00..FF), a
// double-byte character as lead << 8 | trail, kNoCp932Code when the unit has none. Several units
// may share a code (U+301C and U+FF5E are both 81 60). Built once from the codec.
inline constexpr uint16_t kNoCp932Code = 0xFFFF;
uint16_t Cp932CodeOf(char16_t unit);

// The CP932 code (as Cp932CodeOf gives it) of the JIS X 0212 character whose EUC-JP bytes are
// 8F b2 b3 (b2, b3 in A1..FE), read as the EUC-JP-MS codec reads them; kNoCp932Code when it has
// none. Built once from the codec.
uint16_t JisX0212Cp932Code(unsigned char b2, unsigned char b3);

// Strict conversions: nullopt when any character has no form in the target. The single bytes
// 80, A0, FD, FE and FF decode as Windows decodes them: U+0080 and U+F8F0..U+F8F3.
std::optional<std::u16string> Cp932ToUtf16(std::string_view cp932);
std::optional<std::string> Utf16ToCp932(std::u16string_view utf16);
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

// Lenient conversions for display: a character without a form becomes `substitute`.
std::string Utf16ToCp932Lossy(std::u16string_view utf16, char substitute = ' ');
std::string Cp932ToUtf8Lossy(std::string_view cp932, char substitute = '?');

// The bytes of UTF-16 units, little- or big-endian.
std::string Utf16Bytes(std::u16string_view units, bool littleEndian);

// UTF-8 <-> UTF-16 without iconv state; invalid UTF-8 gives nullopt.
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace corvela
