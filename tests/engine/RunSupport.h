// Running a search run to its end in a test, bounded in time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/HitList.h"
#include "engine/SearchRun.h"

namespace corvela::testing_support {

// Takes a run's hits until it has finished; `last`, when given, receives its final progress. A
// run still going after `limit` is asked to stop and the test fails, instead of waiting on.
inline HitList RunToEnd(SearchRun& run, RunProgress* last = nullptr,
                        std::chrono::seconds limit = std::chrono::seconds(120)) {
  HitList hits;
  RunProgress p;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool stopped = false;
  do {
    const auto now = std::chrono::steady_clock::now();
    if (!stopped && now > deadline) {
      ADD_FAILURE() << "the run had not finished after " << limit.count() << " s";
      run.RequestStop();
      stopped = true;
    } else if (stopped && now > deadline + std::chrono::seconds(30)) {
      // A run that does not end even when stopped cannot be destroyed either (its destructor
      // waits for it): end the test program with the failure instead of hanging until the
      // timeout.
      std::fprintf(stderr, "the run had not ended 30 s after its stop: giving up\n");
      std::fflush(stderr);
      std::_Exit(1);
    }
    run.WaitForNews(std::chrono::milliseconds(50));
    p = run.Take(hits);
  } while (!p.finished);
  run.Wait();
  p = run.Take(hits);
  if (last != nullptr) *last = p;
  return hits;
}

}  // namespace corvela::testing_support
