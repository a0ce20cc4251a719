// One line of the hit list: a file's full path and the offset of its first hit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TextForms.h"

namespace corvela {

// An offset text read from a history file that is not the plain decimal form of a number
// ("abc", "", "007"): kept as it stood, so that a save writes it back unchanged. One pointer, so
// the hits of a search, which never have one, stay small.
class KeptOffsetText {
 public:
  KeptOffsetText() = default;
  explicit KeptOffsetText(std::string_view text) : text_(std::make_unique<std::string>(text)) {}
  KeptOffsetText(const KeptOffsetText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  KeptOffsetText& operator=(const KeptOffsetText& other) {
    if (this != &other) *this = KeptOffsetText(other);
    return *this;
  }
  KeptOffsetText(KeptOffsetText&&) noexcept = default;
  KeptOffsetText& operator=(KeptOffsetText&&) noexcept = default;

  bool Has() const { return text_ != nullptr; }
  std::string_view Text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  friend bool operator==(const KeptOffsetText& a, const KeptOffsetText& b) {
    return a.Has() == b.Has() && a.Text() == b.Text();
  }

 private:
  std::unique_ptr<std::string> text_;
};

struct Hit {
  std::string path;                 // the file system's bytes
  int64_t offset = 0;               // -1: listed, but without the content last scanned for
  TextForm form = TextForm::Cp932;  // the encoding the content was found in
  // The history file's own text for `offset`, when that was not its plain decimal form; the hit
  // is shown from the offset that text reads as (0 for a text that is no number).
  KeptOffsetText offsetText = {};
  friend bool operator==(const Hit&, const Hit&) = default;
};

using HitList = std::vector<Hit>;

// The offset as the value of a history entry or a PATH=OFFSET line: the kept text while the
// offset is still the one it was read as, else the decimal number.
std::string OffsetText(const Hit& hit);

// The offset a history entry's text reads as: a decimal number, or 0 for any other text.
int64_t ReadOffsetText(std::string_view text);

// The kept text for an offset text that ReadOffsetText would not give back as it stands.
KeptOffsetText KeepOffsetText(std::string_view text, int64_t offset);

// "PATH=OFFSET".
std::string FormatHitLine(const Hit& hit);
// Splits at the last "=" (an offset never holds one, a file name may); nullopt when there is
// no "=" or the offset is not a decimal number.
std::optional<Hit> ParseHitLine(std::string_view line);

}  // namespace corvela
