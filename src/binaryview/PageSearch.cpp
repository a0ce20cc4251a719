#include "binaryview/PageSearch.h"

#include <algorithm>
#include <cstdint>

#include "binaryview/PageLayout.h"
#include "engine/Scanner.h"
#include "engine/TextHelpers.h"

namespace corvela {

bool DocWideSearchFor(std::string_view path, const CompiledPattern& pattern) {
  return LowerExtension(path) == "doc" && !pattern.ByteListMode && !pattern.AllAlnum &&
         pattern.HasWide;
}

PageForms MakePageForms(const CompiledPattern& pattern, const SearchOptions& run,
                        const OptionBoxes& now, std::string_view path) {
  PageForms forms;
  forms.options = MakeMatchOptions(pattern, OptionsOverResult(run, now));
  // The scanner's choice of forms, with the alternatives gated by the options box as it is now
  // rather than as it was when the last run started. Without a choice of encodings a .doc file
  // is compared in UTF-16 only for a content the view shows that way; with one, every .doc file
  // is compared as the scanner compares it.
  MatchOptions gate = forms.options;
  gate.optionsApplied = now.optionsOn;
  const std::string extension = LowerExtension(path);
  const bool doc =
      gate.textForms != kNoFormChoice ? extension == "doc" : DocWideSearchFor(path, pattern);
  const Searcher::Forms chosen =
      Searcher::FormsForFile(pattern, gate, doc ? "doc" : std::string_view());
  forms.primary = chosen.primary;
  forms.variantCount = chosen.variantCount;
  for (int f = 0; f < chosen.variantCount; ++f) forms.variants[f] = chosen.variants[f];
  forms.exact = chosen.exact;
  forms.hasExact = chosen.hasExact;
  forms.wideData = chosen.wideData;
  forms.cp932 = chosen.cp932;
  forms.unicodeForms = chosen.unicodeForms;
  forms.utf16AnyOffset = chosen.utf16AnyOffset;
  forms.regex = pattern.Regex;
  forms.regexForms = chosen.regexForms;
  return forms;
}

namespace {

Searcher MakeSearcher(const PageForms& forms) {
  Searcher::Forms views;
  views.primary = forms.primary;
  views.variantCount = forms.variantCount;
  for (int f = 0; f < forms.variantCount; ++f) views.variants[f] = forms.variants[f];
  views.exact = forms.exact;
  views.hasExact = forms.hasExact;
  views.wideData = forms.wideData;
  views.cp932 = forms.cp932;
  views.unicodeForms = forms.unicodeForms;
  views.utf16AnyOffset = forms.utf16AnyOffset;
  views.regex = forms.regex.get();
  views.regexForms = forms.regexForms;
  return Searcher(views, forms.options);
}

TextFormSet CarriedBy(const Searcher& searcher) {
  return static_cast<TextFormSet>((searcher.ReadsEucJp() ? FormBit(TextForm::EucJp) : 0) |
                                  (searcher.ReadsIso2022Jp() ? FormBit(TextForm::Iso2022Jp) : 0));
}

// The bytes the hit Find gave at `s` in `form` covers; none for an empty content, which marks
// nothing.
int HitLength(const Searcher& searcher, const PageForms& forms, const unsigned char* data,
              size_t size, size_t s, TextForm form, IsoState iso) {
  if (forms.primary.empty()) return 0;
  return static_cast<int>(searcher.MatchLength(data, size, s, form, iso));
}

std::optional<PageHit> FindWith(const Searcher& searcher, const PageBuffer& page, int from,
                                const PageForms& forms) {
  if (from >= kPageSize || page.size() < size_t(kPageSize)) return std::nullopt;
  const size_t i = static_cast<size_t>(std::max(from, 0));
  // A page starts at an even offset of the file: UTF-16 alignment is the page's own.
  TextForm form = TextForm::Cp932;
  const auto s = searcher.Find(page.data(), page.size(), i, size_t(kPageSize), page.firstIsTrail,
                               false, &form, page.binary, nullptr, page.eucPending, page.iso);
  if (!s) return std::nullopt;
  return PageHit{static_cast<int>(*s),
                 HitLength(searcher, forms, page.data(), page.size(), *s, form, page.iso), form};
}

}  // namespace

TextFormSet CarriedForms(const PageForms& forms) {
  return CarriedBy(MakeSearcher(forms));
}

size_t LookAheadFor(const PageForms& forms) {
  const size_t span = MakeSearcher(forms).MaxSpan();
  return std::max(PageBuffer::kDefaultLookAhead, span - 1);
}

std::optional<PageHit> FindOnPage(const PageBuffer& page, int from, const PageForms& forms) {
  return FindWith(MakeSearcher(forms), page, from, forms);
}

std::string HitTextOnPage(const PageBuffer& page, int index, int length, TextForm form) {
  const size_t from = std::min(page.size(), size_t(std::max(index, 0)));
  const size_t count = std::min(page.size() - from, size_t(std::max(length, 0)));
  const unsigned char* const data = page.data() + from;
  std::string text;
  switch (form) {
    case TextForm::Cp932:
      text = TextModeBytes(data, count);
      break;
    case TextForm::Utf8:
      text = Utf8ToText(TextModeBytes(data, count));
      break;
    case TextForm::Utf16Le:
    case TextForm::Utf16Be: {
      std::u16string units(count / 2, u'\0');
      for (size_t k = 0; k < units.size(); ++k) {
        const unsigned char a = data[2 * k];
        const unsigned char b = data[2 * k + 1];
        units[k] = form == TextForm::Utf16Le ? char16_t(a | b << 8) : char16_t(a << 8 | b);
      }
      text = WideToText(units);
      break;
    }
    case TextForm::EucJp:
      text = EucJpToText(TextModeBytes(data, count));
      break;
    case TextForm::Iso2022Jp:
      text =
          Iso2022JpToText(TextModeBytes(data, count), IsoStateAt(page.data(), from, 0, page.iso));
      break;
  }
  return ReplaceAllText(text, "\r\n", "");
}

FindOutcome RunFind(const PagedFile& file, const FindJob& job, const std::atomic<bool>* stop,
                    const std::function<void(int64_t)>& progress) {
  const Searcher searcher = MakeSearcher(job.forms);
  const TextFormSet carried = CarriedBy(searcher);
  const size_t span = searcher.MaxSpan();
  const size_t lookAhead = std::max(PageBuffer::kDefaultLookAhead, span - 1);
  const uint64_t bufferSize = uint64_t(kPageSize) + lookAhead;
  auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  auto report = [&progress](int64_t page) {
    if (progress) progress(page);
  };

  int64_t page = std::max<int64_t>(job.page, 0);
  int index = std::clamp(job.index, 0, int(kPageSize));

  // A page whose buffer lies wholly inside the file sees the same bytes as a read of the file,
  // so up to the first page whose look-ahead runs past the end the search runs on large reads,
  // each starting in the state the one before it ended in, as the content scanner reads a file.
  const uint64_t size = std::min(job.fileSize, file.Size());
  const int64_t tailPage =
      size >= bufferSize ? static_cast<int64_t>((size - bufferSize) / kPageSize) + 1 : 0;
  if (!job.rtfText && page < tailPage && file.IsOpen()) {
    const uint64_t end = uint64_t(tailPage) * kPageSize;
    uint64_t from = uint64_t(page) * kPageSize + uint64_t(index);
    TextStart state = TextStartAt(file, from, carried);
    const uint64_t chunk = std::max<uint64_t>(job.chunkBytes, 1);
    std::vector<unsigned char> bytes;
    while (from < end) {
      if (stopped())
        return {FindOutcome::Kind::Stopped, int64_t(from / kPageSize), int(from % kPageSize), 0};
      const uint64_t to = std::min(end, from + chunk);
      // Positions below `to` are decided by the bytes up to to + span - 1.
      const size_t decided = size_t(to - from);
      bytes.resize(size_t(std::min<uint64_t>(to - from + span - 1, size - from)));
      const FileRead got = file.ReadAt(from, bytes.data(), bytes.size());
      // A read that fails or comes short leaves the rest to the page search, which tells it.
      if (got.Failed() || got.bytes < bytes.size()) break;
      TextForm form = TextForm::Cp932;
      const auto hit =
          searcher.Find(bytes.data(), bytes.size(), 0, decided, state.trail, (from & 1) != 0, &form,
                        file.Binary(), nullptr, state.eucPending, state.iso);
      if (hit) {
        const uint64_t at = from + *hit;
        return {FindOutcome::Kind::Found, int64_t(at / kPageSize), int(at % kPageSize),
                HitLength(searcher, job.forms, bytes.data(), bytes.size(), *hit, form, state.iso),
                form};
      }
      state.trail = Searcher::IsTrailByte(bytes.data(), decided, state.trail);
      if ((carried & FormBit(TextForm::EucJp)) != 0)
        state.eucPending = EucPendingAt(bytes.data(), bytes.size(), decided, 0, state.eucPending);
      if ((carried & FormBit(TextForm::Iso2022Jp)) != 0)
        state.iso = IsoStateAt(bytes.data(), decided, 0, state.iso);
      from = to;
      report(int64_t(from / kPageSize));
    }
    page = int64_t(from / kPageSize);
    index = int(from % kPageSize);
  }

  PageBuffer buffer;
  int64_t reported = page;
  for (; page <= job.lastPage; ++page, index = 0) {
    if (stopped()) return {FindOutcome::Kind::Stopped, page, index, 0};
    ReadPage(file, page, lookAhead, job.rtfText, buffer, carried);
    if (auto found = FindWith(searcher, buffer, index, job.forms)) {
      const uint64_t offset = uint64_t(page) * kPageSize + uint64_t(found->index);
      const auto kind =
          offset < job.fileSize ? FindOutcome::Kind::Found : FindOutcome::Kind::PastEnd;
      return {kind, page, found->index, found->length, found->form};
    }
    if (page - reported >= 4096) {
      reported = page;
      report(page);
    }
  }
  return {FindOutcome::Kind::NotFound, job.lastPage + 1, 0, 0};
}

}  // namespace corvela
