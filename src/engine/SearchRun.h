// One search run: the counting walk or the search walk on a worker thread, candidates scanned
// by a pool of scanner threads, hits handed over in exactly the order one thread would find
// them. The windows poll it; the command line drains it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/HitList.h"
#include "engine/SearchOptions.h"
#include "engine/Walker.h"

namespace corvela {

// Scans one candidate: the offset of its first hit, or none, or why it could not be read. Must
// return soon once `stop` is set.
using ScanFunction =
    std::function<ScanOutcome(const WalkedFile& file, const std::atomic<bool>& stop)>;
// Called once on each scanning thread, so that every thread has its own scanner and buffer.
using ScannerFactory = std::function<ScanFunction()>;

struct RunOptions {
  unsigned threads = 0;   // scanning threads; 0: one per core, eight at most
  size_t queueDepth = 0;  // files in flight between the walker and the collector; 0: default
  // The drives of the walk of all drives; default ListDrives().
  std::function<std::vector<std::string>()> listDrives;
  // Devices of the pseudo file systems; default PseudoFileSystemDevices().
  std::function<std::set<dev_t>()> pseudoDevices;
  // Keep the entries that could not be read, for TakeProblems (the windows pass them over).
  bool keepProblems = false;
  // Every candidate scanned to its end is handed over, one without the content (or unreadable)
  // at offset -1, so the hand-over is one entry per candidate in candidate order (a rescan of
  // listed rows). A scan cut short by the stop is not handed over, nor is anything after it: a
  // stopped run hands over the outcomes of a first part of the candidates.
  bool reportMisses = false;
  // With more than one scanning thread: open the next files ahead of the scanners and have the
  // system fetch them, so that a cold disk has many reads in flight.
  bool readAhead = true;
};

// An entry the search walk could not read: a folder it could not list, or a file it could not
// open or read. `error` is the system's error number.
struct ReadProblem {
  std::string path;
  int error = 0;
  bool operator==(const ReadProblem&) const = default;
};

// A copy of the shared progress.
struct RunProgress {
  uint64_t FilesExamined = 0;
  // Candidates whose scan has ended, and files listed without reading, in whatever order they
  // end: with several threads the hand-over waits for the candidates before, this does not.
  uint64_t FilesDone = 0;
  std::string CurrentFile;
  std::string CountingLocation;
  uint64_t TargetTotal = 0;  // the counting walk's result, once it has finished
  bool finished = false;
  bool stopped = false;  // a stop was requested
  // UTF-8: why the run could not start (it is then finished at once), or why it ended early
  // (a lack of memory; a stop was then requested); empty otherwise.
  std::string error;
  bool failed = false;  // the run could not start or could not go on: see `error`
};

class SearchRun {
 public:
  SearchRun(SearchOptions search, SearchRoots roots, ScannerFactory factory,
            RunOptions options = {});
  ~SearchRun();  // stops and waits for the worker
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  // Each run object runs once: either the counting walk or the search; a second start is
  // ignored. When no thread can be started, the run is finished at once with the error in its
  // progress; when only some scanning threads start, the run goes on with those.
  void StartCount();
  void StartSearch();
  // Called once on the run's own thread right after the run has finished, so that a waiting
  // window can look at once instead of at its next poll; Take reports the end by then. Set it
  // before the start.
  void SetFinishedNotice(std::function<void()> notice) { finishedNotice_ = std::move(notice); }
  // Called on one of the run's threads when something new waits since the last Take (a hit, a
  // file examined or scanned), once until the next Take, so that a window looks when there is
  // something to see instead of polling. Set it before the start.
  void SetNewsNotice(std::function<void()> notice) { newsNotice_ = std::move(notice); }

  // The stop flag: ends the counting walk, the search walk and the scanners at their next entry
  // or block. What was found stays.
  void RequestStop() { stop_.store(true); }
  const std::atomic<bool>& StopFlag() const { return stop_; }

  // Blocks until `minHits` new hits are waiting, the run has ended, or `timeout` has passed.
  void WaitForNews(std::chrono::milliseconds timeout, size_t minHits = 1);
  // Moves the hits found since the last call to the end of `newHits` and copies the progress.
  RunProgress Take(HitList& newHits);
  // Moves the entries found unreadable since the last call (in walk order, kept only with
  // RunOptions::keepProblems) to the end of `problems`.
  void TakeProblems(std::vector<ReadProblem>& problems);
  // Waits for the worker to end (at once when it never started).
  void Wait();

 private:
  class Pipeline;
  class Sink;

  void RunSearchBody();
  void SearchAll();
  void RunCountBody();
  // A scanned candidate's outcome, in candidate order; `cut`: the stop ended its scan early.
  void AddOutcome(std::string path, const ScanOutcome& outcome, bool cut);
  void AddHit(std::string path, int64_t offset, TextForm form = TextForm::Cp932);
  void AddProblem(std::string path, int error);
  // The same under mu_; true when a waiter is to be woken (after mu_ is let go).
  bool AddOutcomeLocked(std::string&& path, const ScanOutcome& outcome, bool cut);
  bool AddHitLocked(std::string&& path, int64_t offset, TextForm form);
  void AddProblemLocked(std::string&& path, int error);
  // Ends the run for `error` (about `path`, when given): the stop is requested and the reason
  // kept in the progress. The first reason stays.
  void Fail(const std::string& path, int error);
  void FailLocked(const std::string& path, int error) noexcept;  // under mu_
  void Finish();
  // Something changed that the next Take shows: the news notice, when it is due.
  void Tell();
  unsigned ThreadCount() const;

  void Start(void (SearchRun::*body)());

  // Set at construction, read by every thread.
  const SearchOptions search_;
  SearchRoots roots_;  // its list of files is let go by the run's thread once walked
  const ScannerFactory factory_;
  const RunOptions options_;

  std::function<void()> finishedNotice_;  // set before the start, called by Finish
  std::function<void()> newsNotice_;      // set before the start, called by Tell
  std::atomic<bool> newsArmed_{true};     // no notice given since the last Take
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  // Counted by the walker for every file and read by the pollers without any lock.
  std::atomic<uint64_t> filesExamined_{0};
  std::atomic<uint64_t> filesDone_{0};  // likewise, for RunProgress::FilesDone
  std::thread worker_;                  // started and joined by the owner's thread only
  // reportMisses: a cut scan has been met. Guarded by mu_.
  bool outcomesEnded_ = false;

  std::mutex mu_;
  std::condition_variable news_;       // under mu_: hits waiting, or the run finished
  HitList pending_;                    // guarded by mu_: hits not yet taken
  std::vector<ReadProblem> problems_;  // guarded by mu_: entries not read, not yet taken
  size_t wantHits_ = 1;   // guarded by mu_: the batch a waiter in WaitForNews asked for
  RunProgress progress_;  // guarded by mu_ (FilesExamined is filesExamined_ instead)
};

// The counting walk over the chosen roots (CountingLocation told through `onLocation`), with
// `threads` threads.
uint64_t CountTargets(const SearchRoots& roots, const WalkSettings& settings,
                      const std::atomic<bool>& stop, unsigned threads,
                      const std::function<std::vector<std::string>()>& listDrives,
                      const std::function<void(const std::string&)>& onLocation);

// The search walk over the chosen roots, reporting to `sink`.
void RunSearch(const SearchRoots& roots, const WalkSettings& settings,
               const std::atomic<bool>& stop,
               const std::function<std::vector<std::string>()>& listDrives, WalkSink& sink);

}  // namespace corvela
