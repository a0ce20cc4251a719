// The text of the documents people keep (Word, Excel and PowerPoint files, OpenDocument files,
// PDF), pulled piece by piece as CP932 text, so that it is searched as RTF's plain text is. The
// formats are read by libzip, expat and poppler; this is only the small interface over them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvela {

// Bounds that keep a hostile document cheap: its text is passed over once it asks for more (its
// bytes are then searched as any other file's).
struct DocumentLimits {
  uint64_t maxText = uint64_t{64} << 20;       // CP932 text bytes of one file
  uint64_t maxInflated = uint64_t{1} << 30;    // bytes inflated from all the ZIP's parts
  uint64_t ratioFrom = uint64_t{1} << 20;      // a part's ratio counts once it gave this much
  uint64_t maxRatio = 200;                     // inflated bytes per compressed byte of a part
  std::chrono::milliseconds pdfBudget{15000};  // time for one PDF file
  // The PDF text helper program (an absolute path), which reads each PDF in a process that is
  // killed at the budget or the stop; empty: poppler reads it here, the budget checked between
  // pages only.
  std::string pdfHelper;
  const std::atomic<bool>* stop = nullptr;  // a run's stop, which ends the helper's wait too
};

// The default limits with the running program's PDF text helper, when it has one (a test
// program has none: it names its helper itself).
DocumentLimits ProgramDocumentLimits();

enum class DocumentProblem : uint8_t {
  None,
  Encrypted,  // a password protects the text
  Damaged,    // the container or its XML cannot be read
  TooLarge,   // the text, the inflated parts or their ratio passed the limits (a ZIP bomb)
  TimedOut,   // a PDF that took longer than its budget
};

// Error numbers for a document whose text cannot be read, carried where the system's error
// number of an unreadable file goes; far above any errno value.
inline constexpr int kDocumentErrorBase = 0x40000000;
int DocumentErrorNumber(DocumentProblem problem);
// The problem an error number stands for; None for the system's own numbers.
DocumentProblem DocumentProblemOf(int error);
// The reason an entry could not be read, for the command line: the system's text for its own
// numbers (strerror), a short English text for a document's problem.
std::string ReadErrorText(int error);

// Where the text of a page, slide, sheet or cell begins, for a preview that names it.
struct TextLabel {
  enum class Kind : uint8_t { Page, Slide, Notes, Cell };
  uint64_t offset = 0;  // in the CP932 text
  Kind kind = Kind::Page;
  uint32_t number = 0;  // page, slide or sheet number, from 1
  std::string sheet;    // UTF-8: the sheet's name (cells)
  std::string cell;     // "B2" (cells)
};

// The kinds of document, known by their content.
enum class DocumentKind : uint8_t { Word, Sheet, Slides, OdfText, OdfSheet, OdfSlides, Pdf };

class DocumentText {
 public:
  virtual ~DocumentText() = default;
  // Appends the next piece of text (CP932). False once the text has ended, also when it ended
  // early (Problem() then tells why); the text that last call appended belongs to it all the same.
  virtual bool Next(std::string& out) = 0;
  DocumentProblem Problem() const { return problem_; }
  DocumentKind Kind() const { return kind_; }
  // Kept only when asked at the open.
  const std::vector<TextLabel>& Labels() const { return labels_; }

 protected:
  DocumentProblem problem_ = DocumentProblem::None;
  DocumentKind kind_ = DocumentKind::Word;
  std::vector<TextLabel> labels_;
};

// Whether a file starting with these bytes may be a document: a ZIP ("PK\3\4"), a PDF
// ("%PDF-") or an OLE2 compound file (D0 CF 11 E0 A1 B1 1A E1), which a password-protected Office
// file is. Only such files are opened as documents.
bool MayBeDocument(const unsigned char* first, size_t size);

// Whether the lower-case extension (no dot) names a document format, so that a ZIP of that name
// that cannot be read is a damaged document rather than some other archive.
bool IsDocumentExtension(std::string_view lowerExtension);

struct DocumentOpen {
  std::unique_ptr<DocumentText> text;  // null: see `problem`
  // None with no text: not a document (a plain archive); searched as bytes.
  DocumentProblem problem = DocumentProblem::None;
};

// Opens the document in `fd` (a regular file; read with pread only, not owned, its position left
// alone). `keepLabels` keeps the labels of pages, slides and cells (bounded in number). A compound
// file never gives a text: it is an encrypted document when it holds an encrypted package, and
// no document otherwise (a Word 97 file, whose bytes the scanner searches as it always has,
// its text compared in UTF-16).
DocumentOpen OpenDocument(int fd, std::string_view lowerExtension, const DocumentLimits& limits,
                          bool keepLabels = false);

// The document's whole text as CP932, at most `limits.maxText` bytes, for tests and tools.
struct DocumentWhole {
  bool document = false;
  DocumentProblem problem = DocumentProblem::None;
  std::string text;
  std::vector<TextLabel> labels;
};
DocumentWhole ReadDocumentText(int fd, std::string_view lowerExtension,
                               const DocumentLimits& limits = {}, bool keepLabels = false);

// At most `want` bytes of the document's text from `offset` (its CP932 text, as the scanner
// searched it), reading no further than that; nullopt when the file is no document whose text
// can be read.
std::optional<std::string> DocumentTextAt(int fd, std::string_view lowerExtension, uint64_t offset,
                                          size_t want, const DocumentLimits& limits = {});

namespace document_detail {
// The formats' readers, each in its own file.
DocumentOpen OpenZipDocument(int fd, std::string_view lowerExtension, const DocumentLimits& limits,
                             bool keepLabels);
DocumentOpen OpenPdfDocument(int fd, const DocumentLimits& limits, bool keepLabels);
DocumentOpen OpenCompoundDocument(int fd);
// A name that opens the file `fd` has open (its /proc/self/fd entry, checked to be the same
// regular file), for the libraries that open by name; nullopt when there is none.
std::optional<std::string> OwnName(int fd);
}  // namespace document_detail

}  // namespace corvela
