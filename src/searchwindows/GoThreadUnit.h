// The window side of a search: the Start button's steps, the count before the run, the run
// shown in the result view and what follows it, and the main window's "ビュー" button. The
// worker itself is a SearchRun owned by the result view.
#pragma once

#include <functional>

#include "engine/SearchRequest.h"
#include "engine/SearchRun.h"
#include "engine/Walker.h"
#include "resultview/ViewUnit.h"

namespace corvela {

class TForm1;
struct Session;

// The worker of a search run.
using TGoThread = SearchRun;

struct SearchServices {
  ViewServices view;
  RunOptions run;  // scanning threads, the volumes of the walk of all drives
  // The countdown and the power call after a run with the power-off box ticked.
  std::function<void(Session& session)> powerOffAfterSearch;
};

// The browser's selection, or its folder, or (with the volumes shown) every volume.
SearchRoots RootsOf(TForm1& form);

// "開始": compile the content, a new content list, the power-off choice, the search, the
// power-off.
void SpeedButton3Click(TForm1& form, const SearchServices& services);
// Count (the counting dialog can cancel), capture the request, run and show; after a run with
// the power-off box ticked the result is saved without asking. False when the count was
// cancelled, so that nothing ran. `settings` are those the content was compiled with.
bool SearchAndShow(TForm1& form, const SearchServices& services, const SearchSettings& settings);
// "ビュー": an empty view, or the result saved after a power-off run.
void SpeedButton7Click(TForm1& form, const ViewServices& services);

// Brings the Start and View buttons to life, and rehearses a result view this long after (see
// TViewDlg::Rehearse).
void InstallSearchFeatures(TForm1& form, SearchServices services);
constexpr int kRehearsalDelayMs = 200;

}  // namespace corvela
