// corvela-pdf-text: the text of the PDF file open on standard input, page by page, framed for the
// scanner that started it. A page poppler spins inside then costs only this process, which the
// scanner kills at the file's time budget or the run's stop.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "engine/PdfFrames.h"

namespace {

using namespace corvela::pdf_frames;

bool WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteKind(char kind) {
  return WriteAll(&kind, 1);
}

}  // namespace

int main() {
  // poppler writes every syntax error of a damaged file to stderr; the scanner needs none of it.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  struct stat in;
  if (::fstat(STDIN_FILENO, &in) != 0 || !S_ISREG(in.st_mode)) return WriteKind(kDamaged) ? 0 : 1;
  // Opening the descriptor's own name gives poppler a file position of its own: the scanner's
  // descriptor, shared with this one, keeps its position.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file("/proc/self/fd/0"));
  if (!doc) return WriteKind(kDamaged) ? 0 : 1;
  if (doc->is_locked()) return WriteKind(kLocked) ? 0 : 1;
  if (!WriteKind(kOpened)) return 1;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    std::u16string units;
    if (page) {
      const poppler::ustring text = page->text();
      units.assign(text.begin(), text.end());
    }
    const PageHead head{static_cast<uint32_t>(i + 1), static_cast<uint32_t>(units.size())};
    if (!WriteKind(kPage) || !WriteAll(&head, sizeof head) ||
        !WriteAll(units.data(), units.size() * sizeof(char16_t))) {
      return 1;
    }
  }
  return WriteKind(kEnd) ? 0 : 1;
}
