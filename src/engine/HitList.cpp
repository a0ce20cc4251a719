/*
 * Writes a hit as one text line and reads it back. The line does not hold `form`, so a parsed hit
 * keeps the default, Cp932.
 */
#include "engine/HitList.h"

#include <charconv>

namespace corvela {

std::string FormatHitLine(const Hit& hit) {
  std::string line = hit.path;
  line += '=';
  line += std::to_string(hit.offset);
  return line;
}

std::optional<Hit> ParseHitLine(std::string_view line) {
  size_t eq = line.rfind('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view number = line.substr(eq + 1);
  if (number.empty()) return std::nullopt;
  Hit hit;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), hit.offset);
  // The number must reach the line's end: "a=b=12" gives path "a=b" and offset 12, "a=12x" gives
  // nullopt, as does an overflow.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  hit.path.assign(line.substr(0, eq));
  return hit;
}

}  // namespace corvela
