// The scanner's path for documents: their text, pulled piece by piece, searched as RTF's plain
// text is (CP932, with every option; offsets count bytes of the text).
#include <string>

#include "engine/DocumentText.h"
#include "engine/Scanner.h"

namespace corvela {

std::optional<ScanOutcome> Scanner::ScanDocument(int fd, const std::string& ext,
                                                 const CompiledPattern& pattern,
                                                 const MatchOptions& options,
                                                 const std::atomic<bool>* stop) {
  // Every hit names its page, slide or cell.
  DocumentLimits limits = documentLimits_;
  limits.stop = stop;
  DocumentOpen doc = OpenDocument(fd, ext, limits, hitSink_ != nullptr);
  const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  if (!doc.text) {
    // A stop ends the PDF text helper's wait too, with no problem of the document's own.
    if (stopped()) return ScanOutcome{};
    if (doc.problem == DocumentProblem::None) return std::nullopt;
    return ScanOutcome{std::nullopt, DocumentErrorNumber(doc.problem)};
  }
  // The text is CP932 whatever encodings the files are searched in.
  MatchOptions plain = options;
  plain.textForms = kNoFormChoice;
  const Searcher::Forms forms = Searcher::FormsForFile(pattern, plain, {});
  if (!documentSearcher_ || !documentSearcher_->Holds(forms, plain)) {
    documentSearcher_.emplace(forms, plain);
  }
  const Searcher& searcher = *documentSearcher_;
  const size_t span = searcher.MaxSpan();
  std::string text;   // undecided bytes kept from before, then the new text
  uint64_t base = 0;  // offset of text[0] in the document's text
  bool firstIsTrail = false;
  std::optional<FileHit> firstHit;  // with every hit asked for
  nextHit_ = 0;
  if (hitSink_ != nullptr) {
    lines_.Start(hitSink_, FormBit(TextForm::Cp932), false, true);
    labels_ = &doc.text->Labels();
    nextLabel_ = 0;
  }
  // The labels go with the text.
  struct Unhook {
    const std::vector<TextLabel>*& labels;
    ~Unhook() { labels = nullptr; }
  } unhook{labels_};
  for (bool more = true; more;) {
    if (enoughHits_ || stopped()) {
      return ScanOutcome{};
    }
    const size_t carry = text.size();
    more = doc.text->Next(text);
    if (text.size() == carry && more) continue;
    const size_t held = text.size();
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    // Positions whose comparison might look past the text held wait for the next piece.
    const size_t decided = !more ? held : (held >= span ? held - span + 1 : 0);
    if (decided > 0 && hitSink_ != nullptr) {
      const auto hit = ReportHits(searcher, data, held, 0, decided, static_cast<int64_t>(base),
                                  firstIsTrail, false, 0, {});
      if (hit && !firstHit) firstHit = hit;
      lines_.CountTo(data, base, decided);
    } else if (decided > 0) {
      TextForm form = TextForm::Cp932;
      if (auto hit =
              searcher.Find(data, held, 0, decided, firstIsTrail, (base & 1) != 0, &form, false)) {
        ScanOutcome found{static_cast<int64_t>(base + *hit), 0, form};
        found.length = searcher.MatchLength(data, held, *hit, form);
        return found;
      }
    }
    firstIsTrail = Searcher::IsTrailByte(data, decided, firstIsTrail);
    text.erase(0, decided);
    base += decided;
  }
  if (!firstHit && stopped()) return ScanOutcome{};
  if (firstHit) {
    ScanOutcome found{firstHit->offset, 0, firstHit->form};
    found.length = firstHit->length;
    return found;
  }
  return ScanOutcome{std::nullopt, DocumentErrorNumber(doc.text->Problem())};
}

}  // namespace corvela
