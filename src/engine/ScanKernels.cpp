/*
 * Looks for candidate positions 32 bytes at a time with AVX2, leaving the tail to the caller.
 * PickKernel checks the processor once and picks a ready-made kernel by group counts and masking.
 * That kernel spreads each mask and value over a vector, then runs HitAt on successive blocks,
 * which joins the GroupsHit results of the first byte and, if wanted, of a second byte at a fixed
 * offset. Where AVX2 is absent the choice is nullptr, so callers need a path without a kernel.
 */
#include "engine/ScanKernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVELA_HAVE_AVX2_KERNEL 1
// The vector helpers below are internal and inlined; their calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace corvela {

#ifdef CORVELA_HAVE_AVX2_KERNEL
namespace {

// Gives FF in each byte lane that passes at least one group, 00 elsewhere. Mask DF with value 41
// accepts both 41 and 61, since 61 & DF is 41. A value with a bit outside its mask can never
// match. Without Masked, m is not read and bytes are compared whole.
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
    // The second load reads 32 bytes from i + off, and off may be negative. The caller must
    // therefore keep the range from *pos + off up to lim + off readable, as well as the one up to
    // lim.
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
  // An array can't have zero length, so one unused slot remains when G1 is 0; m1 and v1 are not
  // read then.
  constexpr int kG1Slots = std::max(G1, 1);
  __m256i M1[kG1Slots], V1[kG1Slots];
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
    // Merging the four results lets a block without hits, 128 bytes, be passed with a single test.
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, any)) {
      // The movemask result is a signed int. Going through uint32_t stops a hit in byte 31 from
      // being sign-extended over the upper half, which belongs to the next vector.
      const uint64_t low =
          static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
          (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32);
      const uint64_t high =
          static_cast<uint32_t>(_mm256_movemask_epi8(c)) |
          (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(d))) << 32);
      *pos = i;
      // The lowest set bit is the earliest position: a first hit in byte 5 of b is bit 37 of low,
      // giving i + 37. When low is zero, high can't be. *pos stays at the block's start, so
      // calling again with it unchanged finds the same candidate.
      return low != 0 ? i + static_cast<size_t>(std::countr_zero(low))
                      : i + 64 + static_cast<size_t>(std::countr_zero(high));
    }
    i += 128;
  }
  // At most three whole vectors are left. With 200 bytes to scan, one block and two of these steps
  // cover 192, and *pos leaves 8 for the caller.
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
  return kNoCandidate;
}

template <int G0, int G1>
constexpr KernelFn PickMasked(bool masked) {
  return masked ? &KernelAvx2<G0, G1, true> : &KernelAvx2<G0, G1, false>;
}

}  // namespace

KernelFn PickKernel(int g0, int g1, bool masked) {
  // Runs once, at the first call; later calls reuse the answer.
  static const bool hasAvx2 = [] {
    __builtin_cpu_init();  // also safe when first called before main()
    return __builtin_cpu_supports("avx2") != 0;
  }();
  // The range check must come before the tables are indexed: rows are g0 - 1, columns g1, which
  // may be 0.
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
  // The plain kernels ignore the masks, so passing masked as false with a mask other than FF would
  // compare the wrong bits.
  return masked ? kMasked[g0 - 1][g1] : kPlain[g0 - 1][g1];
}
#else
KernelFn PickKernel(int, int, bool) {
  return nullptr;
}
#endif

}  // namespace corvela
