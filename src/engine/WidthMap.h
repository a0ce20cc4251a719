// Japanese width and kana mapping and the lower-case step, as own tables over UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace corvela {

enum class WidthMode {
  HalfKatakana,  // half-width forms, kana as half-width katakana (voiced marks split)
  FullKatakana,  // full-width forms, kana as full-width katakana (voiced marks joined)
  Hiragana,      // katakana to hiragana, widths kept
  Katakana,      // hiragana to katakana, widths kept
};

std::u16string MapWidth(std::u16string_view text, WidthMode mode);
// Code page 932 form; a text that cannot be converted is returned unchanged.
std::string MapWidth(std::string_view cp932, WidthMode mode);

// The locale's lower-case mapping over the whole text: ASCII and full-width Latin, Greek and
// Cyrillic capitals. A text that cannot be converted is returned unchanged.
std::u16string LowerCaseText(std::u16string_view text);
char16_t LowerCaseUnit(char16_t c);
std::string LowerCaseText(std::string_view cp932);

}  // namespace corvela
