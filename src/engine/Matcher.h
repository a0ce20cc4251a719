// The two comparisons at one data position. Both read only data[s - 1 .. size - 1].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Pattern.h"
#include "engine/SearchRequest.h"

namespace corvela {

// The flags both comparisons read, taken from the compiled pattern, the request of the last run
// and the boxes at the moment of use.
struct MatchOptions {
  bool ByteListMode = false;
  bool OptionsApplied = false;
  bool caseSensitive = false;
  bool distinguishWidthKana = true;
  bool SkipLineBreaks = false;
  bool VariantsBuilt = false;

  // Exact byte comparison (no letter-case folding).
  bool Exact() const { return ByteListMode || (OptionsApplied && caseSensitive); }
  // The full-width alternatives are tried.
  bool UseVariants() const {
    return OptionsApplied && !distinguishWidthKana && !ByteListMode && VariantsBuilt;
  }
  friend bool operator==(const MatchOptions&, const MatchOptions&) = default;
};

MatchOptions MakeMatchOptions(const CompiledPattern& pattern, const SearchRequest& request,
                              const OptionBoxes& boxes);

// A match's extent: pattern length + SpanAdjust data bytes.
struct Match {
  bool matched = false;
  int32_t SpanAdjust = 0;
};

Match CompareAt(const unsigned char* data, size_t size, size_t s, std::string_view pattern,
                bool wideData, const MatchOptions& options);
Match CompareVariantAt(const unsigned char* data, size_t size, size_t s, std::string_view variant,
                       bool wideData, const MatchOptions& options);

// The data byte that stands for the full-width symbol 81 xx in a variant: the first byte of its
// half-width form, for xx from 40 to 97; -1 outside that range or when it has no form.
int SymbolHalfWidthByte(unsigned char secondByte);

}  // namespace corvela
