// UTF-8, UTF-16 and EUC-JP data read as CP932 text: each character becomes the code the CP932 codec
// writes for it, so that a content's CP932 forms (half-width, hiragana, katakana and as typed)
// are compared with the CP932 rules in every encoding, and the same text gives the same answer
// whichever encoding a file is written in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Cp932.h"
#include "engine/TextForms.h"

namespace corvela {

// One UTF-16 unit at data[p] in a form other than CP932: a UTF-8 sequence of the basic plane or
// one 16-bit unit. `len` 0 when no character starts there or it runs past `size`.
struct DecodedUnit {
  char16_t unit = 0;
  size_t len = 0;
};
DecodedUnit DecodeUnitAt(const unsigned char* data, size_t size, size_t p, TextForm form);

// One EUC-JP character at data[p]: its CP932 code (kNoCp932Code when it has none or the bytes are
// no character) and its byte length, 0 when p is at the end or the character runs past `size`.
// A byte A1..FE begins a pair, 8E a half-width katakana, 8F a JIS X 0212 character; each takes
// as many of the bytes due after it as are in A1..FE.
struct EucChar {
  uint16_t code = kNoCp932Code;
  size_t len = 0;
};
EucChar DecodeEucAt(const unsigned char* data, size_t size, size_t p);

// How many bytes of an EUC-JP character begun before data[i] are still due there (0: a character
// starts at i, or i is the end), knowing that `knownPending` were due at data[known] (known <= i).
// Reads data[known .. i] only; a byte below A1 is never one of those bytes.
size_t EucPendingAt(const unsigned char* data, size_t size, size_t i, size_t known,
                    size_t knownPending);

// ISO-2022-JP: where data[i] lies. Escape sequences switch the set: ESC $ B and ESC $ @ to JIS
// X 0208 pairs (with the NEC row 13 that mail programs write), ESC ( B and ESC ( J to ASCII,
// ESC ( I to half-width katakana; any other sequence to a set read as no text. Before any
// escape the text is ASCII.
struct IsoState {
  enum Set : uint8_t { Ascii, Kanji, Kana, Other };
  Set set = Ascii;
  uint8_t escapeSeen = 0;  // bytes of an escape sequence read so far (0: none)
  uint8_t escapeSecond = 0;
  bool odd = false;  // an odd number of bytes since the last escape sequence
  // Whether a character (a pair's first byte in kanji) can start here.
  bool StartsCharacter() const { return escapeSeen == 0 && set != Other && (set != Kanji || !odd); }
};
// The state at data[i] from the one at data[known] (known <= i); reads data[known .. i) at most,
// from the last ESC before i.
IsoState IsoStateAt(const unsigned char* data, size_t i, size_t known, IsoState knownState);
// Writes to `out` the CP932 codes of the ISO-2022-JP characters from data[s] in `state` (where a
// character starts), passing over escape sequences, as ReadAsCp932 does; reads data[s .. s + 4 *
// want) at most.
size_t ReadIsoAsCp932(const unsigned char* data, size_t size, size_t s, IsoState state, size_t want,
                      unsigned char* out);

// Writes to `out` the CP932 codes of the characters from data[s] in this form, whole characters,
// until `want` bytes or more are written (so `out` holds want + 1), the data end, or a character
// without a CP932 form (or bytes that are no character) ends the text there. Returns the bytes
// written. Reads data[s .. s + 3 * want) at most (UTF-16: 2 * want).
size_t ReadAsCp932(const unsigned char* data, size_t size, size_t s, TextForm form, size_t want,
                   unsigned char* out);

// The CP932 bytes of a code from Cp932CodeOf (1 or 2); `out` holds 2.
size_t CodeBytes(uint16_t code, unsigned char* out);

// Every unit that has a CP932 form, with its code, in unit order.
struct UnitCode {
  char16_t unit;
  uint16_t code;
};
const std::vector<UnitCode>& UnitsWithCp932Form();

// A set of UTF-16 units (or of CP932 codes), one flag each.
using UnitSet = std::vector<bool>;

// Adds to `first` every byte a match in this form can have at its anchor (the start; for
// UTF-16BE the byte after it, the low byte of the first unit) and to `second` every byte it can
// have one byte later, given the units a match can start with (`firstUnits`) and those its
// second character can be (`secondUnits`, or any with `secondAny`). Sets `secondUnbounded` when
// that byte is not bounded.
using ByteSet = std::array<bool, 256>;
void AddUnicodeAnchorBytes(TextForm form, const UnitSet& firstUnits, const UnitSet& secondUnits,
                           bool secondAny, ByteSet& first, ByteSet& second, bool& secondUnbounded);

// The same for ISO-2022-JP, anchored at a match's first byte: a JIS pair's two bytes, an ASCII
// or katakana byte and the byte after it (the next character's, or an escape).
void AddIsoAnchorBytes(const UnitSet& firstCodes, const UnitSet& secondCodes, bool secondAny,
                       ByteSet& first, ByteSet& second, bool& secondUnbounded);

// The same for EUC-JP, anchored at a match's first byte, given the CP932 codes a match can start
// with and those its second character can be.
void AddEucAnchorBytes(const UnitSet& firstCodes, const UnitSet& secondCodes, bool secondAny,
                       ByteSet& first, ByteSet& second, bool& secondUnbounded);

}  // namespace corvela
