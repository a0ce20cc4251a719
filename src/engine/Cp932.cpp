/*
 * Converts text between CP932, UTF-16 and UTF-8. CP932 goes through iconv, while UTF-8 and UTF-16
 * are converted by hand, so CP932 to UTF-8 takes two steps with UTF-16 in the middle. Decode and
 * Encode cut their input at the few single bytes iconv refuses, map those themselves and hand
 * iconv the runs between. The strict conversions return nullopt at the first character without a
 * form; the lossy ones put a substitute there. The per-character lookups read tables built on
 * first use and kept for the life of the program.
 */
#include "engine/Cp932.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvela {
namespace {

// One iconv descriptor for one call; closed on every path.
class Iconv {
 public:
  // A failed open is not reported here: One then returns 0 and Run returns nullopt, so a table
  // built with such a descriptor keeps its default entries.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const {
    // iconv_open's failure value is (iconv_t)-1.
    return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

  // Converts one short sequence into `out` without allocating (for building tables); the bytes
  // written, 0 when it has no form.
  size_t One(const unsigned char* in, size_t inSize, unsigned char* out, size_t room) {
    if (!ok()) return 0;
    char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    size_t srcLeft = inSize;
    char* dst = reinterpret_cast<char*>(out);
    size_t dstLeft = room;
    // Leftover input counts as failure too, so a result always stands for the whole sequence.
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) {
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // ready for the next call
      return 0;
    }
    return room - dstLeft;
  }

  // Converts all of `in`. On a sequence without a target form: when `substitute` is empty the
  // call fails; otherwise the substitute bytes are written and `skip` input bytes passed over.
  std::optional<std::string> Run(std::string_view in, std::string_view substitute, size_t skip) {
    if (!ok()) return std::nullopt;
    std::string out;
    // A first guess only; the E2BIG branch doubles the buffer when it proves too small.
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    // iconv moves src and srcLeft past what it has converted, so each round resumes where the last
    // one stopped. The output pointer is worked out anew from `used`, because a resize may move
    // the buffer.
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (a truncated sequence at the end).
      if (substitute.empty()) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // ready for the next call
        return std::nullopt;
      }
      // Makes room for the substitute before the copy, and for the rest of the input so that the
      // next round seldom runs out.
      out.resize(std::max(out.size(), used + substitute.size() + srcLeft * 2 + 16));
      std::memcpy(out.data() + used, substitute.data(), substitute.size());
      used += substitute.size();
      // A truncated sequence may have fewer than `skip` bytes left. With a substitute, `skip` must
      // be at least 1, or the same bytes would fail again without end.
      size_t n = std::min(skip, srcLeft);
      src += n;
      srcLeft -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

// Reads the low byte first: 42 30 becomes U+3042. An odd last byte would be dropped.
std::u16string FromUtf16LeBytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

// The single bytes that Windows decodes but iconv's CP932 refuses: 80 as U+0080, A0 and FD..FF
// as the private-use U+F8F0..U+F8F3. They never follow a lead byte as part of a character here:
// the text is cut at character starts.
char16_t ExtraSingleByteUnit(unsigned char b) {
  switch (b) {
    case 0x80:
      return 0x0080;
    case 0xA0:
      return 0xF8F0;
    case 0xFD:
      return 0xF8F1;
    case 0xFE:
      return 0xF8F2;
    case 0xFF:
      return 0xF8F3;
    default:
      return 0;
  }
}

// The inverse of ExtraSingleByteUnit, or -1 for any other unit. U+F8F2 gives 0xFD + 1 = 0xFE.
int ExtraSingleByteFor(char16_t unit) {
  if (unit == 0x0080) return 0x80;
  if (unit == 0xF8F0) return 0xA0;
  if (unit >= 0xF8F1 && unit <= 0xF8F3) return 0xFD + (unit - 0xF8F1);
  return -1;
}

// CP932 to UTF-16; a character without a form fails the call, or becomes `substitute` when one
// is given (one unit per byte passed over).
std::optional<std::u16string> Decode(std::string_view cp932, std::optional<char16_t> substitute) {
  // Naming the byte order keeps iconv from writing a byte order mark at the start of the output.
  Iconv cv("UTF-16LE", "CP932");
  // Run writes the substitute straight into iconv's output, so it has to be in the target
  // encoding, here two bytes, low byte first.
  const std::string sub =
      substitute ? Utf16Bytes(std::u16string_view(&*substitute, 1), true) : std::string();
  std::u16string out;
  out.reserve(cp932.size());
  size_t runStart = 0;
  auto flush = [&](size_t end) {
    if (end == runStart) return true;
    auto bytes = cv.Run(cp932.substr(runStart, end - runStart), sub, 1);
    if (!bytes) return false;
    out += FromUtf16LeBytes(*bytes);
    return true;
  };
  // Stepping by whole characters keeps a trail byte from being taken for one of the extra bytes:
  // in 83 80 the 80 belongs to the character. For 41 A0 42 the run 41 is flushed, U+F8F0 is
  // appended, and a new run starts at 42.
  for (size_t i = 0; i < cp932.size(); i += CharLengthAt(cp932, i)) {
    const char16_t extra = ExtraSingleByteUnit(static_cast<unsigned char>(cp932[i]));
    if (extra == 0) continue;
    if (!flush(i)) return std::nullopt;
    out += extra;
    runStart = i + 1;
  }
  // The last run has no extra byte after it to trigger its flush.
  if (!flush(cp932.size())) return std::nullopt;
  return out;
}

// UTF-16 to CP932; a unit without a form fails the call, or becomes `substitute`.
std::optional<std::string> Encode(std::u16string_view utf16, std::optional<char> substitute) {
  Iconv cv("CP932", "UTF-16LE");
  const std::string sub = substitute ? std::string(1, *substitute) : std::string();
  std::string out;
  out.reserve(utf16.size() * 2);
  size_t runStart = 0;
  auto flush = [&](size_t end) {
    if (end == runStart) return true;
    // Two bytes are skipped because the input is UTF-16: one unit is given up for each substitute
    // written.
    auto bytes = cv.Run(Utf16Bytes(utf16.substr(runStart, end - runStart), true), sub, 2);
    if (!bytes) return false;
    out += *bytes;
    return true;
  };
  for (size_t i = 0; i < utf16.size(); ++i) {
    const int extra = ExtraSingleByteFor(utf16[i]);
    if (extra < 0) continue;
    if (!flush(i)) return std::nullopt;
    out += static_cast<char>(extra);
    runStart = i + 1;
  }
  if (!flush(utf16.size())) return std::nullopt;
  return out;
}

}  // namespace

// Returns 0 for a pair without a character. The table is indexed directly by lead << 8 | trail, so
// any two byte values stay within its 65536 entries.
char16_t Cp932DoubleByteUnit(unsigned char lead, unsigned char trail) {
  static const std::vector<char16_t> table = [] {
    std::vector<char16_t> units(size_t{1} << 16, 0);
    Iconv cv("UTF-16LE", "CP932");
    for (int l = 0x81; l <= 0xFC; ++l) {
      if (!IsLeadByte(static_cast<unsigned char>(l))) continue;
      for (int t = 0x40; t <= 0xFC; ++t) {
        const char code[2] = {static_cast<char>(l), static_cast<char>(t)};
        auto bytes = cv.Run(std::string_view(code, 2), {}, 0);
        // Two bytes are exactly one UTF-16 unit; a pair that fails or yields more keeps its 0.
        if (bytes && bytes->size() == 2) units[(l << 8) | t] = FromUtf16LeBytes(*bytes)[0];
      }
    }
    return units;
  }();
  return table[(lead << 8) | trail];
}

// The result is a single byte's value, or lead << 8 | trail for a double-byte character: U+0041
// gives 0x41 and U+3042 gives 0x82A0. Units without a form give kNoCp932Code.
uint16_t Cp932CodeOf(char16_t unit) {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> codes(size_t{1} << 16, kNoCp932Code);
    Iconv cv("CP932", "UTF-16LE");
    for (size_t u = 0; u < codes.size(); ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;  // half a pair is no character
      const auto one = static_cast<char16_t>(u);
      // These have to be settled before iconv is asked, since its CP932 does not know them.
      if (const int extra = ExtraSingleByteFor(one); extra >= 0) {
        codes[u] = static_cast<uint16_t>(extra);
        continue;
      }
      const unsigned char in[2] = {static_cast<unsigned char>(u & 0xFF),
                                   static_cast<unsigned char>(u >> 8)};
      unsigned char out[4];
      const size_t n = cv.One(in, sizeof in, out, sizeof out);
      if (n == 1) codes[u] = out[0];
      if (n == 2) codes[u] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    }
    return codes;
  }();
  return table[unit];
}

// b2 and b3 are the two bytes that follow 8F in the three-byte EUC-JP form. The table is a 94 by
// 94 grid: B0 A1 is row 15, column 0, so entry 15 * 94 = 1410. Building it calls Cp932CodeOf,
// which builds its own table first if need be.
uint16_t JisX0212Cp932Code(unsigned char b2, unsigned char b3) {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> codes(size_t{94} * 94, kNoCp932Code);
    Iconv cv("UTF-16LE", "EUC-JP-MS");
    for (int r = 0; r < 94; ++r) {
      for (int c = 0; c < 94; ++c) {
        const unsigned char in[3] = {0x8F, static_cast<unsigned char>(0xA1 + r),
                                     static_cast<unsigned char>(0xA1 + c)};
        unsigned char out[4];
        // A character beyond the basic plane (two units) has no CP932 form.
        if (cv.One(in, sizeof in, out, sizeof out) != 2) continue;
        codes[r * 94 + c] = Cp932CodeOf(static_cast<char16_t>(out[0] | out[1] << 8));
      }
    }
    return codes;
  }();
  // The grid covers only A1 to FE in both bytes; without this check the index would leave the
  // table.
  if (b2 < 0xA1 || b2 > 0xFE || b3 < 0xA1 || b3 > 0xFE) return kNoCp932Code;
  return table[(b2 - 0xA1) * 94 + (b3 - 0xA1)];
}

std::optional<std::u16string> Cp932ToUtf16(std::string_view cp932) {
  return Decode(cp932, std::nullopt);
}

std::optional<std::string> Utf16ToCp932(std::u16string_view utf16) {
  return Encode(utf16, std::nullopt);
}

// With a substitute given, conversion fails only when iconv has no usable descriptor; the result
// is then empty, as it is for empty input.
std::string Utf16ToCp932Lossy(std::u16string_view utf16, char substitute) {
  return Encode(utf16, substitute).value_or(std::string());
}

// nullopt means either malformed UTF-8 or a character that CP932 lacks; the caller cannot tell
// which.
std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  auto units = Utf8ToUtf16(utf8);
  if (!units) return std::nullopt;
  return Utf16ToCp932(*units);
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  auto units = Cp932ToUtf16(cp932);
  if (!units) return std::nullopt;
  return Utf16ToUtf8(*units);
}

std::string Cp932ToUtf8Lossy(std::string_view cp932, char substitute) {
  // Going through unsigned char keeps a substitute of 0x80 or more from being sign-extended into
  // an unrelated unit.
  auto units = Decode(cp932, static_cast<char16_t>(static_cast<unsigned char>(substitute)));
  return units ? Utf16ToUtf8(*units) : std::string();
}

// Strict: any malformed sequence fails the whole text. E3 81 82 starts with 3, then (3 << 6) | 1 =
// 0xC1, then (0xC1 << 6) | 2 = 0x3042.
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    size_t n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      n = 4;
    } else {
      return std::nullopt;
    }
    // Must come before the loop below, which reads the n - 1 following bytes.
    if (i + n > utf8.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. It turns down overlong forms: C0
    // 80 decodes to 0, below the 0x80 that two bytes require.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair D83D
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string Utf16Bytes(std::u16string_view units, bool littleEndian) {
  std::string out(units.size() * 2, '\0');
  // `low` is the place of the low byte within each pair, so U+3042 becomes 42 30 in little-endian
  // order and 30 42 otherwise.
  const size_t low = littleEndian ? 0 : 1;
  for (size_t i = 0; i < units.size(); ++i) {
    out[2 * i + low] = static_cast<char>(units[i] & 0xFF);
    out[2 * i + 1 - low] = static_cast<char>(units[i] >> 8);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Three bytes a unit is the most that can be needed, as a pair takes four bytes for its two
  // units.
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Half a pair has no valid UTF-8 form, so it becomes the replacement character; such text
      // does not survive a round trip.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace corvela
