#include "binaryview/FindRunner.h"

#include <QMetaObject>

namespace corvela {

FindRunner::~FindRunner() {
  Stop();
  Join();
}

void FindRunner::Join() {
  if (thread_.joinable()) thread_.join();
}

bool FindRunner::Start(const PagedFile& file, FindJob job) {
  if (running_) return false;
  Join();  // the last find has ended: its thread only has to be collected
  running_ = true;
  stop_.store(false);
  page_.store(job.page);
  thread_ = std::thread([this, &file, job = std::move(job)] {
    const FindOutcome outcome =
        RunFind(file, job, &stop_, [this](int64_t page) { page_.store(page); });
    // Queued: the window hears the outcome on its own thread, after this thread has let go.
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
          running_ = false;
          Join();
          emit finished(outcome);
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace corvela
