// The session's result set: saving it into a new or its own history file, opening a history,
// and the start of a run.
#include "session/Session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/ResultAssert.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::ReadBytes;
using testing_support::Succeeded;
using testing_support::TempFolder;
using testing_support::ValueOrFail;
using testing_support::WriteBytes;

// The name doubles as the one content entry, and HistoryPath stays empty, so a save from this
// session goes to a new file in the folder it is given.
Session Fresh(const char* name, HitList hits) {
  Session s;
  s.Pattern.HistoryName = name;
  s.ContentList = {name};
  s.Hits = std::move(hits);
  return s;
}

TEST(HistorySave, NewFileInCreatedFolderAndSameSecondReplaces) {
  TempFolder dir;
  const std::string folder = dir / "data/alice";  // created with its parents
  // With the time fixed, the file name can be worked out beforehand. It is built from local time,
  // so the expected path follows the time zone of the machine running the test.
  const std::time_t now = 1765717509;
  std::tm local{};
  localtime_r(&now, &local);
  const std::string expectedPath = folder + "/" + NewHistoryFileName(local);

  Session s = Fresh("abc", {{"/x/1", 1}});
  // The folder is given with a trailing slash here and without one in the second save; both must
  // lead to the same target path.
  SaveOutcome first = s.SaveResultHistory(folder + "/", now);
  ASSERT_EQ(first.status, SaveStatus::Written) << first.error;
  EXPECT_EQ(first.target, expectedPath);
  EXPECT_EQ(s.LastSavedPath, expectedPath);
  // A save into a new file records LastSavedPath but leaves HistoryPath empty. The next save
  // therefore picks a name from the time again, and the same second gives the same name.
  EXPECT_TRUE(s.HistoryPath.empty());

  s.Hits = {{"/x/2", 2}};
  SaveOutcome second = s.SaveResultHistory(folder, now);
  ASSERT_EQ(second.status, SaveStatus::Written);
  EXPECT_EQ(second.target, expectedPath);
  // One file after two saves shows that the second replaced the first; the hits read back below
  // are the second set.
  EXPECT_EQ(ListHistoryFiles(folder).size(), 1u);
  EXPECT_EQ(ValueOrFail(ReadHistoryFile(expectedPath))->hits, (HitList{{"/x/2", 2}}));
}

TEST(HistorySave, ResultsOpenedFromAFileAreWrittenBackThere) {
  TempFolder dir;
  const std::string opened = dir / "old.txd";
  // The record holds the name, the content list, the option bits and the hits, in that order.
  ASSERT_TRUE(Succeeded(
      WriteHistoryFile(opened, HistoryRecord{"abc", {"abc"}, 1, {{"/d/1", 1}, {"/d/2", 2}}})));
  Session s;
  ASSERT_EQ(ValueOrFail(s.LoadHistory(opened)), true);
  s.Pattern.HistoryName = "renamed";
  s.Hits.push_back({"/new/file", 9});
  // LoadHistory has set HistoryPath, which takes precedence over the folder passed here: that
  // folder is not even created, and LastSavedPath stays empty.
  SaveOutcome out = s.SaveResultHistory(dir / "elsewhere", 1765717509);
  ASSERT_EQ(out.status, SaveStatus::Written);
  EXPECT_EQ(out.target, opened);
  EXPECT_TRUE(s.LastSavedPath.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  HistoryRecord back = ValueOrFail(ReadHistoryFile(opened)).value();
  EXPECT_EQ(back.name, "renamed");
  // Two hits came from the file and one was pushed after loading, so the write-back covers the
  // session's present state, as the new name does.
  EXPECT_EQ(back.hits.size(), 3u);
}

TEST(HistorySave, FolderThatCannotBeCreatedWritesNothing) {
  TempFolder dir;
  WriteBytes(dir / "file", "x");
  Session s = Fresh("abc", {{"/x/1", 1}});
  // The parent of the requested folder is a regular file, so creating the folder fails whatever
  // rights the test runs with.
  SaveOutcome out = s.SaveResultHistory(dir / "file/sub", 1765717509);
  EXPECT_EQ(out.status, SaveStatus::FolderFailed);
  EXPECT_EQ(ReadBytes(dir / "file"), "x");
}

TEST(HistorySave, UnwritableTargetReportsTheFile) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "taken.txd");  // a folder where the file should go
  Session s = Fresh("abc", {{"/x/1", 1}});
  // Setting the path by hand puts the session in the state of an opened history, so the save aims
  // at this path and not at a new name in the folder.
  s.HistoryPath = dir / "taken.txd";
  SaveOutcome out = s.SaveResultHistory(dir.path(), 1765717509);
  EXPECT_EQ(out.status, SaveStatus::WriteFailed);
  EXPECT_NE(out.error.find(s.HistoryPath), std::string::npos);
}

TEST(HistoryOpen, MissingOrUnreadableFileChangesNothing) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "folder.txd");
  for (const std::string& path : {dir / "none.txd", dir / "folder.txd"}) {
    Session s = Fresh("keep", {{"/k", 1}});
    s.HistoryPath = "/was/here.txd";
    const Result<bool> loaded = s.LoadHistory(path);
    // The two cases differ in kind: a missing file is a successful result holding false, while a
    // folder in the file's place is an error whose text names the path.
    if (path == dir / "none.txd") {
      EXPECT_EQ(ValueOrFail(loaded), false);
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_NE(loaded.error().find(path), std::string::npos) << loaded.error();
    }
    EXPECT_EQ(s.Pattern.HistoryName, "keep");
    EXPECT_EQ(s.HistoryPath, "/was/here.txd");
    EXPECT_EQ(s.Hits, (HitList{{"/k", 1}}));
  }
}

TEST(HistoryOpen, TheOpenedNameCompilesAsTheContent) {
  TempFolder dir;
  const std::string path = dir / "long.txd";
  const std::string name(200, 'n');  // beyond any short-string buffer
  ASSERT_TRUE(Succeeded(WriteHistoryFile(path, HistoryRecord{name, {name}, 0, {}})));
  Session s;
  ASSERT_EQ(ValueOrFail(s.LoadHistory(path)), true);
  // The argument is the session's own field, passed to a method that works on that same session.
  // The full 200 characters must survive even if the pattern is rewritten while the name is being
  // read.
  ASSERT_TRUE(Succeeded(s.Compile(s.Pattern.HistoryName, "")));
  EXPECT_EQ(s.Pattern.HistoryName, name);
  EXPECT_EQ(s.Pattern.PrimaryPattern, name);
}

TEST(HistoryOpen, LoadsStateAndSettlesTheContentList) {
  TempFolder dir;
  const std::string path = dir / "h.txd";
  ASSERT_TRUE(
      Succeeded(WriteHistoryFile(path, HistoryRecord{"Abc", {"x", "ABC"}, 4, {{"/d/f", 3}}})));

  Session s;
  // Ticked beforehand so that the load has something to clear: option bits 4 turn skipLineBreaks
  // on and must also turn this box off.
  s.Boxes.distinguishWidthKana = true;
  ASSERT_EQ(ValueOrFail(s.LoadHistory(path)), true);
  EXPECT_EQ(s.Pattern.HistoryName, "Abc");
  EXPECT_EQ(s.HistoryPath, path);
  EXPECT_EQ(s.Hits, (HitList{{"/d/f", 3}}));
  EXPECT_TRUE(s.Boxes.skipLineBreaks);
  EXPECT_FALSE(s.Boxes.distinguishWidthKana);
  s.SettleContentList(false);  // "ABC" is the name, letter case aside
  EXPECT_EQ(s.ContentList, (std::vector<std::string>{"x", "ABC"}));

  ASSERT_EQ(ValueOrFail(s.LoadHistory(path)), true);
  // With true, letter case counts: "ABC" no longer matches the name "Abc", so the list is replaced
  // by the name alone.
  s.SettleContentList(true);
  EXPECT_EQ(s.ContentList, (std::vector<std::string>{"Abc"}));
}

TEST(SessionRun, StartReplacesAnOpenedResultSetAndCapturesTheSettings) {
  TempFolder dir;
  const std::string opened = dir / "old.txd";
  ASSERT_TRUE(Succeeded(WriteHistoryFile(opened, HistoryRecord{"old", {"old"}, 0, {{"/d/1", 1}}})));
  Session s;
  // Loading first gives the session hits and a HistoryPath, which BeginRun has to drop; otherwise
  // the later save would overwrite the old history.
  ASSERT_EQ(ValueOrFail(s.LoadHistory(opened)), true);
  s.Boxes.optionsOn = true;
  s.Boxes.caseSensitive = true;

  ASSERT_TRUE(s.Compile("abc", "txt/ doc").ok());
  s.ContentList = {"abc"};
  SearchLimits limits;
  limits.sizeFilterOn = true;
  limits.sizeMode = SizeMode::AtLeast;
  limits.sizeCount = 10;
  limits.sizeUnit = 2;
  s.BeginRun(MakeSearchOptions("abc", "txt/ doc", s.Boxes, limits));

  EXPECT_TRUE(s.Hits.empty());
  EXPECT_TRUE(s.HistoryPath.empty());
  EXPECT_TRUE(s.FreshResults);
  EXPECT_TRUE(s.Request.boxes.optionsOn);
  EXPECT_EQ(s.Request.content, "abc");
  // The name box is split at the slash and the blank after it is kept, so the second filter is "
  // doc" with its leading space.
  EXPECT_EQ(BuildNameFilters(s.Request.nameBox), (std::vector<std::string>{"txt", " doc"}));
  // Unit 2 shifts the count by 20 bits: 10 becomes 10 << 20 = 10485760 bytes.
  EXPECT_EQ(s.Request.size, (SizeLimit{SizeMode::AtLeast, 10u << 20}));
  EXPECT_EQ(s.Request.date, std::nullopt);

  // The new result set is saved into a new file, not over the one opened before.
  s.Hits = {{"/n/1", 4}};
  SaveOutcome saved = s.SaveResultHistory(dir / "new", 1765717509);
  ASSERT_EQ(saved.status, SaveStatus::Written) << saved.error;
  EXPECT_NE(saved.target, opened);
  EXPECT_EQ(ValueOrFail(ReadHistoryFile(opened))->name, "old");
  // The saved option bits come from the session's boxes, so the record has to match OptionBitsOf
  // for the boxes ticked above.
  EXPECT_EQ(ValueOrFail(ReadHistoryFile(saved.target)),
            (HistoryRecord{"abc", {"abc"}, OptionBitsOf(s.Boxes), {{"/n/1", 4}}}));
}

// The Start step takes what the user set, with both texts in CP932, once; a text CP932 cannot
// hold is refused with the message that names its character, and nothing else is taken.
TEST(SessionStart, SettingsTakeEverythingSetWithTheTextsInCp932) {
  Session s;
  s.ContentText = "資料 abc";
  s.NameBoxText = "表/ txt";
  s.Boxes.optionsOn = true;
  s.Boxes.commaIsText = true;
  s.Limits = {true, SizeMode::AtLeast, 5, 2, true, "2024", {2024, 1, 2}, {2024, 3, 4}};

  const SearchOptions options = ValueOrFail(s.StartSettings());
  EXPECT_EQ(options.content, "\x8E\x91\x97\xBF abc");
  EXPECT_EQ(options.nameBox, "\x95\x5C/ txt");  // the second byte of 表 is "\\", not a separator
  EXPECT_TRUE(options.boxes.optionsOn && options.boxes.commaIsText);
  // Splitting works on the converted bytes, and 0x5C inside the two-byte character must not cut it
  // in half.
  EXPECT_EQ(BuildNameFilters(options.nameBox), (std::vector<std::string>{"\x95\x5C", " txt"}));
  // The limits are worked out here: 5 MB, and the year read as a number.
  EXPECT_EQ(options.size, (SizeLimit{SizeMode::AtLeast, 5u << 20}));
  EXPECT_EQ(options.date, (DateLimit{2024, {2024, 1, 2}, {2024, 3, 4}}));
  // A box left unticked gives no limit, whatever its row holds.
  s.Limits.sizeFilterOn = false;
  s.Limits.dateFilterOn = false;
  const SearchOptions unticked = ValueOrFail(s.StartSettings());
  EXPECT_EQ(unticked.size, std::nullopt);
  EXPECT_EQ(unticked.date, std::nullopt);

  // The same character, which CP932 lacks, is put first in the content and then in the name box,
  // so both texts are shown to be checked.
  for (auto [content, nameBox] :
       {std::pair{"\xF0\x9F\x98\x80", "txt"}, std::pair{"abc", "\xF0\x9F\x98\x80"}}) {
    s.ContentText = content;
    s.NameBoxText = nameBox;
    const Result<SearchOptions> refused = s.StartSettings();
    ASSERT_FALSE(refused.ok()) << content << " / " << nameBox;
    std::string expected;
    // Converting the character by itself must give the identical message, so the refusal does not
    // depend on which box held it.
    EXPECT_EQ(refused.error(), TypedTextToCp932("\xF0\x9F\x98\x80", expected).error());
  }
}

}  // namespace
}  // namespace corvela
