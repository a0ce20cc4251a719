// Vector forms of the scanner's candidate filter. A byte passes a filter when (byte & mask) equals
// value for one of its groups (one to four).
#pragma once

#include <cstddef>
#include <limits>

namespace corvela {

inline constexpr size_t kNoCandidate = std::numeric_limits<size_t>::max();

// Finds the first i in [*pos, lim) (in steps of whole vectors) where data[i] passes the first
// groups and, with second groups, data[i + off] passes those too; kNoCandidate when none does.
// Leaves *pos where it stopped, so that a plain loop can finish the last bytes.
using KernelFn = size_t (*)(const unsigned char* data, size_t* pos, size_t lim, std::ptrdiff_t off,
                            const unsigned char* m0, const unsigned char* v0,
                            const unsigned char* m1, const unsigned char* v1);

// The kernel for g0 first groups and g1 second groups (0: the first byte alone), or nullptr
// when the processor has none. `masked`: some group's mask is not FF.
KernelFn PickKernel(int g0, int g1, bool masked);

}  // namespace corvela
