// Any bytes through the CP932 codec: no crash, no read past the input; a text that decodes
// encodes again and decodes to the same characters; the lossy forms never fail; UTF-8 that
// decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/Cp932.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i < bytes.size(); i += corvela::CharLengthAt(bytes, i)) {
  }
  const auto units = corvela::Cp932ToUtf16(bytes);
  if (units) {
    const auto encoded = corvela::Utf16ToCp932(*units);
    if (!encoded) std::abort();
    if (corvela::Cp932ToUtf16(*encoded) != units) std::abort();
    const auto utf8 = corvela::Cp932ToUtf8(bytes);
    if (!utf8 || *utf8 != corvela::Utf16ToUtf8(*units)) std::abort();
  }
  (void)corvela::Cp932ToUtf8Lossy(bytes);
  const auto wide = corvela::Utf8ToUtf16(bytes);
  if (wide) {
    if (corvela::Utf16ToUtf8(*wide) != bytes) std::abort();
    (void)corvela::Utf16ToCp932Lossy(*wide);
    (void)corvela::Utf8ToCp932(bytes);
  }
  // The bytes as UTF-16LE units, whatever they hold (lone surrogates too).
  std::u16string raw(size / 2, u'\0');
  for (size_t i = 0; i < raw.size(); ++i) {
    raw[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  (void)corvela::Utf16ToCp932(raw);
  (void)corvela::Utf16ToCp932Lossy(raw);
  (void)corvela::Utf16ToUtf8(raw);
  if (corvela::Utf16Bytes(raw, true).size() != 2 * raw.size()) std::abort();
  return 0;
}
