// What the document readers share: the text they give, turned into CP932 in batches (one
// converter per batch, not per piece of XML), counted against the text limit, and the labels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DocumentText.h"

namespace corvela::document_detail {

class TextOutput {
 public:
  TextOutput(uint64_t maxText, bool keepLabels, std::vector<TextLabel>& labels)
      : maxText_(maxText), keepLabels_(keepLabels), labels_(labels) {}

  void Utf8(std::string_view text) { pending_.append(text); }
  void Utf16(std::u16string_view units) { pendingWide_.append(units); }
  void Char(char c) { pending_.push_back(c); }
  // Where the next text begins; the text before it is converted first, so the offset is exact.
  void Label(TextLabel label);
  // Converts what is pending and appends it to `out`. False once the text limit is passed (what
  // fits is appended).
  bool Flush(std::string& out);
  size_t Pending() const { return pending_.size() + 2 * pendingWide_.size(); }
  uint64_t Written() const { return written_; }

 private:
  uint64_t maxText_;
  bool keepLabels_;
  std::vector<TextLabel>& labels_;
  std::string pending_;  // UTF-8
  std::u16string pendingWide_;
  std::string labelRoom_;  // converted text held back while labels are placed
  uint64_t written_ = 0;
  bool over_ = false;
};

// At most this many labels are kept for one file.
inline constexpr size_t kMostLabels = 100000;

}  // namespace corvela::document_detail
