/*
 * Turns page bytes into the text of the columns and maps between byte indexes and character
 * positions in those texts. The span and index functions work by arithmetic alone, so they hold
 * only while the column builders keep fixed row widths. Their positions count two characters per
 * line break, although the builders here join rows with a single one. Text mode has characters of
 * varying width, so DecodeForDisplay records a position for every byte and ByteAtPosition searches
 * that table.
 */
#include "binaryview/PageLayout.h"

#include <algorithm>

#include "engine/Cp932.h"
#include "engine/TextHelpers.h"

namespace corvela {

namespace {

void ReserveRows(std::string& out, int rows, size_t rowLength) {
  out.reserve(static_cast<size_t>(rows) * (rowLength + 1));
}

}  // namespace

std::string AddressColumnText(int64_t page, int rows) {
  std::string out;
  ReserveRows(out, rows, 1 + kAddressDigits);
  for (int r = 0; r < rows; ++r) {
    if (r > 0) out += '\n';
    // Extra rows run on into the next page: row 16 of page 0 shows address 0x100.
    const uint64_t address = static_cast<uint64_t>(page) * kPageSize + uint64_t(r) * kBytesPerRow;
    out += ' ';
    AppendHex(out, address, kAddressDigits);
  }
  return out;
}

std::string HexColumnText(const unsigned char* bytes, int rows) {
  std::string out;
  // The row width less its CR LF is 47 characters: 16 pairs and 15 spaces.
  ReserveRows(out, rows, kHexRowChars - 2);
  for (int r = 0; r < rows; ++r) {
    if (r > 0) out += '\n';
    for (int c = 0; c < kBytesPerRow; ++c) {
      const unsigned char b = bytes[r * kBytesPerRow + c];
      if (c > 0) out += ' ';
      AppendHex(out, b, 2);
    }
  }
  return out;
}

std::string CharColumnText(const unsigned char* bytes, int rows) {
  std::string out;
  ReserveRows(out, rows, kCharRowChars - 2);
  for (int r = 0; r < rows; ++r) {
    if (r > 0) out += '\n';
    for (int c = 0; c < kBytesPerRow; ++c) {
      const unsigned char b = bytes[r * kBytesPerRow + c];
      // One character per byte, whatever the encoding, is what lets CharIndexAt and CharHitSpan
      // count bytes by position.
      out += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
  }
  return out;
}

std::string_view TextModeBytes(const unsigned char* bytes, size_t limit) {
  // The view borrows `bytes` and must not outlive them; a zero in the first byte gives an empty
  // view.
  const size_t n = static_cast<size_t>(std::find(bytes, bytes + limit, 0) - bytes);
  return {reinterpret_cast<const char*>(bytes), n};
}

TextSpan HexHitSpan(int index, int length) {
  const int col = index % kBytesPerRow;
  const int row = index / kBytesPerRow;
  // Each byte takes three characters, less the space after the last, and a row's end takes one
  // more than a space does. Index 14 with length 4 starts at 42 and spans 3 * 4 - 1 + 1 = 12
  // characters.
  const int breaks = (col + length) / kBytesPerRow;
  return {int64_t(row) * kHexRowChars + int64_t(col) * 3, 3 * int64_t(length) - 1 + breaks};
}

TextSpan CharHitSpan(int index, int length) {
  const int col = index % kBytesPerRow;
  const int row = index / kBytesPerRow;
  // Bytes have no spaces between them here, so a crossed row end adds both break characters: index
  // 14 with length 4 spans 4 + 2 = 6.
  const int breaks = (col + length) / kBytesPerRow;
  return {int64_t(row) * kCharRowChars + col, int64_t(length) + 2 * int64_t(breaks)};
}

int HexIndexAt(int64_t position) {
  // Caret 52 is 3 characters into row 1, so it stands for byte 1 + 16 = 17. The space after a pair
  // counts to that pair's byte.
  return static_cast<int>((position % kHexRowChars) / 3 + (position / kHexRowChars) * kBytesPerRow);
}

int CharIndexAt(int64_t position) {
  return static_cast<int>(position % kCharRowChars + (position / kCharRowChars) * kBytesPerRow);
}

ByteSpan HexSelectionBytes(int64_t start, int64_t length) {
  const int64_t inRow = start % kHexRowChars;
  const int64_t rows = (inRow + length) / kHexRowChars;
  // Undoes HexHitSpan: start 42 with length 12 crosses one row end and gives index 14 and 4 + 1 +
  // 0 - 1 = 4 bytes.
  return {(start / kHexRowChars) * kBytesPerRow + inRow / 3, length / 3 + rows + length % 3 - 1};
}

ByteSpan CharSelectionBytes(int64_t start, int64_t length) {
  const int64_t inRow = start % kCharRowChars;
  return {(start / kCharRowChars) * kBytesPerRow + inRow,
          length - 2 * ((inRow + length) / kCharRowChars)};
}

DisplayText DecodeForDisplay(std::string_view bytes) {
  DisplayText out;
  out.positionOfByte.assign(bytes.size() + 1, 0);
  // The double-byte characters are converted in one call; they come back one unit each.
  std::string pairs;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = CharLengthAt(bytes, i);
    if (n == 2) pairs.append(bytes.substr(i, 2));
    i += n;
  }
  std::optional<std::u16string> wide = Cp932ToUtf16(pairs);
  // Pairs are looked up by their number below, which needs exactly one unit for each. If that
  // fails, each pair is converted alone, so one bad pair shows as U+FFFD without spoiling the
  // rest.
  if (wide && wide->size() * 2 != pairs.size()) wide.reset();
  size_t pair = 0;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    const size_t n = CharLengthAt(bytes, i);
    const size_t used = (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : n;
    char16_t c = u'\uFFFD';
    if (b == '\r' || b == '\n') {
      c = u'\n';
    } else if (n == 2) {
      if (wide) {
        c = (*wide)[pair];
      } else if (auto one = Cp932ToUtf16(bytes.substr(i, 2)); one && one->size() == 1) {
        c = (*one)[0];
      }
      ++pair;
    } else if (b < 0x80) {
      c = static_cast<char16_t>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      c = static_cast<char16_t>(0xFF61 + (b - 0xA1));  // half-width katakana
    }
    // Every byte of a character gets the same position, so the table never decreases, as the
    // binary search in ByteAtPosition requires. For a, CR, LF, b it holds 0, 1, 1, 2 and the end,
    // 3.
    for (size_t k = 0; k < used; ++k) out.positionOfByte[i + k] = int64_t(out.text.size());
    out.text += c;
    i += used;
  }
  out.positionOfByte[bytes.size()] = int64_t(out.text.size());
  return out;
}

int64_t ByteAtPosition(const DisplayText& text, int64_t position) {
  const auto& p = text.positionOfByte;
  // The first entry not below `position` is the first byte of its character, so position 1 in that
  // example gives the CR, not the LF.
  const int64_t byte = std::lower_bound(p.begin(), p.end(), position) - p.begin();
  return std::min<int64_t>(byte, int64_t(p.size()) - 1);
}

std::optional<PageTarget> ParsePageTarget(std::string_view typed, uint64_t fileSize) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
  // A bare "0x" is too short to count as an address and is then refused at its "x".
  const bool address = typed.size() > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X');
  if (address) typed.remove_prefix(2);
  if (typed.empty()) return std::nullopt;
  const int base = address ? 16 : 10;
  // The last page's number and its last address both fit well below the limit checked here,
  // so a longer number is refused before it can overflow.
  constexpr uint64_t kLimit = uint64_t(1) << 62;
  uint64_t value = 0;
  for (char c : typed) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (address && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (address && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * uint64_t(base) + uint64_t(digit);
    if (value >= kLimit) return std::nullopt;
  }
  const uint64_t lastPage = uint64_t(LastPageOf(fileSize));
  PageTarget target;
  target.page = static_cast<int64_t>(address ? value / kPageSize : value);
  if (address) target.index = static_cast<int>(value % kPageSize);
  // Only the page is checked, so an address past the end but on the last page is accepted: in a
  // file of 300 bytes, 0x1FF gives page 1, byte 255.
  if (uint64_t(target.page) > lastPage) return std::nullopt;
  return target;
}

}  // namespace corvela
