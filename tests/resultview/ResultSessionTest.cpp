// The result view's widget-free session: the run's hits on their way into the hit list, a
// rescan's outcomes applied to rows, the save question.
#include "resultview/ResultSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvela {
namespace {

HitList Numbered(const std::string& prefix, size_t n) {
  HitList hits;
  for (size_t i = 0; i < n; ++i) hits.push_back(Hit{prefix + std::to_string(i), int64_t(i)});
  return hits;
}

TEST(RunIntake, BatchesMoveOverInStepsInTheOrderFoundAndAreKeptForUndo) {
  RunIntake intake;
  EXPECT_FALSE(intake.Waiting());
  HitList hits;
  EXPECT_FALSE(intake.MoveStep(hits));  // nothing waits

  const size_t big = RunIntake::kStep + 5;
  intake.Arrive(Numbered("a", big));
  intake.Arrive(HitList{});  // an empty take adds no batch
  intake.Arrive(Numbered("b", 3));
  ASSERT_TRUE(intake.Waiting());

  // One step moves at most kStep hits, never past its batch.
  EXPECT_TRUE(intake.MoveStep(hits));
  EXPECT_EQ(hits.size(), RunIntake::kStep);
  EXPECT_TRUE(intake.MoveStep(hits));
  EXPECT_EQ(hits.size(), big);
  EXPECT_FALSE(intake.MoveStep(hits));
  EXPECT_FALSE(intake.Waiting());

  HitList expected = Numbered("a", big);
  for (Hit& h : Numbered("b", 3)) expected.push_back(h);
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(intake.TakeFound(), expected);
  EXPECT_TRUE(intake.TakeFound().empty());
}

TEST(Rescan, OutcomesGoToTheirRowsByKind) {
  // Four rows; the narrowing and list searches hand over from the last row to the first, the
  // rescan for a content from the first to the last.
  const std::vector<std::string> paths = {"/r0", "/r1", "/r2", "/r3"};
  const auto pathOf = [&](int row) -> const std::string& { return paths[size_t(row)]; };
  using W = Rescan::RowChange::What;
  struct Case {
    Rescan::Kind kind;
    std::vector<Hit> outcomes;
    std::vector<std::pair<W, int>> changes;
    std::vector<int> missing;
    int found, topmost;
  };
  const Case cases[] = {
      {Rescan::Narrow,
       {{"/r3", 5}, {"/r2", -1}, {"/r1", 0}, {"/r0", -1}},
       {{W::Found, 3}, {W::None, -1}, {W::Found, 1}, {W::None, -1}},
       {2, 0},
       0,
       -1},
      {Rescan::List,
       {{"/r3", -1}, {"/r2", 7}, {"/r1", -1}, {"/r0", 9}},
       {{W::NotFound, 3}, {W::Found, 2}, {W::NotFound, 1}, {W::Found, 0}},
       {},
       2,
       0},
      {Rescan::Content, {{"/r0", 1}, {"/r1", -1}}, {{W::Found, 0}, {W::NotFound, 1}}, {}, 0, -1},
      // A path that is not the row's leaves the row alone, and the rows after keep their places.
      {Rescan::Content, {{"/elsewhere", 1}, {"/r1", 2}}, {{W::None, -1}, {W::Found, 1}}, {}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    Rescan rescan;
    rescan.kind = c.kind;
    rescan.rowsAtStart = int(paths.size());
    for (size_t k = 0; k < c.outcomes.size(); ++k) {
      const Rescan::RowChange change = rescan.Next(c.outcomes[k], int(paths.size()), pathOf);
      EXPECT_EQ(change.what, c.changes[k].first) << k;
      EXPECT_EQ(change.row, c.changes[k].second) << k;
    }
    EXPECT_EQ(rescan.applied, c.outcomes.size());
    EXPECT_EQ(rescan.missing, c.missing);
    EXPECT_EQ(rescan.found, c.found);
    EXPECT_EQ(rescan.topmostFound, c.topmost);
  }

  // Rows removed since (fewer rows than at the start): an outcome without its row changes nothing.
  Rescan narrow;
  narrow.kind = Rescan::Narrow;
  narrow.rowsAtStart = 4;
  EXPECT_EQ(narrow.Next({"/r3", -1}, 2, pathOf).what, W::None);
  EXPECT_TRUE(narrow.missing.empty());
}

TEST(SaveQuestion, AskedForFreshRowsOrAChangeNamingTheHistory) {
  const std::string name = "\x83\x65\x83\x58\x83\x67";  // テスト in CP932
  struct Case {
    std::string history, converted;
    bool modified, fresh;
    std::optional<std::string> question;
  };
  const Case cases[] = {
      {"", "", false, false, std::nullopt},
      {name, "", false, false, std::nullopt},
      {"", "", false, true, "検索内容を保存しますか？"},
      {name, "", false, true, "履歴名 [ テスト ]\n検索内容を保存しますか？"},
      {name, "", true, false, "履歴名 [ テスト ]\n変更した検索内容を保存しますか？"},
      // A conversion that made the content names the result.
      {name, "abc", false, true, "履歴名 [ abc ]\n検索内容を保存しますか？"},
      // Without a history name the conversion is not named.
      {"", "abc", true, false, "検索内容を保存しますか？"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaveQuestion(c.history, c.converted, c.modified, c.fresh), c.question)
        << c.history << "|" << c.converted << "|" << c.modified << c.fresh;
  }
}

}  // namespace
}  // namespace corvela
