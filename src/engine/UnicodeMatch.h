// A text content compared with UTF-8 and UTF-16 data character by character: each character
// becomes a comparison key, so that the folding rules mean the same as in CP932 data.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/Matcher.h"
#include "engine/TextForms.h"

namespace corvela {

struct UnicodeRules {
  bool foldWidthKana = false;  // widths, kana and (unless caseSensitive) case folded
  bool caseSensitive = false;
  bool foldAsciiCase = false;  // without widths folded: ASCII letters compare without case
  bool skipLineBreaks = false;
};

UnicodeRules UnicodeRulesFor(const MatchOptions& options);

// The key of one UTF-16 unit under the rules. Codes that CP932 gives one character (such as
// U+301C and U+FF5E) share a key; with widths folded, so do a character's full-width,
// half-width, hiragana and katakana forms and, unless case is told apart, its capital.
char16_t CharacterKey(char16_t unit, const UnicodeRules& rules);

// The content's keys: one per character, a half-width kana joined with the voiced or
// semi-voiced mark after it when widths are folded and a joined character exists.
std::u16string ContentKeys(std::u16string_view content, const UnicodeRules& rules);

// The number of data bytes the keys match from s in this form (not CP932), or 0. Reads only
// data[s .. size). With widths folded, a match whose last character is a half-width kana fails
// when a voiced or semi-voiced mark follows it in the data.
size_t CompareUnicodeAt(const unsigned char* data, size_t size, size_t s, TextForm form,
                        std::u16string_view keys, const UnicodeRules& rules);

// The most data bytes one comparison of `keyCount` keys looks at from its start.
size_t UnicodeMaxSpan(size_t keyCount, bool skipLineBreaks);

// Adds to `first` every byte a match in this form can have at its anchor (the start; for
// UTF-16BE the byte after it, the low byte of the first unit) and to `second` every byte it can
// have one byte later; sets `secondAny` when that byte is not bounded.
using ByteSet = std::array<bool, 256>;
void AddUnicodeAnchorBytes(TextForm form, std::u16string_view keys, const UnicodeRules& rules,
                           ByteSet& first, ByteSet& second, bool& secondAny);

}  // namespace corvela
