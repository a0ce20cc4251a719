// What the PDF text helper writes to its standard output, read back by the scanner's side: one
// byte of kind, then for a page its number and the length of its text in UTF-16 units (both
// 32-bit, this machine's byte order: both ends are built together), then the units.
#pragma once

#include <cstdint>

namespace corvela::pdf_frames {

inline constexpr char kOpened = 'O';   // the document opened; pages follow
inline constexpr char kLocked = 'L';   // a password protects it
inline constexpr char kDamaged = 'D';  // poppler could not open it
inline constexpr char kPage = 'P';     // a page: number, units, text
inline constexpr char kEnd = 'E';      // every page was written

struct PageHead {
  uint32_t number = 0;
  uint32_t units = 0;
};

}  // namespace corvela::pdf_frames
