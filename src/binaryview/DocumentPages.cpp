/*
 * Reads a document's whole text into one string, after a cheap look at the first bytes has ruled
 * out other files. The result starts as NoDocument and changes only on a stop, a problem or a
 * complete read. Partial text is cleared before a stopped or unreadable result is returned.
 */
#include "binaryview/DocumentPages.h"

#include "engine/Scanner.h"

namespace corvela {

bool LooksLikeDocument(const PagedFile& file, std::string_view path) {
  if (!file.IsOpen() || file.Descriptor() < 0 || LowerExtension(path) == "rtf") return false;
  unsigned char first[8];
  const FileRead got = file.ReadAt(0, first, sizeof first);
  return !got.Failed() && MayBeDocument(first, got.bytes);
}

DocumentPages ReadDocumentPages(const PagedFile& file, std::string_view path,
                                const DocumentLimits& limits, const std::atomic<bool>* stop,
                                const std::function<void(uint64_t)>& progress) {
  DocumentPages pages;
  if (!LooksLikeDocument(file, path)) return pages;
  // A copy, because the caller's limits are const and the stop flag has to reach OpenDocument as
  // well.
  DocumentLimits stoppable = limits;
  stoppable.stop = stop;
  DocumentOpen opened = OpenDocument(file.Descriptor(), LowerExtension(path), stoppable);
  const auto stopped = [&] {
    if (stop == nullptr || !stop->load(std::memory_order_relaxed)) return false;
    pages.outcome = DocumentPages::Outcome::Stopped;
    pages.text.clear();
    return true;
  };
  // A stop ends the PDF text helper's wait too, with no problem of the document's own.
  if (stopped()) return pages;
  if (!opened.text) {
    if (opened.problem != DocumentProblem::None) {
      pages.outcome = DocumentPages::Outcome::Unreadable;
      pages.problem = opened.problem;
    }
    // No text and no problem leaves the outcome at NoDocument, so the caller keeps to the file's
    // bytes.
    return pages;
  }
  for (bool more = true; more;) {
    if (stopped()) return pages;
    more = opened.text->Next(pages.text);
    if (progress) progress(pages.text.size());
  }
  // Checked before the problem is asked for, so a stop during the last piece is reported as
  // Stopped and not as Unreadable.
  if (stopped()) return pages;
  pages.problem = opened.text->Problem();
  if (pages.problem != DocumentProblem::None) {
    pages.outcome = DocumentPages::Outcome::Unreadable;
    pages.text.clear();
    return pages;
  }
  pages.outcome = DocumentPages::Outcome::Text;
  return pages;
}

}  // namespace corvela
