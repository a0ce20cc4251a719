#include "binaryview/FindRunner.h"

namespace corvela {

bool FindRunner::Start(const PagedFile& file, FindJob job) {
  if (Running()) return false;
  page_.store(job.page);
  return job_.Start(
      [this, &file, job = std::move(job)](const std::atomic<bool>& stop) {
        return RunFind(file, job, &stop, [this](int64_t reached) { page_.store(reached); });
      },
      [this](FindOutcome outcome) { emit finished(outcome); });
}

}  // namespace corvela
