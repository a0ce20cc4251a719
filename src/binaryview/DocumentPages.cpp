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
  DocumentOpen opened = OpenDocument(file.Descriptor(), LowerExtension(path), limits);
  if (!opened.text) {
    if (opened.problem != DocumentProblem::None) {
      pages.outcome = DocumentPages::Outcome::Unreadable;
      pages.problem = opened.problem;
    }
    return pages;
  }
  for (bool more = true; more;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      pages.outcome = DocumentPages::Outcome::Stopped;
      pages.text.clear();
      return pages;
    }
    more = opened.text->Next(pages.text);
    if (progress) progress(pages.text.size());
  }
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
