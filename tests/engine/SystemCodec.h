// A second opinion on the encodings the product reads: the system's own codecs.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvela::testing_support {

// Text from one of the system's codecs to another (glibc iconv: "EUC-JP-MS", "UTF-8" and the
// like), as a second opinion on the product's own reading of an encoding; nullopt when a
// character has no form there.
inline std::optional<std::string> Recode(std::string_view in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open's failure value is (iconv_t)-1.
  if (cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;  // NOLINT(performance-no-int-to-ptr)
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace corvela::testing_support
