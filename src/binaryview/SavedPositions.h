// The binary view's saved positions, one line each: page "/" index (hexadecimal) "%" length
// "=" text, as in "12/1A%3=abc". Texts are code page 932.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvela {

struct SavedKey {
  int64_t page = 0;
  int index = 0;
  int length = 0;
  friend bool operator==(const SavedKey&, const SavedKey&) = default;
};

// "12/1A%3=abc" for page 12, index 0x1A, 3 bytes and the text abc.
std::string SavedEntryLine(int64_t page, int index, int64_t length, std::string_view text);
// The numbers of an entry's key (the part before the first "="); each that is not a number
// reads as 0.
SavedKey ParseSavedKey(std::string_view line);
// The entry's text: everything after the first "=".
std::string_view SavedEntryText(std::string_view line);
// The page number before "/", 0 when it is not a number.
int64_t SavedEntryPage(std::string_view line);

// The lines of one view, ordered by page, smallest first; entries of one page in the order they
// were added. No two lines differ only in the case of their letters.
class SavedPositions {
 public:
  // False when an equal line is already held (ASCII letters compared without case).
  bool Add(std::string line);
  const std::vector<std::string>& Lines() const { return lines_; }
  // The index of `line` in the list, -1 when absent.
  int IndexOf(std::string_view line) const;

 private:
  std::vector<std::string> lines_;
};

// The number converter's answer in decimal: for "0x" and hexadecimal digits their value, else
// the decimal number written, and "0" for anything else. 64-bit, so every address of the view
// converts.
std::string HexToDec(std::string_view text);

}  // namespace corvela
