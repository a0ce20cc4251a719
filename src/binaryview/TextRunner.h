// Reads a document's whole text on a worker thread for the binary view's plain-text mode, so that
// the view stays live while a large document is read and its stop button works. The text comes
// back on the window's thread.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <string>

#include "binaryview/DocumentPages.h"
#include "controls/BackgroundJob.h"

namespace corvela {

class TextRunner : public QObject {
  Q_OBJECT

 public:
  explicit TextRunner(QObject* parent = nullptr) : QObject(parent) {}
  // `file` must stay open until finished() has come. False when a read is running already.
  bool Start(const PagedFile& file, std::string path, DocumentLimits limits = {});
  void Stop() { job_.Stop(); }
  bool Running() const { return job_.Running(); }
  // The text bytes read so far, for the progress display.
  uint64_t BytesRead() const { return bytes_.load(); }
  // What the read came to, once finished() has come (the text is moved out, not copied).
  DocumentPages Take() { return std::move(pages_); }

 signals:
  void finished();
  // More text has been read (BytesRead()): told by the reading thread, with never more than one
  // of these waiting for the window.
  void progressed();

 private:
  std::atomic<uint64_t> bytes_{0};   // written by the reading thread
  std::atomic<bool> toldOf_{false};  // a progressed() waits for the window
  DocumentPages pages_;
  // Declared last, so its end (which stops a read still running and waits for it) comes first.
  BackgroundJob<DocumentPages> job_{this};
};

}  // namespace corvela
