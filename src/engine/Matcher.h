// The two comparisons at one data position. Both read only data[s - 1 .. size - 1].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Pattern.h"
#include "engine/SearchOptions.h"
#include "engine/TextForms.h"

namespace corvela {

// The flags both comparisons read: the comparison rules of a search's options over its compiled
// pattern.
struct MatchOptions {
  bool byteListMode = false;
  bool optionsApplied = false;
  bool caseSensitive = false;
  bool distinguishWidthKana = true;
  // Skip one line break (CR LF, a lone LF or a lone CR; 0D 00 in .doc text) before each
  // pattern byte after the first; never in byte-list mode.
  bool skipLineBreaks = false;
  bool variantsBuilt = false;
  TextFormSet textForms = kNoFormChoice;  // the encodings a text content is compared in
  // Office, OpenDocument and PDF files are searched through their text (not a comparison rule:
  // the scanner reads it to choose what it compares).
  bool documents = false;

  // Exact byte comparison (no letter-case folding).
  bool Exact() const { return byteListMode || (optionsApplied && caseSensitive); }
  // The full-width alternatives are tried: widths and kana are folded.
  bool UseVariants() const {
    return optionsApplied && !distinguishWidthKana && !byteListMode && variantsBuilt;
  }
  // The rules of the same search with widths and kana told apart.
  MatchOptions ExactWidthRules() const {
    MatchOptions o = *this;
    o.distinguishWidthKana = true;
    return o;
  }
  friend bool operator==(const MatchOptions&, const MatchOptions&) = default;
};

MatchOptions MakeMatchOptions(const CompiledPattern& pattern, const SearchOptions& options);

// A match's extent: pattern length + SpanAdjust data bytes.
struct Match {
  bool matched = false;
  int32_t SpanAdjust = 0;
};

// With widths and kana folded, on 8-bit data, both comparisons also let a double-byte data
// character match the form's character when both fold to the same code (CharFold.h), and a
// match whose last data character is a half-width katakana fails when the data go on with a
// half-width voiced or semi-voiced mark.
Match CompareAt(const unsigned char* data, size_t size, size_t s, std::string_view pattern,
                bool wideData, const MatchOptions& options);
Match CompareVariantAt(const unsigned char* data, size_t size, size_t s, std::string_view variant,
                       bool wideData, const MatchOptions& options);

// The data byte that stands for the full-width symbol 81 xx in a variant: the first byte of its
// half-width form, for xx from 40 to 97; -1 outside that range or when it has no form.
int SymbolHalfWidthByte(unsigned char secondByte);

// The one data byte that can stand for the full-width character c c2 of a variant, or -1: an
// ASCII small letter or digit (`foldsData`: compared with the data byte's letter case folded),
// the half-width form of a symbol 81 40..97, or the ASCII character whose full-width form it is
// elsewhere (＇ and ＂).
int HalfWidthStandIn(unsigned char c, unsigned char c2, bool& foldsData);

}  // namespace corvela
