// The texts of a result row that come from the file itself: the content at the first hit, the
// size and the date, and the size text read back for sorting. Texts are CP932.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace corvela {

// What the content column depends on besides the file: the search's options and the
// converter state, as they were when the result set was shown.
struct ContentContext {
  bool commaIsText = false;    // a comma is part of the content
  bool byteListShown = false;  // the content shown begins with "," (a list of byte values)
  int byteDisplay = 0;         // 0 hexadecimal, 1 one-byte characters, other: nothing
  bool allAlnum = false;       // the content is ASCII letters and digits only
  bool searchUtf16 = false;    // the UTF-16 box
  bool convertedUtf8 = false;  // the converter produced UTF-8 bytes
  bool convertedUtf16 = false;
  friend bool operator==(const ContentContext&, const ContentContext&) = default;
};

// The most bytes of a file the content column shows.
inline constexpr size_t kContentTextBytes = 64;

// At most 64 bytes of the file from `offset` as text: RTF through its plain text, a ".doc"
// searched for more than letters and digits (and every UTF-16 or converted search) as wide
// text, else the bytes up to the first zero byte. Empty for a negative offset and for a file
// that is not a regular file or cannot be read.
std::string ContentTextAt(const std::string& path, int64_t offset, const ContentContext& context);

// The bytes at `offset`, for a content given as byte values: "4A,00,FF" (display 0) or the
// printable ASCII bytes with "." for the others (display 1).
std::string ByteTextAt(const std::string& path, int64_t offset, int display);

// The content column: text, unless the content is a byte list and the comma is no text.
std::string ContentColumnText(const std::string& path, int64_t offset,
                              const ContentContext& context);

// "yyyy/mm/dd hh:nn" in local time.
std::string FormatRowDate(std::time_t t);

// The byte count a size text stands for: "12KB" -> 12288; unreadable numbers count as 0.
uint64_t ParseSizeText(std::string_view text);

}  // namespace corvela
