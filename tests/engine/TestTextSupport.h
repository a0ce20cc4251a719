// Helpers for the text tests: write CP932 expectations as readable UTF-8 literals.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/Cp932.h"

namespace corvela::testing_support {

// The CP932 bytes of a UTF-8 literal; fails the test when it has no CP932 form.
inline std::string Sjis(std::string_view utf8) {
  auto bytes = Utf8ToCp932(utf8);
  EXPECT_TRUE(bytes.has_value()) << "no CP932 form: " << utf8;
  return bytes.value_or(std::string());
}

// UTF-8 of CP932 bytes, for readable failure output.
inline std::string Show(std::string_view cp932) {
  return Cp932ToUtf8Lossy(cp932);
}

// "41 00 62" for byte comparisons in failure output.
inline std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace corvela::testing_support
