// The Start button's steps without their windows: what is refused before anything else, the run
// they start, the save after a power-off run and the end of a conversion.
#include "session/StartFlow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/ResultAssert.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::TempFolder;
using testing_support::ValueOrFail;
using testing_support::WriteBytes;

// Takes from a started run until it has finished (a minute at the most, then the test fails).
RunProgress TakeToEnd(SearchRun& run, HitList& hits) {
  RunProgress p;
  for (int wait = 0; !p.finished && wait < 600; ++wait) {
    run.WaitForNews(std::chrono::milliseconds(100));
    p = run.Take(hits);
  }
  EXPECT_TRUE(p.finished);
  run.Wait();
  return p;
}

TEST(StartFlow, WhatCannotStartChangesNothing) {
  struct Case {
    const char* name;
    const char* content;
    const char* nameBox;
  };
  for (const Case& c :
       {Case{"no CP932 form", "\xF0\x9F\x98\x80", ""}, Case{"nothing to search", "", ""}}) {
    SCOPED_TRACE(c.name);
    Session s;
    s.ContentText = c.content;
    s.NameBoxText = c.nameBox;
    s.ContentList = {"before"};
    StartFlow flow(s);
    const Result<> prepared = flow.Prepare();
    ASSERT_FALSE(prepared.ok());
    EXPECT_FALSE(prepared.error().empty());
    EXPECT_EQ(s.ContentList, (std::vector<std::string>{"before"}));
  }
}

TEST(StartFlow, APreparedSearchRunsOnItsOwnCopiesAndTheConversionEndsWithIt) {
  TempFolder dir;
  WriteBytes(dir / "a.txt", "xx abc");
  WriteBytes(dir / "b.txt", "none");
  Session s;
  s.ContentText = "abc";
  // A conversion that made another content does not belong to this one.
  s.Converter.ConvertedList = ",61";
  s.Converter.ConvertedSource = "named";
  s.Hits = {{"/old", 1}};
  s.HistoryPath = dir / "old.txd";

  StartFlow flow(s);
  ASSERT_TRUE(flow.Prepare().ok());
  EXPECT_TRUE(s.Converter.ConvertedSource.empty());
  EXPECT_EQ(s.ContentList, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(flow.Options().content, "abc");
  EXPECT_EQ(s.Pattern.HistoryName, "abc");

  SearchRoots roots;
  roots.currentFolder = dir.path();
  // The count covers the files under the roots; the result set is not touched by it.
  std::unique_ptr<SearchRun> counting = flow.CountingRun(roots, {});
  counting->StartCount();
  HitList none;
  EXPECT_EQ(TakeToEnd(*counting, none).TargetTotal, 2u);
  EXPECT_EQ(s.Hits.size(), 1u);

  auto makeRun = flow.BeginRun(roots, {});
  EXPECT_TRUE(s.Hits.empty());
  EXPECT_TRUE(s.HistoryPath.empty());
  EXPECT_TRUE(s.FreshResults);
  EXPECT_EQ(s.Request.content, "abc");
  // What the windows change during the run does not reach it.
  ASSERT_TRUE(s.Compile("none", "").ok());
  std::unique_ptr<SearchRun> run = makeRun();
  run->StartSearch();
  HitList hits;
  TakeToEnd(*run, hits);
  EXPECT_EQ(hits, (HitList{{dir / "a.txt", 3}}));

  // A conversion for this search ends with it, and a run without the power-off box never powers
  // off.
  s.Converter.ConvertedSource = "named";
  EXPECT_FALSE(flow.End(true));
  EXPECT_TRUE(s.Converter.ConvertedSource.empty());
}

TEST(StartFlow, APowerOffRunIsSavedUnaskedAndPowersOffUnlessTheCountWasCancelled) {
  TempFolder dir;
  Session s;
  s.Folders.HistoryFolder = dir / "history/";
  s.ContentText = "abc";
  StartFlow flow(s);
  ASSERT_TRUE(flow.Prepare().ok());
  (void)flow.BeginRun(SearchRoots{}, {});
  s.Hits = {{"/d/a.txt", 3}};

  // Without the power-off box nothing is saved.
  flow.RunShown(1765717509);
  EXPECT_FALSE(std::filesystem::exists(dir / "history"));
  EXPECT_FALSE(s.UnviewedResult);

  s.PowerOff.afterSearch = true;
  flow.RunShown(1765717509);
  EXPECT_TRUE(s.UnviewedResult);
  ASSERT_FALSE(s.LastSavedPath.empty());
  const HistoryRecord saved = *ValueOrFail(ReadHistoryFile(s.LastSavedPath));
  EXPECT_EQ(saved.contents, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(saved.hits.ToHitList(), (HitList{{"/d/a.txt", 3}}));

  EXPECT_TRUE(flow.End(true));
  EXPECT_FALSE(flow.End(false));  // cancelled while counting: never ran
}

}  // namespace
}  // namespace corvela
