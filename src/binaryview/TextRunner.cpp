/*
 * Runs ReadDocumentPages as a background job, which stores its byte count for the progress signal
 * and leaves the pages in a member before finished() is emitted.
 */
#include "binaryview/TextRunner.h"

#include "controls/WindowThread.h"

namespace corvela {

bool TextRunner::Start(const PagedFile& file, std::string path, DocumentLimits limits) {
  if (Running()) return false;
  bytes_.store(0);
  std::function<void()> tell = OnWindowThread(this, [this] {
    // Cleared before the signal, so that bytes counted while its slots run can queue another
    // notice.
    toldOf_.store(false);
    emit progressed();
  });
  return job_.Start(
      [this, &file, path = std::move(path), limits = std::move(limits),
       tell = std::move(tell)](const std::atomic<bool>& stop) {
        return ReadDocumentPages(file, path, limits, &stop, [this, &tell](uint64_t read) {
          bytes_.store(read);
          if (!toldOf_.exchange(true)) tell();
        });
      },
      [this](DocumentPages pages) {
        pages_ = std::move(pages);
        emit finished();
      });
}

}  // namespace corvela
