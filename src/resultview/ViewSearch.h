// The result view's searches over its listed files: the state of one running rescan, and what a
// search run left behind for undo. Private to the view's sources.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "engine/HitList.h"
#include "engine/Pattern.h"
#include "engine/SearchRun.h"
#include "resultview/ViewUnit.h"

namespace corvela {

// One narrowing search, list search or rescan of the rows for a content. The files are scanned
// on a search run over the rows' paths; the outcomes come back in the order they were listed and
// go to their rows as they come.
struct TViewDlg::Rescan {
  enum Kind { Narrow = 0, List = 1, Content = 2 };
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
  QString previousShown;

  // The row the k-th outcome belongs to.
  int RowOf(size_t k) const { return kind == Content ? int(k) : rowsAtStart - 1 - int(k); }
};

// The result set a search run left, so that undo can bring it back when there is no file.
struct TViewDlg::RunResult {
  HitList hits;
  std::vector<std::string> contents;
  CompiledPattern pattern;
  QString shown;
};

}  // namespace corvela
