// The text of a PDF file, page by page, through poppler's C++ interface.
#include <fcntl.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DocumentOutput.h"
#include "engine/DocumentText.h"

namespace corvela::document_detail {

namespace {

// poppler writes every syntax error of a damaged file to stderr; the search says what it needs
// itself. The setting is poppler's own, made once.
void QuietPoppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

class PdfDocument : public DocumentText {
 public:
  PdfDocument(std::unique_ptr<poppler::document> doc, const DocumentLimits& limits, bool keepLabels)
      : doc_(std::move(doc)),
        pages_(doc_->pages()),
        deadline_(std::chrono::steady_clock::now() + limits.pdfBudget),
        out_(limits.maxText, keepLabels, labels_) {
    kind_ = DocumentKind::Pdf;
  }

  bool Next(std::string& out) override {
    if (problem_ != DocumentProblem::None || page_ >= pages_) return false;
    // A page that poppler cannot be stopped inside: the budget is checked before each one.
    if (page_ > 0 && std::chrono::steady_clock::now() > deadline_) {
      problem_ = DocumentProblem::TimedOut;
      return false;
    }
    std::unique_ptr<poppler::page> page(doc_->create_page(page_));
    ++page_;
    out_.Label({0, TextLabel::Kind::Page, static_cast<uint32_t>(page_), {}, {}});
    if (page) {
      const poppler::ustring text = page->text();
      std::u16string units(text.begin(), text.end());
      out_.Utf16(units);
      out_.Char('\n');
    }
    if (!out_.Flush(out)) {
      problem_ = DocumentProblem::TooLarge;
      return false;
    }
    return page_ < pages_;
  }

 private:
  std::unique_ptr<poppler::document> doc_;
  int pages_ = 0;
  int page_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  TextOutput out_;
};

// A PDF ends with its end-of-file marker; readers look for it in the last 1024 bytes. A file
// without one (a fake or a cut one) is damaged, and poppler, which would spend about a
// millisecond rebuilding what it can of such a file, is not asked.
bool EndsLikeAPdf(int fd, off_t size) {
  constexpr size_t kTail = 1024;
  char tail[kTail];
  const size_t want = static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(kTail)));
  const ssize_t got = ::pread(fd, tail, want, size - static_cast<off_t>(want));
  if (got <= 0) return false;
  return std::string_view(tail, static_cast<size_t>(got)).find("%%EOF") != std::string_view::npos;
}

}  // namespace

DocumentOpen OpenPdfDocument(int fd, const DocumentLimits& limits, bool keepLabels) {
  QuietPoppler();
  // poppler opens by name: the descriptor's own.
  const std::optional<std::string> self = OwnName(fd);
  struct stat opened;
  if (!self || ::fstat(fd, &opened) != 0) {
    // Without /proc there is no safe name for it: its text is left unread.
    return {nullptr, DocumentProblem::Damaged};
  }
  if (!EndsLikeAPdf(fd, opened.st_size)) return {nullptr, DocumentProblem::Damaged};
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(*self));
  if (!doc) return {nullptr, DocumentProblem::Damaged};
  if (doc->is_locked()) return {nullptr, DocumentProblem::Encrypted};
  return {std::make_unique<PdfDocument>(std::move(doc), limits, keepLabels), DocumentProblem::None};
}

}  // namespace corvela::document_detail
