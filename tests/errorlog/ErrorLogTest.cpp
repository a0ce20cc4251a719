// The error log: entry form, system texts, and loading and saving an existing file only.
#include "errorlog/ErrorLog.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/ResultAssert.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::ReadBytes;
using testing_support::Succeeded;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// std::tm counts years from 1900 and months from 0, so 2026 and 12 are stored as 126 and 11.
// Weekday, day of year and the daylight flag stay zero.
std::tm At(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

TEST(ErrorLog, EntryIsOneItemWithBracketedTimeAndIndentedMessage) {
  ErrorLogLines lines{"old"};
  LogErrorAt(lines, At(2026, 12, 14, 13, 5, 9), 0, "OpenProcessToken Error");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[2026/12/14 13:05:09]\n OpenProcessToken Error");
}

TEST(ErrorLog, EmptyMessageTakesTheSystemTextOfTheCode) {
  const std::string text = SystemErrorText(EACCES);
  ASSERT_FALSE(text.empty());
  // The text must not end in a space or a line end. The cast keeps bytes above 0x7F from comparing
  // as negative where char is signed.
  EXPECT_GT(static_cast<unsigned char>(text.back()), 0x20);
  ErrorLogLines lines;
  LogErrorAt(lines, At(2026, 1, 2, 3, 4, 5), EACCES, "");
  EXPECT_EQ(lines[0], "[2026/01/02 03:04:05]\n " + text);
  LogError(lines, 0, "x");  // the current time in the same form
  ASSERT_EQ(lines.size(), 2u);
  // The time is unknown here, but zero-padded fields give the stamp 21 characters, so the length
  // checks the form: 21 plus line break, space and x is 24.
  EXPECT_EQ(lines[1].size(), std::string("[2026/01/02 03:04:05]\n x").size());
}

TEST(ErrorLog, LoadSplitsAtEveryLineEnd) {
  TempFolder dir;
  const std::string path = dir / "errlog.txt";
  // One file mixes CRLF, LF and a lone CR. The closing CRLF must not add an empty fifth item.
  WriteBytes(path, "[a]\r\n one\n[b]\r two\r\n");
  ErrorLogLines lines;
  const Result<bool> loaded = LoadErrorLog(path, lines);
  ASSERT_TRUE(Succeeded(loaded));
  EXPECT_TRUE(*loaded);
  EXPECT_EQ(lines, (ErrorLogLines{"[a]", " one", "[b]", " two"}));

  // A missing file counts as success with the value false, and the caller's lines stay as they
  // were.
  ErrorLogLines untouched{"x"};
  const Result<bool> missing = LoadErrorLog(dir / "none.txt", untouched);
  ASSERT_TRUE(Succeeded(missing));
  EXPECT_FALSE(*missing);
  EXPECT_EQ(untouched, ErrorLogLines{"x"});
}

TEST(ErrorLog, SaveRewritesAnExistingFileOnlyAndReadsBackAsTwoLines) {
  TempFolder dir;
  const std::string path = dir / "errlog.txt";
  ErrorLogLines lines{"[2026/12/14 13:05:09]", " earlier"};
  LogErrorAt(lines, At(2026, 12, 15, 1, 2, 3), 0, "\x93\xc1\x8c\xa0");  // CP932 text

  const Result<bool> notThere = SaveErrorLog(path, lines);
  ASSERT_TRUE(Succeeded(notThere));
  EXPECT_FALSE(*notThere);
  EXPECT_FALSE(std::filesystem::exists(path)) << "the log file is never created";

  WriteBytes(path, "stale\r\n");
  const Result<bool> saved = SaveErrorLog(path, lines);
  ASSERT_TRUE(Succeeded(saved));
  EXPECT_TRUE(*saved);
  // Items end in CRLF, but the line break within the new entry is written as the bare LF it holds.
  EXPECT_EQ(ReadBytes(path),
            "[2026/12/14 13:05:09]\r\n earlier\r\n[2026/12/15 01:02:03]\n \x93\xc1\x8c\xa0\r\n");
  ErrorLogLines again;
  ASSERT_TRUE(Succeeded(LoadErrorLog(path, again)));
  // Three items come back as four, because loading also splits at that LF. Joined again, the entry
  // has CRLF there.
  EXPECT_EQ(again.size(), 4u);
  EXPECT_EQ(ErrorLogText(again),
            "[2026/12/14 13:05:09]\r\n earlier\r\n[2026/12/15 01:02:03]\r\n \x93\xc1\x8c\xa0\r\n");

  // Saving no lines empties the file instead of leaving the earlier content.
  ErrorLogLines empty;
  ASSERT_TRUE(Succeeded(SaveErrorLog(path, empty)));
  EXPECT_EQ(ReadBytes(path), "");
}

TEST(ErrorLog, SetLogTextReplacesTheLines) {
  ErrorLogLines lines{"a", "b"};
  SetLogText(lines, "x\r\ny\rz\n");
  EXPECT_EQ(lines, (ErrorLogLines{"x", "y", "z"}));
  SetLogText(lines, "");
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace corvela
