// The text of a PDF file, page by page, through poppler's C++ interface.
#include <fcntl.h>
#include <poll.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DocumentOutput.h"
#include "engine/DocumentText.h"
#include "engine/FileHandles.h"
#include "engine/PdfFrames.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn passes it on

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

// The helper process that reads one PDF (see PdfFrames.h), and the pipe its text comes through.
// Every wait on it ends at the file's deadline or the run's stop; the process is then killed.
class PdfHelper {
 public:
  PdfHelper(pid_t pid, int out, std::chrono::steady_clock::time_point deadline,
            const std::atomic<bool>* stop)
      : pid_(pid), out_(out), deadline_(deadline), stop_(stop) {}
  PdfHelper(const PdfHelper&) = delete;
  PdfHelper& operator=(const PdfHelper&) = delete;
  ~PdfHelper() { End(); }

  enum class Got : uint8_t { All, Ended, TimedOut, Stopped };
  // Reads exactly `size` bytes; Ended when the helper closed its output (or died) before.
  Got Read(void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return Got::Stopped;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline_) return Got::TimedOut;
      // The stop is an atomic flag, not a descriptor: it is looked at every few tens of ms.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count() + 1;
      pollfd ready{out_.Get(), POLLIN, 0};
      const int n = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, kStopLook)));
      if (n < 0 && errno != EINTR) return Got::Ended;
      if (n <= 0) continue;
      const ssize_t got = ::read(out_.Get(), p, size);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return Got::Ended;
      p += got;
      size -= static_cast<size_t>(got);
    }
    return Got::All;
  }

  // Kills the helper (it may have ended already: it is not reaped before this) and reaps it.
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    out_.Reset();
  }

 private:
  static constexpr int64_t kStopLook = 50;
  pid_t pid_;
  UniqueFd out_;
  std::chrono::steady_clock::time_point deadline_;
  const std::atomic<bool>* stop_;
};

DocumentProblem ProblemOf(PdfHelper::Got got) {
  return got == PdfHelper::Got::TimedOut  ? DocumentProblem::TimedOut
         : got == PdfHelper::Got::Stopped ? DocumentProblem::None
                                          : DocumentProblem::Damaged;
}

class HelperPdfDocument : public DocumentText {
 public:
  HelperPdfDocument(std::unique_ptr<PdfHelper> helper, const DocumentLimits& limits,
                    bool keepLabels)
      : helper_(std::move(helper)),
        maxText_(limits.maxText),
        out_(limits.maxText, keepLabels, labels_) {
    kind_ = DocumentKind::Pdf;
  }

  bool Next(std::string& out) override {
    if (!helper_) return false;
    char kind = 0;
    PdfHelper::Got got = helper_->Read(&kind, 1);
    if (got == PdfHelper::Got::All && kind == pdf_frames::kEnd) return Stop(DocumentProblem::None);
    if (got == PdfHelper::Got::All && kind != pdf_frames::kPage) {
      return Stop(DocumentProblem::Damaged);
    }
    pdf_frames::PageHead head;
    if (got == PdfHelper::Got::All) got = helper_->Read(&head, sizeof head);
    if (got != PdfHelper::Got::All) return Stop(ProblemOf(got));
    // A page's units are at least as many CP932 bytes: more than the cap is too large unread.
    if (head.units > maxText_) return Stop(DocumentProblem::TooLarge);
    units_.resize(head.units);
    got = helper_->Read(units_.data(), units_.size() * sizeof(char16_t));
    if (got != PdfHelper::Got::All) return Stop(ProblemOf(got));
    out_.Label({0, TextLabel::Kind::Page, head.number, {}, {}});
    out_.Utf16(units_);
    out_.Char('\n');
    if (!out_.Flush(out)) return Stop(DocumentProblem::TooLarge);
    return true;
  }

 private:
  bool Stop(DocumentProblem problem) {
    problem_ = problem;
    helper_.reset();
    units_ = std::u16string();
    return false;
  }

  std::unique_ptr<PdfHelper> helper_;
  uint64_t maxText_;
  std::u16string units_;
  TextOutput out_;
};

// Starts the helper on `fd` (its standard input; its output a pipe; nothing else of ours open in
// it), with no shell and no search of PATH; null when it cannot be started.
std::unique_ptr<PdfHelper> StartHelper(int fd, const DocumentLimits& limits,
                                       std::chrono::steady_clock::time_point deadline) {
  if (limits.pdfHelper.empty() || limits.pdfHelper[0] != '/') return nullptr;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  // The child's 0 and 1 are set in turn: neither source may be one of them already.
  UniqueFd input;
  if (fd <= STDERR_FILENO) {
    input = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (input.Get() < 0) return nullptr;
    fd = input.Get();
  }
  if (writeEnd.Get() <= STDERR_FILENO) {
    writeEnd = UniqueFd(::fcntl(writeEnd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (writeEnd.Get() < 0) return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (::posix_spawn_file_actions_init(&actions) != 0) return nullptr;
  if (::posix_spawnattr_init(&attr) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return nullptr;
  }
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  bool ready =
      ::posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO) == 0 &&
      ::posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO) == 0 &&
      ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
      ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
      ::posix_spawnattr_setsigmask(&attr, &none) == 0 &&
      ::posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
      ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  std::string program = limits.pdfHelper;
  char* argv[] = {program.data(), nullptr};
  if (ready) ready = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (!ready) return nullptr;
  return std::make_unique<PdfHelper>(pid, readEnd.Release(), deadline, limits.stop);
}

DocumentOpen OpenThroughHelper(int fd, const DocumentLimits& limits, bool keepLabels) {
  const auto deadline = std::chrono::steady_clock::now() + limits.pdfBudget;
  std::unique_ptr<PdfHelper> helper = StartHelper(fd, limits, deadline);
  if (!helper) return {nullptr, DocumentProblem::Damaged};
  char kind = 0;
  const PdfHelper::Got got = helper->Read(&kind, 1);
  if (got != PdfHelper::Got::All) {
    const DocumentProblem problem = ProblemOf(got);
    // A stopped open is no document's fault: a damaged one keeps the scanner from guessing more.
    return {nullptr, problem == DocumentProblem::None ? DocumentProblem::Damaged : problem};
  }
  if (kind == pdf_frames::kLocked) return {nullptr, DocumentProblem::Encrypted};
  if (kind != pdf_frames::kOpened) return {nullptr, DocumentProblem::Damaged};
  return {std::make_unique<HelperPdfDocument>(std::move(helper), limits, keepLabels),
          DocumentProblem::None};
}

}  // namespace

DocumentOpen OpenPdfDocument(int fd, const DocumentLimits& limits, bool keepLabels) {
  if (!limits.pdfHelper.empty()) {
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !EndsLikeAPdf(fd, opened.st_size)) {
      return {nullptr, DocumentProblem::Damaged};
    }
    return OpenThroughHelper(fd, limits, keepLabels);
  }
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
