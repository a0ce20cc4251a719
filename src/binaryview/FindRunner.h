// Runs one find-next on a worker thread, so that the binary view stays live on a large file and
// its stop button works. The outcome comes back on the window's thread.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>

#include "binaryview/PageSearch.h"
#include "controls/BackgroundJob.h"

namespace corvela {

class FindRunner : public QObject {
  Q_OBJECT

 public:
  explicit FindRunner(QObject* parent = nullptr) : QObject(parent) {}
  // `file` must stay open until finished() has come. False when a find is running already.
  bool Start(const PagedFile& file, FindJob job);
  void Stop() { job_.Stop(); }
  bool Running() const { return job_.Running(); }
  // The page the find has reached, for the progress display.
  int64_t PageReached() const { return page_.load(); }

 signals:
  void finished(corvela::FindOutcome outcome);
  // The find has got further (now at PageReached()): told by the find's thread as it gets there,
  // with never more than one of these waiting for the window.
  void progressed();

 private:
  std::atomic<int64_t> page_{0};     // written by the find's thread
  std::atomic<bool> toldOf_{false};  // a progressed() waits for the window
  // Declared last, so its end (which stops a find still running and waits for it) comes first.
  BackgroundJob<FindOutcome> job_{this};
};

}  // namespace corvela
