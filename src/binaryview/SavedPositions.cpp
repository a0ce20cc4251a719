/*
 * Writes and reads the one-line entries of saved positions and keeps them in a list ordered by
 * page, without duplicates. Readers of the key cut the line at the first "=" before looking for
 * "/" or "%", so those characters in the text do no harm. Key numbers are parsed strictly and fall
 * back to 0, so a malformed line still gives a key. Add depends on IndexOf for the duplicate check
 * and on SavedEntryPage for the order.
 */
#include "binaryview/SavedPositions.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "engine/Cp932.h"
#include "engine/TextHelpers.h"

namespace corvela {

namespace {

std::optional<uint64_t> ParseUnsigned(std::string_view text, int base) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // from_chars stops quietly at the first character it cannot use, so `ptr` must reach the end:
  // "1Ax" is refused, not read as 1A. Overflow is refused through `ec`.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Letters compared without case; a double-byte character's second byte is never a letter.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    const size_t n = CharLengthAt(a, i);
    if (n == 2) {
      // Second bytes can fall in the ASCII letter range: 83 41 and 83 61 are different characters,
      // and folding byte by byte would make them equal.
      if (a.substr(i, 2) != b.substr(i, 2)) return false;
    } else if (FoldAscii(static_cast<unsigned char>(a[i])) !=
               FoldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += n;
  }
  return true;
}

std::string_view KeyOf(std::string_view line) {
  return line.substr(0, line.find('='));
}

}  // namespace

std::string SavedEntryLine(int64_t page, int index, int64_t length, std::string_view text) {
  char hex[20];
  const auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(index), 16);
  std::string digits(hex, end);
  std::transform(digits.begin(), digits.end(), digits.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
  // At least two digits: index 10 becomes "0A", 26 becomes "1A", and a larger index keeps all its
  // digits.
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  std::string line = std::to_string(page);
  line += '/';
  line += digits;
  line += '%';
  line += std::to_string(length);
  line += '=';
  line += text;
  return line;
}

// Each part is read on its own, so one bad part does not spoil the others: "12%3=abc" has no
// slash, which makes the page text "12%3" and the page 0, while the length is still 3.
SavedKey ParseSavedKey(std::string_view line) {
  const std::string_view key = KeyOf(line);
  const size_t slash = key.find('/');
  const size_t percent = key.find('%');
  SavedKey k;
  k.page = ParseDecimal(key.substr(0, slash)).value_or(0);
  if (slash != std::string_view::npos && percent != std::string_view::npos && percent > slash) {
    const auto index = ParseUnsigned(key.substr(slash + 1, percent - slash - 1), 16);
    k.index = index && *index <= 0x7FFFFFFF ? static_cast<int>(*index) : 0;
  }
  if (percent != std::string_view::npos) {
    const auto length = ParseDecimal(key.substr(percent + 1));
    k.length = length && *length >= INT32_MIN && *length <= INT32_MAX ? int(*length) : 0;
  }
  return k;
}

std::string_view SavedEntryText(std::string_view line) {
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

int64_t SavedEntryPage(std::string_view line) {
  const std::string_view key = KeyOf(line);
  return ParseDecimal(key.substr(0, key.find('/'))).value_or(0);
}

bool SavedPositions::Add(std::string line) {
  if (IndexOf(line) >= 0) return false;
  lines_.push_back(std::move(line));
  // The new line stands last before the sort, and a stable sort leaves it behind the earlier
  // entries of its page. A line whose page is not a number sorts as page 0.
  std::stable_sort(lines_.begin(), lines_.end(), [](const std::string& a, const std::string& b) {
    return SavedEntryPage(a) < SavedEntryPage(b);
  });
  return true;
}

int SavedPositions::IndexOf(std::string_view line) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SameIgnoringCase(lines_[i], line)) return static_cast<int>(i);
  }
  return -1;
}

std::string HexToDec(std::string_view text) {
  const std::string_view t = Trimmed(text);
  // "0x" alone is too short for this branch and ends as "0" below. Hexadecimal values use the full
  // unsigned range, decimal ones the signed range.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    const auto value = ParseUnsigned(t.substr(2), 16);
    return value ? std::to_string(*value) : "0";
  }
  const auto value = ParseDecimal(t.size() > 1 && t[0] == '+' ? t.substr(1) : t);
  return value ? std::to_string(*value) : "0";
}

}  // namespace corvela
