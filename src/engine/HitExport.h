// Hits written for other programs: one JSON object per line.
#pragma once

#include <string>
#include <string_view>

#include "engine/HitList.h"

namespace corvela {

// A path as a JSON object: {"text":"..."} when it is valid UTF-8, else {"bytes":"BASE64"}.
std::string JsonPath(std::string_view path);

// {"type":"match","data":{"path":...,"absolute_offset":N,"encoding":"utf8"}}, without a line end.
std::string HitJsonLine(const Hit& hit);

}  // namespace corvela
