/*
 * Turns lists of numbers written as text into raw bytes, and CP932 text into UTF-16, UTF-8 or a
 * hexadecimal list. ParseByteListItem reads one number for both ExpandWideValues and ItemsToBytes.
 * Run ExpandWideValues first where values above 255 are to be split, since ItemsToBytes refuses
 * them.
 */
#include "engine/ByteList.h"

#include "engine/Cp932.h"
#include "engine/TextHelpers.h"

namespace corvela {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseByteListItem(std::string_view item) {
  size_t i = 0;
  while (i < item.size() && item[i] == ' ') ++i;
  // Only leading spaces are skipped; one after the number fails as a non-digit.
  std::string_view rest = item.substr(i);
  if (rest.empty()) return std::nullopt;

  // "$41", "x41" and "0x41" all give 65. A sign before the prefix makes the item unreadable.
  size_t prefix = 0;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  if (prefix > 0) {
    std::string_view digits = rest.substr(prefix);
    // Eight digits fill the 32 bits exactly, so the shifts below lose nothing.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = (value << 4) | static_cast<uint32_t>(d);
    }
    // Read as a 32-bit pattern: 80000000 and above are negative.
    return static_cast<int32_t>(value);
  }

  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;  // stops growth on long inputs
  }
  if (negative) value = -value;
  // The loop lets 2147483648 through because the lowest negative number needs it; without a minus
  // sign it is refused here.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

void ExpandWideValues(std::vector<std::string>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (std::string& item : items) {
    // An unreadable item counts as -1 and so passes unchanged, which leaves it for ItemsToBytes to
    // report.
    int32_t v = ParseByteListItem(item).value_or(-1);
    if (v < 256) {
      out.push_back(std::move(item));
      continue;
    }
    // The high byte of the value's range: a three- or four-byte value keeps only its top byte.
    int shift = v < 0x10000 ? 8 : v < 0x1000000 ? 16 : 24;
    // The low byte goes first, in decimal: 0x8140 becomes 64 and 129, and 0x123456 becomes 86 and
    // 18.
    out.push_back(std::to_string(v & 0xFF));
    out.push_back(std::to_string((v >> shift) & 0xFF));
  }
  items = std::move(out);
}

std::optional<std::string> ItemsToBytes(const std::vector<std::string>& items, size_t& badItem) {
  std::string bytes;
  bytes.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // An unreadable item becomes 256, so it is refused together with the values that are too
    // large.
    int32_t v = ParseByteListItem(items[i]).value_or(256);
    if (v >= 256) {
      badItem = i;
      return std::nullopt;
    }
    // Negative values keep their low eight bits: -1 becomes FF.
    bytes += static_cast<char>(v & 0xFF);
  }
  return bytes;
}

std::optional<std::string> ToUtf16ByteList(std::string_view cp932, bool commaIsText) {
  // A comma marks the text as a list already, unless the caller says otherwise. No second byte in
  // CP932 equals a comma, so the search cannot hit half a character.
  if (!commaIsText && cp932.find(',') != std::string_view::npos) return std::string(cp932);
  auto wide = ToWide(cp932);
  if (!wide) return std::nullopt;
  return HexBytes(*wide, "", ",0x");
}

std::optional<std::string> ToUtf16(std::string_view cp932, bool littleEndian) {
  auto units = Cp932ToUtf16(cp932);
  if (!units) return std::nullopt;
  return Utf16Bytes(*units, littleEndian);
}

std::optional<std::string> ToUtf8(std::string_view cp932) {
  auto units = Cp932ToUtf16(cp932);
  if (!units) return std::nullopt;
  return Utf16ToUtf8(*units);
}

std::string ToByteList(std::string_view bytes) {
  return HexBytes(bytes, ",", "0x");
}

}  // namespace corvela
