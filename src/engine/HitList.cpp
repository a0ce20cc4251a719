/*
 * Converts hit offsets to and from decimal text and hits to and from PATH=OFFSET lines, keeping an
 * offset text that would not survive the round trip.
 */
#include "engine/HitList.h"

#include <charconv>

namespace corvela {

int64_t ReadOffsetText(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number in range: "12a" and an overflow both give 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

KeptOffsetText KeepOffsetText(std::string_view text, int64_t offset) {
  char plain[24];
  auto [end, ec] = std::to_chars(plain, plain + sizeof plain, offset);
  // Text equal to the offset's own decimal form needs no keeping; "007" with offset 7 differs from
  // "7" and is kept.
  if (ec == std::errc() && text == std::string_view(plain, size_t(end - plain))) return {};
  return KeptOffsetText(text);
}

std::string OffsetText(const Hit& hit) {
  // A new offset (a narrowing search found another first hit) drops the old text.
  if (hit.offsetText.Has() && ReadOffsetText(hit.offsetText.Text()) == hit.offset) {
    return std::string(hit.offsetText.Text());
  }
  return std::to_string(hit.offset);
}

std::string FormatHitLine(const Hit& hit) {
  std::string line = hit.path;
  line += '=';
  line += OffsetText(hit);
  return line;
}

std::optional<Hit> ParseHitLine(std::string_view line) {
  size_t eq = line.rfind('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view number = line.substr(eq + 1);
  if (number.empty()) return std::nullopt;
  Hit hit;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), hit.offset);
  // Unlike ReadOffsetText, a bad number rejects the line instead of reading as 0.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  hit.path.assign(line.substr(0, eq));
  return hit;
}

}  // namespace corvela
