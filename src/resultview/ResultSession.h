// The widget-free part of the result view's session: the run's hits on their way into the hit
// list, the bookkeeping of a rescan of the listed rows, what a run left for undo, and what the
// save question at the close needs. The window owns these and shows what they decide.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/HitList.h"
#include "engine/Pattern.h"
#include "engine/SearchRun.h"

namespace corvela {

// Batches taken from a run, moved into the hit list a step at a time so that a tick of the
// window stays short however far behind it is. What was moved is kept in the order found, for
// undo of the run's result.
class RunIntake {
 public:
  static constexpr size_t kStep = 1024;

  void Reserve(size_t hits) { found_.reserve(hits); }
  void Arrive(HitList&& batch);
  bool Waiting() const { return !arrived_.empty(); }
  // Moves up to kStep waiting hits to the end of `hits`; false once none wait.
  bool MoveStep(HitList& hits);
  // The hits moved so far, in the order found; the intake keeps none after.
  HitList TakeFound() { return std::move(found_); }

 private:
  std::deque<HitList> arrived_;
  size_t movedOfFirst_ = 0;  // hits of the first batch already moved
  HitList found_;
};

// One narrowing search, list search or rescan of the rows for a content. The files are scanned
// on a search run over the rows' paths; the outcomes come back in the order they were listed and
// go to their rows as they come.
struct Rescan {
  enum Kind { Narrow = 0, List = 1, Content = 2 };
  // What one outcome does to its row.
  struct RowChange {
    enum What { None, Found, NotFound } what = None;
    int row = -1;
  };

  Kind kind = Narrow;
  std::unique_ptr<SearchRun> run;
  HitList outcomes;          // taken from the run, not yet applied
  int rowsAtStart = 0;       // narrowing and list searches go from the last row to the first
  size_t applied = 0;        // outcomes applied so far
  std::vector<int> missing;  // narrowing: rows whose file lacks the content, removed at the end
  int found = 0;             // list search: files holding the content
  int topmostFound = -1;     // list search: the row found last (nearest the top)
  uint16_t context = 0;      // the content context of the rows given a hit of the new content
  // Narrowing and list searches put the content searched before them back afterwards.
  CompiledPattern previousPattern;
  std::string previousShown;  // UTF-8

  // The row the k-th outcome belongs to.
  int RowOf(size_t k) const { return kind == Content ? int(k) : rowsAtStart - 1 - int(k); }
  // The next outcome, over rows whose paths `pathOf` gives (of `rowCount` rows): the change to
  // its row, counted here. Rows do not move during a rescan; a path that does not match is left
  // alone all the same. A narrowing search's rows without the content are only noted (missing).
  RowChange Next(const Hit& outcome, int rowCount,
                 const std::function<const std::string&(int row)>& pathOf);
};

// The result set a search run left, so that undo can bring it back when there is no file.
struct RunResult {
  HitList hits;
  std::vector<std::string> contents;
  CompiledPattern pattern;
  std::string shown;  // UTF-8
};

// The save question at the close: its text (UTF-8), or none when it is not asked (no fresh rows
// and nothing changed). `historyName` and `convertedSource` are CP932; a conversion names the
// result when it made the content.
std::optional<std::string> SaveQuestion(const std::string& historyName,
                                        const std::string& convertedSource, bool modified,
                                        bool freshRows);

}  // namespace corvela
