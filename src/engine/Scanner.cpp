#include "engine/Scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/Cp932.h"
#include "engine/RtfText.h"
#include "engine/TextHelpers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVELA_HAVE_AVX2_KERNEL 1
// The vector helpers below are internal and inlined; their calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace corvela {

namespace {

using ByteSet = std::array<bool, 256>;

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// ---- candidate filter kernels ----------------------------------------------------------------

// Finds the first i in [*pos, lim) (in steps of whole vectors) where data[i] passes the first
// groups and, with G1 > 0, data[i + off] passes the second ones. Leaves *pos where it stopped.
using KernelFn = size_t (*)(const unsigned char* data, size_t* pos, size_t lim, std::ptrdiff_t off,
                            const unsigned char* m0, const unsigned char* v0,
                            const unsigned char* m1, const unsigned char* v1);

#ifdef CORVELA_HAVE_AVX2_KERNEL
template <int G, bool Masked>
__attribute__((target("avx2"))) inline __m256i GroupsHit(__m256i x, const __m256i* m,
                                                         const __m256i* v) {
  __m256i hit = _mm256_cmpeq_epi8(Masked ? _mm256_and_si256(x, m[0]) : x, v[0]);
  for (int g = 1; g < G; ++g) {
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(Masked ? _mm256_and_si256(x, m[g]) : x, v[g]));
  }
  return hit;
}

template <int G0, int G1, bool Masked>
__attribute__((target("avx2"))) inline __m256i HitAt(const unsigned char* data, size_t i,
                                                     std::ptrdiff_t off, const __m256i* M0,
                                                     const __m256i* V0, const __m256i* M1,
                                                     const __m256i* V1) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
  __m256i hit = GroupsHit<G0, Masked>(x, M0, V0);
  if constexpr (G1 > 0) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + off));
    hit = _mm256_and_si256(hit, GroupsHit<G1, Masked>(y, M1, V1));
  }
  return hit;
}

template <int G0, int G1, bool Masked>
__attribute__((target("avx2"))) size_t KernelAvx2(const unsigned char* data, size_t* pos,
                                                  size_t lim, std::ptrdiff_t off,
                                                  const unsigned char* m0, const unsigned char* v0,
                                                  const unsigned char* m1,
                                                  const unsigned char* v1) {
  __m256i M0[G0], V0[G0];
  for (int g = 0; g < G0; ++g) {
    M0[g] = _mm256_set1_epi8(static_cast<char>(m0[g]));
    V0[g] = _mm256_set1_epi8(static_cast<char>(v0[g]));
  }
  __m256i M1[G1 > 0 ? G1 : 1], V1[G1 > 0 ? G1 : 1];
  for (int g = 0; g < G1; ++g) {
    M1[g] = _mm256_set1_epi8(static_cast<char>(m1[g]));
    V1[g] = _mm256_set1_epi8(static_cast<char>(v1[g]));
  }
  size_t i = *pos;
  while (i + 128 <= lim) {
    const __m256i a = HitAt<G0, G1, Masked>(data, i, off, M0, V0, M1, V1);
    const __m256i b = HitAt<G0, G1, Masked>(data, i + 32, off, M0, V0, M1, V1);
    const __m256i c = HitAt<G0, G1, Masked>(data, i + 64, off, M0, V0, M1, V1);
    const __m256i d = HitAt<G0, G1, Masked>(data, i + 96, off, M0, V0, M1, V1);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, any)) {
      const uint64_t low =
          static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
          (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32);
      const uint64_t high =
          static_cast<uint32_t>(_mm256_movemask_epi8(c)) |
          (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(d))) << 32);
      *pos = i;
      return low != 0 ? i + static_cast<size_t>(std::countr_zero(low))
                      : i + 64 + static_cast<size_t>(std::countr_zero(high));
    }
    i += 128;
  }
  while (i + 32 <= lim) {
    const uint32_t bits = static_cast<uint32_t>(
        _mm256_movemask_epi8(HitAt<G0, G1, Masked>(data, i, off, M0, V0, M1, V1)));
    if (bits != 0) {
      *pos = i;
      return i + static_cast<size_t>(std::countr_zero(bits));
    }
    i += 32;
  }
  *pos = i;
  return kNone;
}

template <int G0, int G1>
constexpr KernelFn PickMasked(bool masked) {
  return masked ? &KernelAvx2<G0, G1, true> : &KernelAvx2<G0, G1, false>;
}

KernelFn PickKernel(int g0, int g1, bool masked) {
  static const bool hasAvx2 = [] {
    __builtin_cpu_init();  // also safe when first called before main()
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (!hasAvx2 || g0 < 1 || g0 > 4 || g1 < 0 || g1 > 4) return nullptr;
  static constexpr KernelFn kMasked[4][5] = {
      {PickMasked<1, 0>(true), PickMasked<1, 1>(true), PickMasked<1, 2>(true),
       PickMasked<1, 3>(true), PickMasked<1, 4>(true)},
      {PickMasked<2, 0>(true), PickMasked<2, 1>(true), PickMasked<2, 2>(true),
       PickMasked<2, 3>(true), PickMasked<2, 4>(true)},
      {PickMasked<3, 0>(true), PickMasked<3, 1>(true), PickMasked<3, 2>(true),
       PickMasked<3, 3>(true), PickMasked<3, 4>(true)},
      {PickMasked<4, 0>(true), PickMasked<4, 1>(true), PickMasked<4, 2>(true),
       PickMasked<4, 3>(true), PickMasked<4, 4>(true)},
  };
  static constexpr KernelFn kPlain[4][5] = {
      {PickMasked<1, 0>(false), PickMasked<1, 1>(false), PickMasked<1, 2>(false),
       PickMasked<1, 3>(false), PickMasked<1, 4>(false)},
      {PickMasked<2, 0>(false), PickMasked<2, 1>(false), PickMasked<2, 2>(false),
       PickMasked<2, 3>(false), PickMasked<2, 4>(false)},
      {PickMasked<3, 0>(false), PickMasked<3, 1>(false), PickMasked<3, 2>(false),
       PickMasked<3, 3>(false), PickMasked<3, 4>(false)},
      {PickMasked<4, 0>(false), PickMasked<4, 1>(false), PickMasked<4, 2>(false),
       PickMasked<4, 3>(false), PickMasked<4, 4>(false)},
  };
  return masked ? kMasked[g0 - 1][g1] : kPlain[g0 - 1][g1];
}
#else
KernelFn PickKernel(int, int, bool) {
  return nullptr;
}
#endif

// ---- which data bytes can take part in a match ------------------------------------------------

// Whether each byte of a variant is the second byte of a double-byte character.
std::vector<bool> TrailBytes(std::string_view text) {
  std::vector<bool> trail(text.size(), false);
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLengthAt(text, i);
    if (len == 2) trail[i + 1] = true;
    i += len;
  }
  return trail;
}

// Data bytes that can match primary byte k.
void PrimaryBytes(std::string_view p, size_t k, bool exact, ByteSet& out) {
  const unsigned char c = static_cast<unsigned char>(p[k]);
  if (exact) {
    out[c] = true;
    return;
  }
  for (int b = 0; b < 256; ++b) {
    if (FoldAscii(static_cast<unsigned char>(b)) == FoldAscii(c)) out[b] = true;
  }
}

// Data bytes that can match variant byte k (a superset: the byte before is not known here).
// Returns true when one data byte can also stand for bytes k and k + 1.
bool VariantBytes(std::string_view v, const std::vector<bool>& trail, size_t k, bool caseSensitive,
                  ByteSet& out) {
  const unsigned char c = static_cast<unsigned char>(v[k]);
  out[c] = true;
  if (caseSensitive) return false;
  if (trail[k] && c >= 0x60 + 0x21 && c <= 0x79 + 0x21) out[c - 0x21] = true;
  const unsigned char c2 = k + 1 < v.size() ? static_cast<unsigned char>(v[k + 1]) : 0;
  if (c == 0x82 && c2 >= 0x81 && c2 <= 0x9A) {
    out[c2 - 0x20] = true;
    out[c2 - 0x40] = true;
    return true;
  }
  if (c == 0x82 && c2 >= 0x4F && c2 <= 0x58) {
    out[c2 - 0x1F] = true;
    return true;
  }
  if (c == 0x81 && c2 >= 0x40 && c2 <= 0x97) {
    const int e = SymbolHalfWidthByte(c2);
    if (e >= 0) {
      out[e] = true;
      return true;
    }
  }
  return false;
}

int CountBits(unsigned char m) {
  return std::popcount(static_cast<unsigned>(m));
}

// How common a byte is in everyday files (text in English and Japanese, source, binaries), on
// a rough scale; the filter tests the pattern's rarest bytes first.
int Commonness(int b) {
  // Letter frequencies of English text, in tenths of a percent, a to z.
  static constexpr int kLetters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                       67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2, 20, 1};
  if (b >= 'a' && b <= 'z') return 20 + 2 * kLetters[b - 'a'];
  if (b >= 'A' && b <= 'Z') return 10 + kLetters[b - 'A'] / 2;
  if (b == ' ' || b == 0x00) return 255;
  if (b == 0x81 || b == 0x82 || b == 0x83) return 200;  // kana and punctuation, CP932
  if (b == '\r' || b == '\n') return 150;
  if (b >= 0x88 && b <= 0x9F) return 100;  // first bytes of common kanji
  if (std::string_view(",.;:()=-_/\"'\t").find(static_cast<char>(b)) != std::string_view::npos) {
    return 100;
  }
  if (b >= '0' && b <= '9') return 60;
  if (b >= 0x40 && b <= 0xFC) return 70;  // second bytes of double-byte characters
  if (b == 0xFF) return 60;
  return 30;
}

}  // namespace

// ---- Searcher ----------------------------------------------------------------------------------

Searcher::Searcher(const Forms& forms, const MatchOptions& options)
    : primary_(forms.primary), wideData_(forms.wideData), options_(options) {
  variantCount_ = std::clamp(forms.variantCount, 0, 2);
  for (int f = 0; f < variantCount_; ++f) variants_[f] = forms.variants[f];
  Prepare();
}

bool Searcher::Holds(const Forms& forms, const MatchOptions& options) const {
  if (!(options == options_) || forms.wideData != wideData_ || forms.primary != primary_ ||
      forms.variantCount != variantCount_) {
    return false;
  }
  for (int f = 0; f < variantCount_; ++f) {
    if (forms.variants[f] != variants_[f]) return false;
  }
  return true;
}

Searcher::Searcher(std::string_view primary, bool wideData, const MatchOptions& options)
    : primary_(primary), wideData_(wideData), options_(options) {
  Prepare();
}

Searcher::Searcher(std::string_view primary, std::string_view hiraganaVariant,
                   std::string_view katakanaVariant, bool wideData, const MatchOptions& options)
    : primary_(primary), wideData_(wideData), options_(options) {
  variants_[0] = hiraganaVariant;
  variants_[1] = katakanaVariant;
  variantCount_ = 2;
  Prepare();
}

Searcher::Forms Searcher::FormsForFile(const CompiledPattern& pattern, const MatchOptions& options,
                                       std::string_view lowerExtension) {
  const bool doc = lowerExtension == "doc";
  // A content without a UTF-16 form is never compared in UTF-16.
  const bool wideForms = doc && pattern.HasWide && !pattern.ByteListMode;
  Forms forms;
  forms.wideData = wideForms && !pattern.AllAlnum;
  forms.primary = forms.wideData ? pattern.WidePrimary : pattern.PrimaryPattern;
  if (options.UseVariants()) {
    forms.variantCount = 2;
    forms.variants[0] = wideForms ? pattern.WideHiraganaVariant : pattern.HiraganaVariant;
    forms.variants[1] = wideForms ? pattern.WideKatakanaVariant : pattern.KatakanaVariant;
  }
  return forms;
}

Searcher::ByteFilter Searcher::MakeFilter(const ByteSet& set) {
  ByteFilter f;
  f.table = set;
  struct Group {
    unsigned char mask;
    unsigned char value;
  };
  std::vector<Group> groups;
  for (int b = 0; b < 256; ++b) {
    if (set[b]) groups.push_back({0xFF, static_cast<unsigned char>(b)});
  }
  auto merged = [](const Group& a, const Group& b) {
    const unsigned char mask = a.mask & b.mask & static_cast<unsigned char>(~(a.value ^ b.value));
    return Group{mask, static_cast<unsigned char>(a.value & mask)};
  };
  // First the merges that add no byte (such as a letter and its other case), then, while more
  // than four groups remain, the merge that lets the fewest extra bytes through.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < groups.size() && !again; ++i) {
      for (size_t j = i + 1; j < groups.size() && !again; ++j) {
        const Group m = merged(groups[i], groups[j]);
        if (groups[i].mask == groups[j].mask &&
            CountBits(m.mask) + 1 == CountBits(groups[i].mask)) {
          groups[i] = m;
          groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(j));
          again = true;
        }
      }
    }
  }
  while (groups.size() > 4) {
    size_t bi = 0, bj = 1;
    int best = -1;
    for (size_t i = 0; i < groups.size(); ++i) {
      for (size_t j = i + 1; j < groups.size(); ++j) {
        const int kept = CountBits(merged(groups[i], groups[j]).mask);
        if (kept > best) {
          best = kept;
          bi = i;
          bj = j;
        }
      }
    }
    groups[bi] = merged(groups[bi], groups[bj]);
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  f.groups = static_cast<int>(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    f.mask[g] = groups[g].mask;
    f.value[g] = groups[g].value;
  }
  return f;
}

void Searcher::Prepare() {
  const bool skip = options_.SkipLineBreaks && !options_.ByteListMode;
  const bool exact = options_.Exact();
  std::string_view forms[3] = {primary_, variants_[0], variants_[1]};
  const int formCount = 1 + variantCount_;

  size_t longest = 0;
  for (int f = 0; f < formCount; ++f) {
    if (forms[f].empty()) matchesEverywhere_ = true;
    longest = std::max(longest, forms[f].size());
  }
  // Each pattern byte after the first may be preceded by a skipped two-byte line break.
  maxSpan_ = longest == 0 ? 1 : skip ? 3 * longest - 2 : longest;
  if (matchesEverywhere_) return;

  ByteSet firstSet{};
  ByteSet secondSet{};
  bool secondAny = false;
  if (variantCount_ == 0 && !skip && primary_.size() >= 2) {
    // The match spans exactly the pattern, so any two of its bytes can be tested at fixed
    // offsets: take the two that are rarest in common data.
    fixedSpan_ = primary_.size();
    std::vector<ByteSet> sets(primary_.size(), ByteSet{});
    std::vector<int> score(primary_.size(), 0);
    for (size_t k = 0; k < primary_.size(); ++k) {
      PrimaryBytes(primary_, k, exact, sets[k]);
      for (int v = 0; v < 256; ++v) score[k] += sets[k][v] ? Commonness(v) : 0;
    }
    size_t k1 = 0;
    for (size_t k = 1; k < score.size(); ++k) {
      if (score[k] < score[k1]) k1 = k;
    }
    size_t k2 = k1 == 0 ? 1 : 0;
    for (size_t k = 0; k < score.size(); ++k) {
      if (k != k1 && score[k] < score[k2]) k2 = k;
    }
    firstOffset_ = k1;
    secondOffset_ = k2;
    firstSet = sets[k1];
    secondSet = sets[k2];
  } else {
    PrimaryBytes(primary_, 0, exact, firstSet);
    if (primary_.size() < 2) {
      secondAny = true;
    } else {
      PrimaryBytes(primary_, 1, exact, secondSet);
    }
    for (int f = 1; f < formCount; ++f) {
      const std::string_view v = forms[f];
      const std::vector<bool> trail = TrailBytes(v);
      const bool folds = VariantBytes(v, trail, 0, options_.caseSensitive, firstSet);
      for (size_t next = 1; next <= (folds ? 2u : 1u); ++next) {
        if (next >= v.size()) {
          secondAny = true;
        } else {
          VariantBytes(v, trail, next, options_.caseSensitive, secondSet);
        }
      }
    }
    if (skip) secondSet[0x0D] = true;
    firstOffset_ = 0;
    secondOffset_ = 1;
  }

  first_ = MakeFilter(firstSet);
  hasPair_ = !secondAny;
  if (hasPair_) second_ = MakeFilter(secondSet);
  int firstCount = 0;
  for (int v = 0; v < 256; ++v) {
    if (firstSet[v]) {
      ++firstCount;
      singleByte_ = v;
    }
  }
  if (firstCount != 1) singleByte_ = -1;
  bool firstMasked = false;
  for (int g = 0; g < first_.groups; ++g) firstMasked = firstMasked || first_.mask[g] != 0xFF;
  bool masked = firstMasked;
  for (int g = 0; g < second_.groups; ++g) masked = masked || second_.mask[g] != 0xFF;
  kernel_ = PickKernel(first_.groups, hasPair_ ? second_.groups : 0, masked);
  // The first byte alone is worth a first look only when few groups describe it.
  if (first_.groups <= 2) firstKernel_ = PickKernel(first_.groups, 0, firstMasked);
}

bool Searcher::MatchesAt(const unsigned char* data, size_t size, size_t s) const {
  if (CompareAt(data, size, s, primary_, wideData_, options_).matched) return true;
  for (int f = 0; f < variantCount_; ++f) {
    if (CompareVariantAt(data, size, s, variants_[f], wideData_, options_).matched) return true;
  }
  return false;
}

size_t Searcher::CandidateEnd(size_t size, size_t to) const {
  size_t last = std::max(firstOffset_, hasPair_ ? secondOffset_ : 0);
  if (fixedSpan_ > 0) last = std::max(last, fixedSpan_ - 1);
  // Every byte tested must lie inside the data.
  return size <= last ? 0 : std::min(to, size - last);
}

size_t Searcher::NextFirst(const unsigned char* data, size_t i, size_t end) const {
  const unsigned char* const base = data + firstOffset_;
  if (singleByte_ >= 0) {
    const void* hit = std::memchr(base + i, singleByte_, end - i);
    return hit == nullptr ? kNone
                          : static_cast<size_t>(static_cast<const unsigned char*>(hit) - base);
  }
  if (firstKernel_ != nullptr) {
    const size_t hit =
        firstKernel_(base, &i, end, 0, first_.mask.data(), first_.value.data(), nullptr, nullptr);
    if (hit != kNone) return hit;
  }
  for (; i < end; ++i) {
    if (first_.table[base[i]]) return i;
  }
  return kNone;
}

size_t Searcher::NextCandidate(const unsigned char* data, size_t i, size_t end) const {
  const unsigned char* const base = data + firstOffset_;
  const std::ptrdiff_t off =
      static_cast<std::ptrdiff_t>(secondOffset_) - static_cast<std::ptrdiff_t>(firstOffset_);
  if (kernel_ != nullptr && i < end) {
    const size_t hit = kernel_(base, &i, end, off, first_.mask.data(), first_.value.data(),
                               second_.mask.data(), second_.value.data());
    if (hit != kNone) return hit;
  }
  for (; i < end; ++i) {
    if (first_.table[data[i + firstOffset_]] &&
        (!hasPair_ || second_.table[data[i + secondOffset_]])) {
      return i;
    }
  }
  return kNone;
}

std::optional<size_t> Searcher::Find(const unsigned char* data, size_t size, size_t from,
                                     size_t to) const {
  to = std::min(to, size);
  if (from >= to) return std::nullopt;
  if (matchesEverywhere_) return from;
  const size_t end = CandidateEnd(size, to);
  size_t i = from;
  // Looking for the first tested byte alone is fastest while it stays rare; once it proves
  // common, the two-byte filter takes over for the rest of the data.
  if (!hasPair_ || singleByte_ >= 0 || firstKernel_ != nullptr) {
    size_t misses = 0;
    while (i < end) {
      const size_t s = NextFirst(data, i, end);
      if (s == kNone) return std::nullopt;
      if ((!hasPair_ || second_.table[data[s + secondOffset_]]) && MatchesAt(data, size, s)) {
        return s;
      }
      i = s + 1;
      ++misses;
      if (hasPair_ && misses >= 8 && misses * 1024 > i - from) break;
    }
  }
  while (i < end) {
    const size_t s = NextCandidate(data, i, end);
    if (s == kNone) return std::nullopt;
    if (MatchesAt(data, size, s)) return s;
    i = s + 1;
  }
  return std::nullopt;
}

// ---- Scanner -----------------------------------------------------------------------------------

namespace {

constexpr size_t kAlign = 4096;

size_t RoundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// Reads up to `want` bytes; fewer only at the end of the file. -1 on a read error.
ssize_t ReadFull(int fd, unsigned char* into, size_t want) {
  size_t got = 0;
  while (got < want) {
    const ssize_t r = ::read(fd, into + got, want - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

struct Scanner::Buffer {
  unsigned char* memory = nullptr;  // headroom bytes, then one block
  size_t headroom = 0;
  std::vector<char> raw;  // RTF bytes before conversion
  std::string text;       // converted RTF text not yet searched
  std::optional<Searcher> cache[2];

  ~Buffer() { std::free(memory); }
};

Scanner::Scanner(size_t blockSize)
    : blockSize_(std::max<size_t>(1, blockSize)), buffer_(std::make_unique<Buffer>()) {}

Scanner::~Scanner() = default;

unsigned char* Scanner::Reserve(size_t carry) {
  Buffer& b = *buffer_;
  if (b.memory == nullptr || carry > b.headroom) {
    const size_t headroom = RoundUp(std::max<size_t>(carry, 1), kAlign);
    void* mem = std::aligned_alloc(kAlign, RoundUp(headroom + blockSize_, kAlign));
    if (mem == nullptr) return nullptr;
    std::free(b.memory);
    b.memory = static_cast<unsigned char*>(mem);
    b.headroom = headroom;
  }
  return b.memory + b.headroom;
}

std::optional<int64_t> Scanner::ScanDescriptor(int fd, int64_t start, uint64_t sizeLimit,
                                               const Searcher& searcher, bool rtf,
                                               const std::atomic<bool>* stop) {
  const size_t span = searcher.MaxSpan();
  unsigned char* const block = Reserve(span - 1);
  if (block == nullptr) return std::nullopt;
  Buffer& b = *buffer_;
  RtfTextStream stream;
  size_t textPos = 0;
  if (rtf) {
    b.raw.resize(blockSize_);
    b.text.clear();
  }
  uint64_t remaining = sizeLimit;
  size_t carry = 0;  // undecided bytes kept just before `block`
  // Offset of block - carry in the file (or in the RTF text).
  int64_t base = rtf ? 0 : start;
  bool end = false;
  while (!end) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
    size_t got = 0;
    if (!rtf) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, blockSize_));
      const ssize_t r = ReadFull(fd, block, want);
      if (r < 0) return std::nullopt;
      got = static_cast<size_t>(r);
      remaining -= got;
      end = got < want || remaining == 0;
    } else {
      // Convert raw blocks until a block of text is ready or the text has ended.
      while (b.text.size() - textPos < blockSize_ && !stream.Ended()) {
        // Control words can fill many raw blocks that give no text: the stop request is
        // honoured per raw block too.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, blockSize_));
        const ssize_t r = ReadFull(fd, reinterpret_cast<unsigned char*>(b.raw.data()), want);
        if (r < 0) return std::nullopt;
        remaining -= static_cast<uint64_t>(r);
        if (textPos > 0) {
          b.text.erase(0, textPos);
          textPos = 0;
        }
        stream.Feed(std::string_view(b.raw.data(), static_cast<size_t>(r)), b.text);
        if (static_cast<size_t>(r) < want || remaining == 0) stream.Finish(b.text);
      }
      got = std::min(b.text.size() - textPos, blockSize_);
      std::memcpy(block, b.text.data() + textPos, got);
      textPos += got;
      end = stream.Ended() && textPos == b.text.size();
    }
    const size_t held = carry + got;
    const unsigned char* data = block - carry;
    // Positions whose comparison might look past the bytes held wait for the next block.
    const size_t decided = end ? held : (held >= span ? held - span + 1 : 0);
    if (decided > 0) {
      if (auto hit = searcher.Find(data, held, 0, decided)) {
        return base + static_cast<int64_t>(*hit);
      }
    }
    const size_t keep = held - decided;
    std::memmove(block - keep, data + decided, keep);
    carry = keep;
    base += static_cast<int64_t>(decided);
  }
  return std::nullopt;
}

std::optional<int64_t> Scanner::ScanCandidate(const std::string& path,
                                              const CompiledPattern& pattern,
                                              const MatchOptions& options,
                                              const std::atomic<bool>* stop) {
  return ScanPath(path, pattern, options, stop, true);
}

std::optional<int64_t> Scanner::ScanPath(const std::string& path, const CompiledPattern& pattern,
                                         const MatchOptions& options, const std::atomic<bool>* stop,
                                         bool checkFirst) {
  // FIFOs, sockets and devices are never opened: opening one can block or disturb its user.
  struct stat st;
  if (checkFirst && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)) {
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<int64_t> result;
  // The name may have been replaced by something else since it was seen.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // A file that one read takes whole gains nothing from the advice but a system call.
    if (static_cast<uint64_t>(st.st_size) > blockSize_) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    const std::string ext = LowerExtension(path);
    // The prepared forms are kept for the next file of the same kind.
    std::optional<Searcher>& cached = buffer_->cache[ext == "doc" ? 1 : 0];
    const Searcher::Forms forms = Searcher::FormsForFile(pattern, options, ext);
    if (!cached || !cached->Holds(forms, options)) cached.emplace(forms, options);
    result = ScanDescriptor(fd, 0, static_cast<uint64_t>(st.st_size), *cached, ext == "rtf", stop);
  }
  ::close(fd);
  return result;
}

std::string LowerExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return AsciiLower(name.substr(dot + 1));
}

}  // namespace corvela
