// Which CP932 double-byte characters compare equal while widths and kana are folded: the codes
// of one character (CP932 encodes some characters twice) and, unless letter case is told apart,
// a capital and its small letter (Latin, Greek, Cyrillic, Roman numerals).
#pragma once

#include <cstdint>
#include <vector>

namespace corvela {

// A code written as lead << 8 | trail.
using DoubleByteCode = uint16_t;

// The one code that every code of the same (lower-cased, with `foldCase`) character folds to;
// a code without a character folds to itself. `lead` must be a lead byte.
DoubleByteCode FoldedCode(unsigned char lead, unsigned char trail, bool foldCase);

// Every code that folds to the same code as lead, trail (itself included).
std::vector<DoubleByteCode> EquivalentCodes(unsigned char lead, unsigned char trail, bool foldCase);

}  // namespace corvela
