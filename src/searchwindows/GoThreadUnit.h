// The window side of a search: the Start button's steps, the count before the run, the run
// shown in the result view and what follows it, and the main window's "ビュー" button. The
// worker itself is a SearchRun owned by the result view.
#pragma once

#include <functional>

#include "engine/SearchOptions.h"
#include "engine/SearchRun.h"
#include "engine/Walker.h"
#include "resultview/ViewUnit.h"
#include "session/StartFlow.h"

namespace corvela {

struct Session;

// The worker of a search run.
using TGoThread = SearchRun;

struct SearchServices {
  ViewServices view;
  RunOptions run;  // scanning threads, the volumes of the walk of all drives
  // The countdown and the power call after a run with the power-off box ticked.
  std::function<void(Session& session)> powerOffAfterSearch;
};

// What the Start steps need of the main window beside the window context.
struct StartHost {
  explicit StartHost(const WindowContext& with) : context(with) {}
  WindowContext context;
  QWidget* window = nullptr;  // the owner of the dialogs and of the result view
  // The browser's selection, or its folder, or (with the volumes shown) every volume.
  std::function<SearchRoots()> roots;
  std::function<void(bool on)> setStartEnabled;  // "開始", off while a search runs
  std::function<void(bool on)> setHousekeeping;  // the window's timer, stopped while one runs
  std::function<bool()> closingDown;             // the end of the session has begun
};

// "開始": compile the content, a new content list, the power-off choice, the search, the
// power-off.
void SpeedButton3Click(const StartHost& host, const SearchServices& services);
// Count (the counting dialog can cancel), keep the run's options, run and show; after a run with
// the power-off box ticked the result is saved without asking. False when the count was
// cancelled, so that nothing ran. `flow` has prepared the search.
bool SearchAndShow(const StartHost& host, const SearchServices& services, StartFlow& flow);
// "ビュー": an empty view, or the result saved after a power-off run.
void SpeedButton7Click(const WindowContext& context, QWidget* window, const ViewServices& services);

}  // namespace corvela
