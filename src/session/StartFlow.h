// The Start button's steps over a session, without their windows: the settings are taken once,
// and the compile, the count, the run and the save after a power-off run all use them. The
// windows put their dialogs (the power-off choice, the count, the result view) between the steps.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "engine/Result.h"
#include "engine/SearchOptions.h"
#include "engine/SearchRun.h"
#include "session/Session.h"

namespace corvela {

class StartFlow {
 public:
  explicit StartFlow(Session& session) : session_(session) {}

  // The options with the texts in CP932 (a character without a CP932 form is refused), a
  // converter state that did not make this content dropped, the compile, a content list of the
  // content alone. The text to show when the search cannot start.
  Result<> Prepare();
  // What Prepare took; only after it succeeded.
  const SearchOptions& Options() const { return *options_; }

  // The run over `roots` for counting the files first; it stops with its stop flag.
  std::unique_ptr<SearchRun> CountingRun(const SearchRoots& roots, const RunOptions& options) const;
  // The count went through: the run begins (a new, empty result set, its options kept). The
  // maker of the search run keeps its own copies, so nothing the windows do during the run
  // reaches the scanners.
  std::function<std::unique_ptr<SearchRun>()> BeginRun(const SearchRoots& roots,
                                                       const RunOptions& options);
  // The result view has closed on the run: after a power-off run the result is saved without
  // asking into a new file named by `now`, and is waiting to be viewed once written.
  void RunShown(std::time_t now);
  // The end of the steps; `ran`: the count was not cancelled. The conversion was made for this
  // search and ends with it. True when the power-off follows.
  bool End(bool ran);

 private:
  Session& session_;
  std::optional<SearchOptions> options_;
};

}  // namespace corvela
