// The update page's rules: where the page lies, how an archive name is found and judged, and
// when its version counts as newer.
#include <gtest/gtest.h>

#include <string>

#include "version/UpdatePage.h"

namespace corvela {
namespace {

TEST(UpdatePagePath, JoinsTheTrimmedFolderAndThePage) {
  struct Case {
    std::string folder, page, path;
  };
  // One blank and two blanks differ: " " drops the folder and its slash, while "  " is trimmed to
  // an empty folder and keeps the slash, giving "/p.html".
  const Case cases[] = {
      {"DownLoadHtml", "UpdateFilePage.html", "DownLoadHtml/UpdateFilePage.html"},
      {"  Html  ", "p.html", "Html/p.html"},
      {" ", "p.html", "p.html"},  // exactly one blank: no folder at all
      {"  ", "p.html", "/p.html"},
      {"", "p.html", "/p.html"},
  };
  // The brackets in the failure text make a folder of blanks visible.
  for (const Case& c : cases) {
    EXPECT_EQ(UpdatePagePath(c.folder, c.page), c.path) << "[" << c.folder << "]";
  }
}

// The version is the text between the name and the extension, so "N" with "N1130.zip" gives
// "1130". UpToDate still reports the file name and version it found; NoArchive leaves both empty.
TEST(FindUpdateArchive, FindsTheNameAndJudgesItsVersion) {
  struct Case {
    const char* what;
    std::string page, name, running;
    bool anyVersion;
    UpdateFinding finding;
    std::string fileName, version;
  };
  const std::string page = "<a href=\"x/N1130.zip\">N1130.zip</a>";
  // An empty running version counts as older than anything found, and anyVersion offers even an
  // equal one. The search ends at the first archive: with 1150 running, N1100.zip settles it as up
  // to date although N1200.zip follows.
  const Case cases[] = {
      {"older running version", page, "N", "1120", false, UpdateFinding::Newer, "N1130.zip",
       "1130"},
      {"same version", page, "N", "1130", false, UpdateFinding::UpToDate, "N1130.zip", "1130"},
      {"newer running version", page, "N", "1140", false, UpdateFinding::UpToDate, "N1130.zip",
       "1130"},
      {"no running version", page, "N", "", false, UpdateFinding::Newer, "N1130.zip", "1130"},
      {"any version offered", page, "N", "1130", true, UpdateFinding::Newer, "N1130.zip", "1130"},
      {"empty name finds nothing", page, "", "", true, UpdateFinding::NoArchive, "", ""},
      {"name absent", page, "Corvela", "", false, UpdateFinding::NoArchive, "", ""},
      {"upper-case extension, kept as written", "N1130.ZIP", "N", "1120", false,
       UpdateFinding::Newer, "N1130.ZIP", "1130"},
      {"other occurrences skipped", "N-info, N12.zip, N1140.zip", "N", "1130", false,
       UpdateFinding::Newer, "N1140.zip", "1140"},
      {"the first archive decides", "N1100.zip N1200.zip", "N", "1150", false,
       UpdateFinding::UpToDate, "N1100.zip", "1100"},
      {"cut short at the end", "N1130.zi", "N", "", false, UpdateFinding::NoArchive, "", ""},
      {"name at the very end", "N113", "N", "", false, UpdateFinding::NoArchive, "", ""},
      {"not a zip", "N1130.rar", "N", "", false, UpdateFinding::NoArchive, "", ""},
  };
  for (const Case& c : cases) {
    const UpdateSearch found = FindUpdateArchive(c.page, {c.name, c.running, c.anyVersion});
    EXPECT_EQ(found.finding, c.finding) << c.what;
    EXPECT_EQ(found.fileName, c.fileName) << c.what;
    EXPECT_EQ(found.version, c.version) << c.what;
  }
}

// A refused name must not end the search, so each one is tried alone and then with a plain archive
// name behind it.
TEST(FindUpdateArchive, PassesOverNamesThatWouldLeaveTheFolder) {
  // Some literals are split because an escape takes in the digits after it: "\x7f123" would be
  // read as one long hex escape. The string with a zero byte is built with a length, as a plain
  // literal would stop at the zero.
  const std::string hostile[] = {
      "Corvela/../.zip",
      "Corvela..\\x.zip",
      "Corvela..xx.zip",
      "Corvela1\n23.zip",
      "Corvela\x7f"
      "123.zip",
      std::string("Corvela1\0"
                  "23.zip",
                  14),
      "Corvela12\x81/.zip",
  };
  for (const std::string& name : hostile) {
    EXPECT_EQ(FindUpdateArchive(name, {"Corvela", "", false}).finding, UpdateFinding::NoArchive)
        << name;
    // A plain name after the hostile one is still found.
    const UpdateSearch next = FindUpdateArchive(name + " Corvela1200.zip", {"Corvela", "", false});
    EXPECT_EQ(next.finding, UpdateFinding::Newer) << name;
    EXPECT_EQ(next.fileName, "Corvela1200.zip") << name;
  }
}

// Names are judged as CP932 bytes, where a character may take two. The same byte 0x5C is a
// separator when it stands alone and part of a letter after a first byte such as 0x83.
TEST(IsPlainFileName, RefusesEverythingButAPlainName) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"Corvela1130.zip", true},
      {"Corvela1.30.zip", true},
      {"a-b_c~d.zip", true},
      {"Corvela?a=b.zip", true},               // odd, but names nothing outside the folder
      {"\x83\x5C\x83\x74\x83\x67.zip", true},  // ソフト: 0x5C as a second byte is no separator
      {"", false},
      {"-rf.zip", false},
      {".hidden.zip", false},
      {"..", false},
      {"a..b.zip", false},
      {"a/b.zip", false},
      {"a\\b.zip", false},
      {"a\tb.zip", false},
      {"a\x1f"
       "b.zip",
       false},
      {"a\x7f"
       "b.zip",
       false},
      {std::string("a\0b.zip", 7), false},
      {"a\x81/b.zip", false},  // "/" is no second byte: it stays a separator
      {"a.zip\x81", false},    // a first byte without its second
      {"a\xFD.zip", false},    // a byte CP932 does not define
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

// The order is that of text, not of numbers: the first differing byte decides, and if one string
// ends first it is the smaller, so "113" is older than "1130".
TEST(IsNewerVersion, ComparesBytesWithThePrefixSmaller) {
  struct Case {
    std::string running, found;
    bool newer;
  };
  // In the last row 0xA0 is 160 against 49 for "1", hence newer; as a signed char it would be -96
  // and the result would turn round.
  const Case cases[] = {
      {"1120", "1130", true},
      {"1130", "1130", false},
      {"1140", "1130", false},
      {"", "1130", true},
      {"", "", false},
      {"113", "1130", true},
      {"1130", "113", false},
      {"1130",
       "\xA0"
       "130",
       true},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewerVersion(c.running, c.found), c.newer) << c.running << " < " << c.found;
  }
}

// The division rounds up: 3000 is two chunks of 1024 and a rest of 952, so 3 steps, while 2048
// leaves no rest and gives 2.
TEST(ProgressSteps, CountsChunksWithTheLastShortOne) {
  EXPECT_EQ(ProgressSteps(3000, 1024), 3u);
  EXPECT_EQ(ProgressSteps(2048, 1024), 2u);
  EXPECT_EQ(ProgressSteps(1, 1024), 1u);
  EXPECT_EQ(ProgressSteps(0, 1024), 0u);
  // A size of 2^40 does not fit in 32 bits, so this fails if the size is narrowed on the way.
  EXPECT_EQ(ProgressSteps(uint64_t(1) << 40, 1024), uint64_t(1) << 30);
}

}  // namespace
}  // namespace corvela
