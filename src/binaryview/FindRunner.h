// Runs one find-next on a worker thread, so that the binary view stays live on a large file and
// its stop button works. The outcome comes back on the window's thread.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <thread>

#include "binaryview/PageSearch.h"

namespace corvela {

class FindRunner : public QObject {
  Q_OBJECT

 public:
  explicit FindRunner(QObject* parent = nullptr) : QObject(parent) {}
  // Stops a find still running and waits for it.
  ~FindRunner() override;

  // `file` must stay open until finished() has come. False when a find is running already.
  bool Start(const PagedFile& file, FindJob job);
  void Stop() { stop_.store(true); }
  bool Running() const { return running_; }
  // The page the find has reached, for the progress display.
  int64_t PageReached() const { return page_.load(std::memory_order_relaxed); }

 signals:
  void finished(corvela::FindOutcome outcome);

 private:
  void Join();

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> page_{0};
  bool running_ = false;
};

}  // namespace corvela
