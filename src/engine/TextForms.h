// The encodings a text content can be searched in at once, and their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvela {

enum class TextForm : uint8_t {
  Cp932 = 0,
  Utf8 = 1,
  Utf16Le = 2,
  Utf16Be = 3,
  EucJp = 4,
  Iso2022Jp = 5
};

// A set of forms, one bit each (1 << TextForm). 0 stands for the search without a choice of
// encodings: CP932, and UTF-16LE in .doc files.
using TextFormSet = uint8_t;
inline constexpr TextFormSet kNoFormChoice = 0;
inline constexpr TextFormSet kAllTextForms = 0x3F;

constexpr TextFormSet FormBit(TextForm form) {
  return static_cast<TextFormSet>(1u << static_cast<unsigned>(form));
}

// "cp932", "utf8", "utf16le", "utf16be", "eucjp", "iso2022jp".
std::string_view TextFormName(TextForm form);
std::optional<TextForm> TextFormFromName(std::string_view name);
// "Shift-JIS", "UTF-8", "UTF-16LE", "UTF-16BE", "EUC-JP", "ISO-2022-JP": the form as a user reads
// it.
std::string_view TextFormCaption(TextForm form);

// A comma-separated list of names, "auto" standing for all of them; nullopt when a name is unknown
// or the list is empty.
std::optional<TextFormSet> ParseTextForms(std::string_view list);
// The list ParseTextForms reads back: "auto" for all of them, else the names joined by commas.
std::string TextFormListText(TextFormSet set);

}  // namespace corvela
