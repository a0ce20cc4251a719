// A Result tells a value from a failure even where both could be made from the same text.
#include "engine/Result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvela {
namespace {

Result<std::string> Text(bool fail) {
  if (fail) return Failure{"no text"};
  return "text";  // a value, although a failure's message is a string too
}

Result<std::optional<std::string>> Maybe(int which) {
  if (which == 0) return std::nullopt;
  if (which == 1) return std::string("bytes");
  return Failure{"unreadable"};
}

TEST(Result, ValuesAndFailuresStayApart) {
  EXPECT_EQ(*Text(false), "text");
  EXPECT_FALSE(Text(true).ok());
  EXPECT_EQ(Text(true).error(), "no text");

  EXPECT_EQ(*Maybe(0), std::nullopt);
  EXPECT_EQ(*Maybe(1), "bytes");
  EXPECT_EQ(Maybe(2).error(), "unreadable");

  Result<> done;
  EXPECT_TRUE(done.ok());
  Result<> failed = Failure{"why"};
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "why");
}

}  // namespace
}  // namespace corvela
