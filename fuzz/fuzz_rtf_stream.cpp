// Any bytes as an RTF file, fed to the streamed plain-text conversion in cuts the input chooses:
// the text is exactly the whole-file conversion's, whatever the cuts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/RtfText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the cuts: a piece length from 1 to 16, varied piece by piece.
  const unsigned seed = data[0];
  const std::string_view rtf(reinterpret_cast<const char*>(data + 1), size - 1);
  corvela::RtfTextStream stream;
  std::string streamed;
  size_t at = 0;
  for (unsigned piece = 0; at < rtf.size(); ++piece) {
    const size_t n = 1 + (seed * 7 + piece * (seed | 1)) % 16;
    const std::string_view part = rtf.substr(at, n);
    at += part.size();
    const bool goesOn = stream.Feed(part, streamed);
    if (goesOn == stream.Ended()) std::abort();  // Feed says whether the text goes on
  }
  stream.Finish(streamed);
  if (streamed != corvela::RtfToText(rtf)) std::abort();
  return 0;
}
