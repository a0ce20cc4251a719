/*
 * Picks a document reader from a file's first bytes and hands its text out whole or as a slice.
 * OpenDocument chooses the PDF, compound-file or ZIP reader; ReadDocumentText and DocumentTextAt
 * then call Next until they have what they need. TextOutput gathers a reader's text, and Label and
 * Flush turn it into CP932 within the text limit. Document problems travel as error numbers above
 * a fixed base, which ReadErrorText turns back into words.
 */
#include "engine/DocumentText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/Cp932.h"
#include "engine/DocumentOutput.h"
#include "engine/Regex.h"

namespace corvela {

namespace document_detail {

std::optional<std::string> OwnName(int fd) {
  // The descriptor's own name, so the file read is the one checked (a FIFO or another file put in
  // the path's place meanwhile is never opened).
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  struct stat viaName, opened;
  // stat follows the /proc link while fstat asks the descriptor itself; inode and device must both
  // agree, as an inode number is unique only within one device. The name holds only while fd stays
  // open.
  if (::stat(self.c_str(), &viaName) != 0 || ::fstat(fd, &opened) != 0 ||
      viaName.st_ino != opened.st_ino || viaName.st_dev != opened.st_dev ||
      !S_ISREG(opened.st_mode)) {
    return std::nullopt;
  }
  return self;
}

namespace {

bool IsCompoundFile(const unsigned char* first, size_t size) {
  static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return size >= sizeof kSignature && std::memcmp(first, kSignature, sizeof kSignature) == 0;
}

// Empties both buffers into `out`, the UTF-8 text ahead of the UTF-16 text, so the order between
// the two kinds is not kept within one batch.
void ConvertInto(std::string& utf8, std::u16string& wide, std::string& out) {
  if (utf8.empty() && wide.empty()) return;
  std::u16string units;
  if (!utf8.empty()) {
    // The readers give whole characters of valid UTF-8; anything else is dropped, not guessed.
    units = Utf8ToUtf16(utf8).value_or(std::u16string());
    utf8.clear();
  }
  units.append(wide);
  wide.clear();
  // A character CP932 cannot hold can be in no content either: a '?' keeps the place.
  out += Utf16ToCp932Lossy(units, '?');
}

}  // namespace

void TextOutput::Label(TextLabel label) {
  // Without a label to place, the pending text stays unconverted and goes in one batch at the next
  // Flush.
  if (!keepLabels_ || labels_.size() >= kMostLabels) return;
  ConvertInto(pending_, pendingWide_, labelRoom_);
  // written_ counts only flushed bytes, so the held-back text is added: 90 written and 5 held put
  // the label at 95.
  label.offset = written_ + labelRoom_.size();
  labels_.push_back(std::move(label));
}

bool TextOutput::Flush(std::string& out) {
  ConvertInto(pending_, pendingWide_, labelRoom_);
  // Once over the limit, later text is still converted and then dropped, which keeps the buffers
  // from growing.
  if (over_) {
    labelRoom_.clear();
    return false;
  }
  // written_ never passes maxText_, so this cannot wrap. With a limit of 100 and 90 written, 15
  // new bytes give 10 and end the text; exactly 10 would fit and still return true.
  const uint64_t room = maxText_ - written_;
  if (labelRoom_.size() > room) {
    out.append(labelRoom_, 0, static_cast<size_t>(room));
    written_ = maxText_;
    over_ = true;
  } else {
    out += labelRoom_;
    written_ += labelRoom_.size();
  }
  labelRoom_.clear();
  return !over_;
}

}  // namespace document_detail

int DocumentErrorNumber(DocumentProblem problem) {
  return problem == DocumentProblem::None ? 0 : kDocumentErrorBase + static_cast<int>(problem);
}

DocumentProblem DocumentProblemOf(int error) {
  // TimedOut must stay the last enumerator, as it bounds the range: base + 2 is Damaged, while
  // base itself and base + 5 give None.
  if (error <= kDocumentErrorBase ||
      error > kDocumentErrorBase + static_cast<int>(DocumentProblem::TimedOut)) {
    return DocumentProblem::None;
  }
  return static_cast<DocumentProblem>(error - kDocumentErrorBase);
}

std::string ReadErrorText(int error) {
  switch (DocumentProblemOf(error)) {
    case DocumentProblem::Encrypted:
      return "encrypted document: its bytes searched, not its text";
    case DocumentProblem::Damaged:
      return "damaged document: its bytes searched, not its text";
    case DocumentProblem::TooLarge:
      return "document past the limits of its text (inflated size or ratio): its bytes searched";
    case DocumentProblem::TimedOut:
      return "document text not read in the time allowed: its bytes searched";
    case DocumentProblem::None:
      break;
  }
  if (error == kRegexGaveUpError) {
    return "passed over: the regular expression went past its backtracking limit";
  }
  return std::strerror(error);
}

bool MayBeDocument(const unsigned char* first, size_t size) {
  return (size >= 4 && std::memcmp(first, "PK\3\4", 4) == 0) ||
         (size >= 5 && std::memcmp(first, "%PDF-", 5) == 0) ||
         document_detail::IsCompoundFile(first, size);
}

bool IsDocumentExtension(std::string_view e) {
  return e == "docx" || e == "docm" || e == "dotx" || e == "dotm" || e == "xlsx" || e == "xlsm" ||
         e == "xltx" || e == "xltm" || e == "pptx" || e == "pptm" || e == "ppsx" || e == "potx" ||
         e == "odt" || e == "ods" || e == "odp" || e == "ott" || e == "ots" || e == "otp" ||
         e == "pdf";
}

DocumentOpen OpenDocument(int fd, std::string_view lowerExtension, const DocumentLimits& limits,
                          bool keepLabels) {
  unsigned char first[8] = {};
  ssize_t got;
  do {
    got = ::pread(fd, first, sizeof first, 0);
  } while (got < 0 && errno == EINTR);
  // An empty file and a read error both come back as no document, with no problem set.
  if (got <= 0 || !MayBeDocument(first, static_cast<size_t>(got))) return {};
  // MayBeDocument has passed, so '%' alone means PDF, and what is neither PDF nor compound file is
  // a ZIP.
  if (first[0] == '%') return document_detail::OpenPdfDocument(fd, limits, keepLabels);
  if (document_detail::IsCompoundFile(first, static_cast<size_t>(got))) {
    return document_detail::OpenCompoundDocument(fd);
  }
  return document_detail::OpenZipDocument(fd, lowerExtension, limits, keepLabels);
}

DocumentWhole ReadDocumentText(int fd, std::string_view lowerExtension,
                               const DocumentLimits& limits, bool keepLabels) {
  DocumentWhole whole;
  DocumentOpen opened = OpenDocument(fd, lowerExtension, limits, keepLabels);
  whole.problem = opened.problem;
  if (!opened.text) {
    whole.document = opened.problem != DocumentProblem::None;
    return whole;
  }
  whole.document = true;
  while (opened.text->Next(whole.text)) {
  }
  // Read only after the last Next, since a text can end early with a problem that the open did not
  // show.
  whole.problem = opened.text->Problem();
  whole.labels = opened.text->Labels();
  return whole;
}

std::optional<std::string> DocumentTextAt(int fd, std::string_view lowerExtension, uint64_t offset,
                                          size_t want, const DocumentLimits& limits) {
  DocumentOpen opened = OpenDocument(fd, lowerExtension, limits);
  if (!opened.text) return std::nullopt;
  std::string text;
  uint64_t dropped = 0;  // text bytes before text[0]
  bool more = true;
  while (more) {
    more = opened.text->Next(text);
    // Pieces wholly before the offset are counted and dropped, so memory holds little more than
    // the slice. For offset 10 and want 4, a 6-byte piece is dropped; the next, of 8, loses its
    // first 4 bytes and the remaining 4 end the loop.
    if (dropped + text.size() <= offset) {
      dropped += text.size();
      text.clear();
    } else if (dropped < offset) {
      text.erase(0, static_cast<size_t>(offset - dropped));
      dropped = offset;
    }
    if (dropped == offset && text.size() >= want) break;
  }
  // A text that ends before the offset gives an empty string, keeping nullopt for files that gave
  // no text at all.
  if (dropped < offset) return std::string();
  if (text.size() > want) text.resize(want);
  return text;
}

}  // namespace corvela
