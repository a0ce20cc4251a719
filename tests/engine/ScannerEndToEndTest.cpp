// End to end: the walker, the run and the real scanner together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/ScannerFactory.h"
#include "engine/SearchRun.h"
#include "engine/TreeFixture.h"

namespace corvela {
namespace {

using testing::TempTree;

HitList RunToEnd(SearchRun& run) {
  HitList hits;
  RunProgress p;
  do {
    run.WaitForNews(std::chrono::milliseconds(50));
    p = run.Take(hits);
  } while (!p.finished);
  run.Wait();
  run.Take(hits);
  return hits;
}

HitList SearchWithScanner(const TempTree& t, const std::string& content, const std::string& nameBox,
                          OptionBoxes boxes, unsigned threads) {
  CompiledPattern pattern;
  CompileOutcome c = CompileSearchContent(content, nameBox, boxes, ConverterState{}, pattern);
  EXPECT_TRUE(c.ok()) << c.error();
  SearchRequest r;
  r.OptionsApplied = boxes.optionsOn;
  r.ContentAtStart = content;
  r.NameFilters = BuildNameFilters(nameBox);
  r.Boxes = boxes;
  RunOptions o;
  o.threads = threads;
  SearchRun run(r, SearchRoots{{}, t.Root()},
                MakeScannerFactory(pattern, MakeMatchOptions(pattern, r, boxes)), o);
  run.StartSearch();
  return RunToEnd(run);
}

TEST(SearchRunWithScanner, FirstHitsInWalkOrderAndSpecialFilesNeverOpened) {
  TempTree t;
  t.File("a.txt", "..needle..needle");
  t.File("b/c.txt", std::string(3 << 20, 'x') + "needle");
  t.File("b/none.txt", "nothing here");
  t.File("empty", "");
  t.Fifo("pipe");
  t.Link("zero", "/dev/zero");
  OptionBoxes boxes;
  boxes.includeSystem = true;  // the FIFO and the device link are examined, never read
  for (unsigned threads : {1u, 2u}) {
    EXPECT_EQ(SearchWithScanner(t, "needle", "", boxes, threads),
              (HitList{{t.Path("a.txt"), 2}, {t.Path("b/c.txt"), 3 << 20}}))
        << threads;
  }

  // Empty content, a name typed, the options box unticked: no filter applies and the scanner
  // lists every file that is not empty.
  EXPECT_EQ(SearchWithScanner(t, "", "txt", OptionBoxes{}, 2),
            (HitList{{t.Path("a.txt"), 0}, {t.Path("b/c.txt"), 0}, {t.Path("b/none.txt"), 0}}));
}

}  // namespace
}  // namespace corvela
