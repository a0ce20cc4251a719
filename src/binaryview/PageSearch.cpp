#include "binaryview/PageSearch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "binaryview/PageLayout.h"
#include "engine/Scanner.h"

namespace corvela {

bool DocWideSearchFor(std::string_view path, const CompiledPattern& pattern) {
  return LowerExtension(path) == "doc" && !pattern.ByteListMode && !pattern.AllAlnum &&
         pattern.HasWide;
}

PageForms MakePageForms(const CompiledPattern& pattern, const SearchOptions& run,
                        const OptionBoxes& now, bool docWideSearch) {
  PageForms forms;
  forms.options = MakeMatchOptions(pattern, OptionsOverResult(run, now));
  // The scanner's choice of forms, with the alternatives gated by the options box as it is now
  // rather than as it was when the last run started.
  MatchOptions gate = forms.options;
  gate.optionsApplied = now.optionsOn;
  const Searcher::Forms chosen =
      Searcher::FormsForFile(pattern, gate, docWideSearch ? "doc" : std::string_view());
  forms.primary = chosen.primary;
  forms.variantCount = chosen.variantCount;
  for (int f = 0; f < chosen.variantCount; ++f) forms.variants[f] = chosen.variants[f];
  forms.exact = chosen.exact;
  forms.hasExact = chosen.hasExact;
  forms.wideData = chosen.wideData;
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
  return Searcher(views, forms.options);
}

// The length of the hit at `s`: the first form that matches there, as the page search tries
// them.
std::optional<int> HitLengthAt(const PageBuffer& page, size_t s, const PageForms& forms) {
  const Match m =
      CompareAt(page.data(), page.size(), s, forms.primary, forms.wideData, forms.options);
  if (m.matched) return static_cast<int>(forms.primary.size()) + m.SpanAdjust;
  for (int f = 0; f < forms.variantCount; ++f) {
    const Match v = CompareVariantAt(page.data(), page.size(), s, forms.variants[f], forms.wideData,
                                     forms.options);
    if (v.matched) return static_cast<int>(forms.variants[f].size()) + v.SpanAdjust;
  }
  if (forms.hasExact) {
    const Match e = CompareAt(page.data(), page.size(), s, forms.exact, forms.wideData,
                              forms.options.ExactWidthRules());
    if (e.matched) return static_cast<int>(forms.exact.size()) + e.SpanAdjust;
  }
  return std::nullopt;
}

std::optional<PageHit> FindWith(const Searcher& searcher, const PageBuffer& page, int from,
                                const PageForms& forms) {
  if (from >= kPageSize || page.size() < size_t(kPageSize)) return std::nullopt;
  size_t i = static_cast<size_t>(std::max(from, 0));
  // The candidate positions come from the scanner's search; the comparisons at a candidate say
  // how many bytes the hit covers.
  while (auto s = searcher.Find(page.data(), page.size(), i, size_t(kPageSize), page.firstIsTrail,
                                false, nullptr, page.binary)) {
    if (auto length = HitLengthAt(page, *s, forms)) return PageHit{static_cast<int>(*s), *length};
    i = *s + 1;
  }
  return std::nullopt;
}

}  // namespace

size_t LookAheadFor(const PageForms& forms) {
  const size_t span = MakeSearcher(forms).MaxSpan();
  return std::max(PageBuffer::kDefaultLookAhead, span - 1);
}

std::optional<PageHit> FindOnPage(const PageBuffer& page, int from, const PageForms& forms) {
  return FindWith(MakeSearcher(forms), page, from, forms);
}

FindOutcome RunFind(const PagedFile& file, const FindJob& job, const std::atomic<bool>* stop,
                    const std::function<void(int64_t)>& progress) {
  const Searcher searcher = MakeSearcher(job.forms);
  const size_t lookAhead = std::max(PageBuffer::kDefaultLookAhead, searcher.MaxSpan() - 1);
  const uint64_t bufferSize = uint64_t(kPageSize) + lookAhead;
  auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  auto report = [&progress](int64_t page) {
    if (progress) progress(page);
  };

  int64_t page = std::max<int64_t>(job.page, 0);
  int index = std::clamp(job.index, 0, int(kPageSize));

  // A page whose buffer lies wholly inside the file sees the same bytes as the scanner reading
  // the file, so up to the first page whose look-ahead runs past the end the scanner's search
  // decides; it says where the first hit is, the page search then measures it.
  const uint64_t size = std::min(job.fileSize, file.Size());
  const int64_t tailPage =
      size >= bufferSize ? static_cast<int64_t>((size - bufferSize) / kPageSize) + 1 : 0;
  if (!job.rtfText && page < tailPage && file.IsOpen()) {
    Scanner scanner;
    // Read, not mapped: each chunk would be a map of its own whose page tables start cold, and
    // over 1 GiB in 32 MiB chunks the map took 1.14 times the read's time.
    Scanner::MapPolicy read;
    read.minBytes = UINT64_MAX;
    scanner.SetMapPolicy(read);
    const bool textRules = !job.forms.options.byteListMode && !job.forms.wideData && !file.Binary();
    const uint64_t end = uint64_t(tailPage) * kPageSize;
    uint64_t from = uint64_t(page) * kPageSize + uint64_t(index);
    std::optional<uint64_t> hit;
    while (from < end && !hit) {
      if (stopped())
        return {FindOutcome::Kind::Stopped, int64_t(from / kPageSize), int(from % kPageSize), 0};
      const uint64_t to = std::min(end, from + std::max<uint64_t>(job.chunkBytes, 1));
      // Positions below `to` are decided by the bytes up to to + span - 1.
      const uint64_t want = std::min<uint64_t>(to - from + searcher.MaxSpan() - 1, size - from);
      // The scan takes its first byte as a character's first; a text hit cannot start on a
      // character's second byte, so from there the scan starts one byte later.
      const uint64_t begin = from + (textRules && TrailByteAt(file, from) ? 1 : 0);
      if (::lseek(file.Descriptor(), static_cast<off_t>(begin), SEEK_SET) < 0) break;
      const std::optional<int64_t> found =
          scanner
              .ScanDescriptor(file.Descriptor(), int64_t(begin), want - (begin - from), searcher,
                              false, stop, file.Binary())
              .offset;
      if (found && uint64_t(*found) < to) hit = uint64_t(*found);
      if (!found && stopped()) continue;  // reported at the top of the loop
      from = to;
      report(int64_t(from / kPageSize));
    }
    if (hit) {
      page = int64_t(*hit / kPageSize);
      index = int(*hit % kPageSize);
    } else if (from >= end) {
      page = tailPage;
      index = 0;
    }
    // A failed seek leaves (page, index) where they were: the page search takes over.
  }

  PageBuffer buffer;
  const Searcher& pageSearcher = searcher;
  int64_t reported = page;
  for (; page <= job.lastPage; ++page, index = 0) {
    if (stopped()) return {FindOutcome::Kind::Stopped, page, index, 0};
    ReadPage(file, page, lookAhead, job.rtfText, buffer);
    if (auto found = FindWith(pageSearcher, buffer, index, job.forms)) {
      const uint64_t offset = uint64_t(page) * kPageSize + uint64_t(found->index);
      const auto kind =
          offset < job.fileSize ? FindOutcome::Kind::Found : FindOutcome::Kind::PastEnd;
      return {kind, page, found->index, found->length};
    }
    if (page - reported >= 4096) {
      reported = page;
      report(page);
    }
  }
  return {FindOutcome::Kind::NotFound, job.lastPage + 1, 0, 0};
}

}  // namespace corvela
