#include "binaryview/FindRunner.h"

#include "controls/WindowThread.h"

namespace corvela {

bool FindRunner::Start(const PagedFile& file, FindJob job) {
  if (Running()) return false;
  page_.store(job.page);
  // Cleared before the page is read, so a page stored after the read is told again.
  std::function<void()> tell = OnWindowThread(this, [this] {
    toldOf_.store(false);
    emit progressed();
  });
  return job_.Start(
      [this, &file, job = std::move(job), tell = std::move(tell)](const std::atomic<bool>& stop) {
        return RunFind(file, job, &stop, [this, &tell](int64_t reached) {
          page_.store(reached);
          if (!toldOf_.exchange(true)) tell();
        });
      },
      [this](FindOutcome outcome) { emit finished(outcome); });
}

}  // namespace corvela
