/*
 * Maps each encoding form to its bit in a set and to its name as text, both ways. Names are looked
 * up by the enum's value, so the order of kNames must follow TextForm. ParseTextForms builds a set
 * name by name through TextFormFromName, and TextFormListText walks the same table to write it
 * back.
 */
#include "engine/TextForms.h"

#include <array>

namespace corvela {
namespace {

// By TextForm: the name in lists and exports, and the caption the result view shows.
constexpr std::array<std::string_view, 6> kNames = {"cp932",   "utf8",  "utf16le",
                                                    "utf16be", "eucjp", "iso2022jp"};
constexpr std::array<std::string_view, 5> kCaptions = {"Shift-JIS", "UTF-8", "UTF-16LE", "UTF-16BE",
                                                       "EUC-JP"};

}  // namespace

std::string_view TextFormName(TextForm form) {
  return kNames[static_cast<size_t>(form)];
}

std::string_view TextFormCaption(TextForm form) {
  return kCaptions[static_cast<size_t>(form)];
}

std::optional<TextForm> TextFormFromName(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<TextForm>(i);
  }
  return std::nullopt;
}

std::optional<TextFormSet> ParseTextForms(std::string_view list) {
  TextFormSet set = 0;
  while (true) {
    const size_t comma = list.find(',');
    // With no comma left, substr takes the whole rest, so the last name needs no case of its own.
    const std::string_view name = list.substr(0, comma);
    if (name == "auto") {
      set |= kAllTextForms;
    } else if (auto form = TextFormFromName(name)) {
      // Repeated names change nothing; "utf8,eucjp" gives 0x02 | 0x10 = 0x12.
      set |= FormBit(*form);
    } else {
      // An empty name matches nothing, so an empty list or a trailing comma ends here too.
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return set;
}

// Names come out in enum order, whatever order was parsed. Set 0 gives an empty text, which
// ParseTextForms refuses.
std::string TextFormListText(TextFormSet set) {
  if ((set & kAllTextForms) == kAllTextForms) return "auto";
  std::string out;
  for (size_t i = 0; i < kNames.size(); ++i) {
    if ((set & FormBit(static_cast<TextForm>(i))) == 0) continue;
    if (!out.empty()) out += ',';
    out += kNames[i];
  }
  return out;
}

}  // namespace corvela
