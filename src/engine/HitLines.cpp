#include "engine/HitLines.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvela {

namespace {

constexpr int64_t kWindow = HitLine::kLineWindow;

// The breaks among s[0 .. n): each CR, and each LF not right after a CR (`afterCr`: s[-1] was
// one). Every byte of every file with a hit passes here, so 16 bytes go at a time where the
// processor can: the counts of LF, CR and CR LF, each at most 255 per lane between sums.
int64_t CountBreaks(const unsigned char* s, size_t n, bool afterCr) {
  int64_t breaks = (s[0] == '\r') | ((s[0] == '\n') & !afterCr);
  size_t i = 1;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i sum = zero;  // per lane: CR + LF - CR LF, each a 0 or -1 added
    const size_t rounds = std::min<size_t>((n - i) / 16, 255);
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1));
      const __m128i isCr = _mm_cmpeq_epi8(here, cr);
      const __m128i isLf = _mm_cmpeq_epi8(here, lf);
      // An LF counts unless a CR is just before it: the lane is 1 for CR or a lone LF.
      const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), isLf);
      sum = _mm_sub_epi8(sum, _mm_or_si128(isCr, lone));
    }
    const __m128i total = _mm_sad_epu8(sum, zero);
    breaks += _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
  }
#endif
  for (; i < n; ++i) breaks += (s[i] == '\r') | ((s[i] == '\n') & (s[i - 1] != '\r'));
  return breaks;
}

int64_t EndOf(const FileHit& hit) {
  return hit.offset + static_cast<int64_t>(hit.length);
}

}  // namespace

void HitLines::Start(const HitSink* sink, TextFormSet forms, bool wide, bool inText) {
  if (!pending_.empty()) Finish(false);
  sink_ = sink;
  wide_ = wide;
  inText_ = inText;
  counted_ = 0;
  for (Count& c : counts_) c = Count{};
  // CR and LF are counted in every file: byte lists and CP932 hits read them so.
  counts_[kBytes].active = true;
  counts_[kUtf8].active = (forms & FormBit(TextForm::Utf8)) != 0;
  counts_[kUtf16Le].active = wide || (forms & FormBit(TextForm::Utf16Le)) != 0;
  counts_[kUtf16Be].active = (forms & FormBit(TextForm::Utf16Be)) != 0;
  std::fill(std::begin(open_), std::end(open_), size_t{0});
}

HitLines::Family HitLines::FamilyOf(TextForm form) const {
  switch (form) {
    case TextForm::Utf8:
      return kUtf8;
    case TextForm::Utf16Le:
      return kUtf16Le;
    case TextForm::Utf16Be:
      return kUtf16Be;
    case TextForm::Cp932:
      return wide_ ? kUtf16Le : kBytes;
    case TextForm::EucJp:
    case TextForm::Iso2022Jp:
      break;
  }
  return kBytes;
}

void HitLines::CountTo(const unsigned char* data, int64_t base, size_t upto) {
  const int64_t to = base + static_cast<int64_t>(upto);
  // Bytes no longer held cannot be counted; the caller keeps them (see the header).
  if (counted_ < base) counted_ = base;
  if (to <= counted_) return;
  for (int f = 0; f < kFamilies; ++f) {
    if (!counts_[f].active) continue;
    const auto family = static_cast<Family>(f);
    if (open_[f] > 0) {
      StepBytes(family, data, base, counted_, to);
    } else {
      CountFast(family, data, base, counted_, to);
    }
  }
  counted_ = to;
  Flush();
}

void HitLines::CountFast(Family f, const unsigned char* d, int64_t base, int64_t from, int64_t to) {
  Count& k = counts_[f];
  if (f == kUtf16Le || f == kUtf16Be) {
    CountUnits(f, d, base, from, to);
    return;
  }
  const unsigned char* s = d + (from - base);
  const size_t n = static_cast<size_t>(to - from);
  int64_t start = -1;  // just past the last break in the range
  if (f == kUtf8) {
    // U+2028 (E2 80 A8), its first bytes perhaps counted before.
    size_t i = 0;
    while (k.partial != 0 && i < n) {
      if (k.partial == 1 && s[i] == 0x80) {
        k.partial = 2;
        ++i;
      } else if (k.partial == 2 && s[i] == 0xA8) {
        ++k.breaks;
        start = from + static_cast<int64_t>(i) + 1;
        k.partial = 0;
        ++i;
      } else {
        k.partial = 0;  // s[i] is looked at again below
      }
    }
    if (i < n) {
      for (const void* e = std::memchr(s + i, 0xE2, n - i); e != nullptr;) {
        const auto j = static_cast<size_t>(static_cast<const unsigned char*>(e) - s);
        if (j + 2 < n) {
          if (s[j + 1] == 0x80 && s[j + 2] == 0xA8) {
            ++k.breaks;
            start = from + static_cast<int64_t>(j) + 3;
          }
        } else if (j + 1 == n) {
          k.partial = 1;
        } else if (s[j + 1] == 0x80) {
          k.partial = 2;
        }
        e = j + 1 < n ? std::memchr(s + j + 1, 0xE2, n - j - 1) : nullptr;
      }
    }
  }
  // CR, LF and CR LF are one break each: an LF right after a CR is not counted.
  const int64_t breaks = CountBreaks(s, n, k.afterCr);
  // The LF of a CR LF split between two counts moves the line's start all the same.
  if (breaks > 0 || (s[0] == '\n' && k.afterCr)) {
    k.breaks += breaks;
    size_t last = n;
    while (last > 0 && s[last - 1] != '\n' && s[last - 1] != '\r') --last;
    start = std::max(start, from + static_cast<int64_t>(last));
  }
  if (start >= 0) k.lineStart = std::max(k.lineStart, start);
  k.afterCr = s[n - 1] == '\r';
}

void HitLines::CountUnits(Family f, const unsigned char* d, int64_t base, int64_t from,
                          int64_t to) {
  Count& k = counts_[f];
  int64_t p = from;
  if ((p & 1) != 0) {
    // The second byte of a unit begun before.
    if (k.partial != 0) Unit(f, UnitOf(f, k.low, d[p - base]), p - 1);
    k.partial = 0;
    ++p;
  }
  for (; p + 2 <= to; p += 2) {
    const unsigned unit = UnitOf(f, d[p - base], d[p + 1 - base]);
    // Most units are no break: one test each.
    if (unit > '\r' && unit != 0x2028) {
      k.afterCr = false;
      continue;
    }
    Unit(f, unit, p);
  }
  if (p < to) {
    k.low = d[p - base];
    k.partial = 1;
  }
}

unsigned HitLines::UnitOf(Family f, unsigned first, unsigned second) {
  return f == kUtf16Le ? (first | (second << 8)) : ((first << 8) | second);
}

void HitLines::Unit(Family f, unsigned unit, int64_t at) {
  Count& k = counts_[f];
  if (unit == '\r') {
    Break(f, at, at + 2);
    k.afterCr = true;
  } else if (unit == '\n') {
    if (k.afterCr) {
      k.lineStart = at + 2;
    } else {
      Break(f, at, at + 2);
    }
    k.afterCr = false;
  } else {
    if (unit == 0x2028) Break(f, at, at + 2);
    k.afterCr = false;
  }
}

void HitLines::StepBytes(Family f, const unsigned char* d, int64_t base, int64_t from, int64_t to) {
  Count& k = counts_[f];
  for (int64_t p = from; p < to; ++p) {
    // Once no hit waits for its line's end, the rest is only counted.
    if (open_[f] == 0) {
      CountFast(f, d, base, p, to);
      return;
    }
    CutPassed(f, p);
    const unsigned c = d[p - base];
    if (f == kBytes || f == kUtf8) {
      if (c == '\r') {
        Break(f, p, p + 1);
        k.afterCr = true;
      } else if (c == '\n') {
        if (k.afterCr) {
          k.lineStart = p + 1;
        } else {
          Break(f, p, p + 1);
        }
        k.afterCr = false;
      } else {
        k.afterCr = false;
      }
      if (f == kUtf8) {
        if (c == 0xE2) {
          k.partial = 1;
        } else if (k.partial == 1 && c == 0x80) {
          k.partial = 2;
        } else if (k.partial == 2 && c == 0xA8) {
          Break(f, p - 2, p + 1);
          k.partial = 0;
        } else {
          k.partial = 0;
        }
      }
      continue;
    }
    // UTF-16: a unit is whole at its odd byte.
    if ((p & 1) == 0) {
      k.low = c;
      k.partial = 1;
      continue;
    }
    if (k.partial == 0) continue;
    k.partial = 0;
    Unit(f, UnitOf(f, k.low, c), p - 1);
  }
  if (open_[f] > 0) CutPassed(f, to);
}

void HitLines::Break(Family f, int64_t at, int64_t next) {
  Count& k = counts_[f];
  ++k.breaks;
  k.lineStart = next;
  if (open_[f] == 0) return;
  for (Pending& p : pending_) {
    if (p.done || p.family != f) continue;
    // A break inside the hit (skipped line breaks) does not end its line.
    if (EndOf(p.hit) > at) break;
    p.hit.line.end = at;
    p.done = true;
    --open_[f];
  }
}

void HitLines::CutPassed(Family f, int64_t at) {
  for (Pending& p : pending_) {
    if (p.done || p.family != f) continue;
    const int64_t cut = EndOf(p.hit) + kWindow;
    if (cut > at) break;
    p.hit.line.end = cut;
    p.hit.line.cutAfter = true;
    p.done = true;
    --open_[f];
  }
}

void HitLines::Add(FileHit hit, const unsigned char* data, int64_t base) {
  CountTo(data, base, static_cast<size_t>(hit.offset - base));
  const Family f = FamilyOf(hit.form);
  const Count& k = counts_[f];
  HitLine& line = hit.line;
  line.number = k.breaks + 1;
  line.start = k.lineStart;
  if (hit.offset - line.start > kWindow) {
    line.start = hit.offset - kWindow;
    line.cutBefore = true;
  }
  line.form = f == kUtf16Le && hit.form == TextForm::Cp932 ? TextForm::Utf16Le : hit.form;
  hit.inText = inText_;
  pending_.push_back({std::move(hit), f, false});
  ++open_[f];
}

void HitLines::Finish(bool complete) {
  for (Pending& p : pending_) {
    if (p.done) continue;
    const int64_t end = EndOf(p.hit);
    p.hit.line.end = std::max(end, std::min(counted_, end + kWindow));
    p.hit.line.cutAfter = !complete;
    p.done = true;
  }
  std::fill(std::begin(open_), std::end(open_), size_t{0});
  Flush();
}

void HitLines::Flush() {
  while (!pending_.empty() && pending_.front().done) {
    if (sink_ != nullptr && *sink_) (*sink_)(pending_.front().hit);
    pending_.pop_front();
  }
}

}  // namespace corvela
