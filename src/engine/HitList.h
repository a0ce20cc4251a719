// One line of the hit list: a file's full path and the offset of its first hit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TextForms.h"

namespace corvela {

struct Hit {
  std::string path;                 // the file system's bytes
  int64_t offset = 0;               // -1: listed, but without the content last scanned for
  TextForm form = TextForm::Cp932;  // the encoding the content was found in
  friend bool operator==(const Hit&, const Hit&) = default;
};

using HitList = std::vector<Hit>;

// "PATH=OFFSET".
std::string FormatHitLine(const Hit& hit);
// Splits at the last "=" (an offset never holds one, a file name may); nullopt when there is
// no "=" or the offset is not a decimal number.
std::optional<Hit> ParseHitLine(std::string_view line);

}  // namespace corvela
