/*
 * Checks that a hit line is split at its last equals sign into path and offset, and that
 * formatting the hit gives the line back.
 */
#include "engine/HitList.h"

#include <gtest/gtest.h>

namespace corvela {
namespace {

TEST(HitLine, SplitsAtTheLastEquals) {
  struct Case {
    std::string line;
    // Empty where the offset is missing or not wholly a number.
    std::optional<Hit> hit;
  } cases[] = {
      {"/a/b.txt=10", Hit{"/a/b.txt", 10}},
      {"/a/x=y.txt=-1", Hit{"/a/x=y.txt", -1}},
      {"/big=4294967296", Hit{"/big", 4294967296LL}},
      {"/a/b.txt", std::nullopt},
      {"/a/b.txt=", std::nullopt},
      {"/a/b.txt=1x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHitLine(c.line), c.hit) << c.line;
    if (c.hit) {
      EXPECT_EQ(FormatHitLine(*c.hit), c.line);
    }
  }
}

}  // namespace
}  // namespace corvela
