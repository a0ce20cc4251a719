// Layout of a binary page: the text of the address, hex and character columns, and the
// arithmetic between byte indexes and character positions in those texts.
//
// Positions count as in a text whose rows end in a two-character line break (CR LF): a hex row
// is 49 characters, a character row 18. Widgets that end rows in one character convert with
// ToWidgetPosition / FromWidgetPosition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvela {

inline constexpr int64_t kPageSize = 256;
inline constexpr int kBytesPerRow = 16;
inline constexpr int kRowsPerPage = 16;
inline constexpr int kExtraRows = 2;  // the first rows of the next page, shown on request
inline constexpr int kAddressDigits = 12;
inline constexpr int kHexRowChars = 49;   // 16 pairs, 15 spaces, CR LF
inline constexpr int kCharRowChars = 18;  // 16 characters, CR LF

// The last page number of a file: pages run from 0 to size / 256, so a size that is a multiple
// of 256 ends in a page wholly past the end.
constexpr int64_t LastPageOf(uint64_t fileSize) {
  return static_cast<int64_t>(fileSize / kPageSize);
}
// The page that holds a first-hit offset; a negative offset (no position) gives -1.
constexpr int64_t PageOfOffset(int64_t offset) {
  return offset < 0 ? -1 : offset / kPageSize;
}
constexpr int RowsShown(bool extraRows) {
  return kRowsPerPage + (extraRows ? kExtraRows : 0);
}

// Rows joined by "\n", without a break after the last. `bytes` must hold rows × 16 bytes.
std::string AddressColumnText(int64_t page, int rows);  // " 000000000110" for row 1 of page 1
std::string HexColumnText(const unsigned char* bytes, int rows);
std::string CharColumnText(const unsigned char* bytes, int rows);  // 20..7E as is, else "."
// The text mode's bytes: from the start up to the first zero byte, at most `limit`.
std::string_view TextModeBytes(const unsigned char* bytes, size_t limit);

// A run of characters in a column's text.
struct TextSpan {
  int64_t start = 0;
  int64_t length = 0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};
// The hit's characters: `length` bytes from byte `index` of the page.
TextSpan HexHitSpan(int index, int length);
TextSpan CharHitSpan(int index, int length);

// The byte index a caret position in a column stands for.
int HexIndexAt(int64_t position);
int CharIndexAt(int64_t position);

// The bytes a selection in a column stands for.
struct ByteSpan {
  int64_t index = 0;
  int64_t length = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};
ByteSpan HexSelectionBytes(int64_t start, int64_t length);
ByteSpan CharSelectionBytes(int64_t start, int64_t length);

// Between the positions above and those of the same text whose rows end in one character.
constexpr int64_t ToWidgetPosition(int64_t position, int rowChars) {
  return position - position / rowChars;
}
constexpr int64_t FromWidgetPosition(int64_t position, int rowChars) {
  return position + position / (rowChars - 1);
}

// The text mode's bytes as the widget shows them, with where each byte's character starts:
// `positionOfByte` has one entry per byte and one for the end. A CR LF pair is one line break,
// a lone CR or LF another; a byte without a character shows as U+FFFD.
struct DisplayText {
  std::u16string text;
  std::vector<int64_t> positionOfByte;
};
DisplayText DecodeForDisplay(std::string_view bytes);
// The byte index whose character holds widget position `position` (the end for any later one).
int64_t ByteAtPosition(const DisplayText& text, int64_t position);

// Where the user asked to go: a page number in decimal, or a byte address in hexadecimal after
// "0x" (as the address column shows it, leading zeros or not). Blanks around it are ignored.
struct PageTarget {
  int64_t page = 0;
  int index = -1;  // the address's byte within the page; -1 for a page number
  friend bool operator==(const PageTarget&, const PageTarget&) = default;
};
// Nothing when the text is neither form or lies past the last page of a file of `fileSize`.
std::optional<PageTarget> ParsePageTarget(std::string_view typed, uint64_t fileSize);

}  // namespace corvela
