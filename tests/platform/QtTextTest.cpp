// The one conversion between the core's byte strings and Qt's texts: CP932 both ways with its
// substitutes, and file names kept byte for byte whatever their encoding.
#include "platform/QtText.h"

#include <gtest/gtest.h>

#include <string>

namespace corvela::platform {
namespace {

TEST(QtText, Cp932BothWays) {
  struct Case {
    std::string cp932;
    QString text;
  };
  const Case cases[] = {
      {"abc", QStringLiteral("abc")},
      {"\x82\xA0\x83\x4A\xB6", QStringLiteral("あカｶ")},
      {"\x5C~", QStringLiteral("\\~")},
      {"", QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromCp932(c.cp932), c.text) << c.cp932;
    EXPECT_EQ(ToCp932(c.text), c.cp932) << c.cp932;
  }
}

TEST(QtText, WhatHasNoFormGetsItsSubstitute) {
  // A lead byte without its second byte shows as "?"; a character CP932 lacks becomes the
  // substitute asked for (a space unless told), one for each UTF-16 unit.
  EXPECT_EQ(FromCp932("a\x82"), QStringLiteral("a?"));
  EXPECT_EQ(ToCp932(QStringLiteral("a€b")), "a b");
  EXPECT_EQ(ToCp932(QStringLiteral("a€b"), '?'), "a?b");
  EXPECT_EQ(ToCp932(QStringLiteral("a€"), '\0'), std::string("a\0", 2));
  EXPECT_EQ(ToCp932(QStringLiteral("😀"), '?'), "??");
}

// UTF-8 names go both ways unchanged; a name in another encoding is shown with the replacement
// character and cannot come back, which is why the windows keep the bytes beside what they show.
TEST(QtText, FileNamesAsTheSystemDecodesThem) {
  for (const std::string name : {"/tmp/plain.txt", "/tmp/日本語.txt", ""}) {
    EXPECT_EQ(EncodeName(DecodeName(name)), name) << name;
  }
  EXPECT_EQ(DecodeName("/tmp/日本語"), QStringLiteral("/tmp/日本語"));
  EXPECT_TRUE(DecodeName("/tmp/\x93\xfa.txt").contains(QChar::ReplacementCharacter));
}

}  // namespace
}  // namespace corvela::platform
