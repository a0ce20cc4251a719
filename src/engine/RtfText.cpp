#include "engine/RtfText.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/Cp932.h"

namespace corvela {

namespace {

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The byte of an escape's two characters; a pair that is not hexadecimal gives a space.
char EscapedByte(char hi, char lo) {
  const int h = HexValue(hi);
  const int l = HexValue(lo);
  if (h < 0 || l < 0) return ' ';
  return static_cast<char>(h * 16 + l);
}

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// A \u or \uc control word whose backslash is s[i], as s[0, n) shows it.
struct UnicodeWord {
  enum Kind { kNone, kMore, kChar, kCount } kind = kNone;  // kMore: s ends before it is known
  size_t end = 0;     // just past its number and the space that ends it, if one does
  int64_t value = 0;  // the number, with its sign
};

// RTF numbers have at most ten digits; a longer run is no parameter.
constexpr size_t kMaxDigits = 10;

UnicodeWord ReadUnicodeWord(const char* s, size_t i, size_t n) {
  UnicodeWord w;
  size_t j = i + 1;
  if (j >= n || s[j] != 'u') return w;
  ++j;
  const bool count = j < n && s[j] == 'c';
  if (count) ++j;
  const bool negative = !count && j < n && s[j] == '-';
  if (negative) ++j;
  if (j >= n) return {UnicodeWord::kMore};
  if (!IsDigit(s[j])) return w;
  size_t digits = 0;
  for (; j < n && IsDigit(s[j]); ++j) {
    if (++digits > kMaxDigits) return w;
    w.value = w.value * 10 + (s[j] - '0');
  }
  if (j >= n) return {UnicodeWord::kMore};  // the number may go on
  w.kind = count ? UnicodeWord::kCount : UnicodeWord::kChar;
  w.end = s[j] == ' ' ? j + 1 : j;  // the space ends the word and is part of it
  if (negative) w.value = -w.value;
  return w;
}

// Appends the CP932 bytes of \uN's character; false where it has none (nor for U+0000).
bool AppendUnicodeChar(int64_t value, std::string& out) {
  // Writers give characters above U+7FFF as negative numbers.
  const int64_t unit = value < 0 ? value + 65536 : value;
  if (unit <= 0 || unit > 0xFFFF) return false;
  const uint16_t code = Cp932CodeOf(static_cast<char16_t>(unit));
  if (code == kNoCp932Code) return false;
  if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
  return true;
}

// The bytes a run taken whole stops at: each can change what follows.
constexpr std::array<bool, 256> kStopsRun = [] {
  std::array<bool, 256> t{};
  t['\\'] = t['{'] = t['}'] = true;
  return t;
}();

// How many bytes from s[i], before s[last], Run passes with no other effect than copying them
// (or, in a control word, skipping them): no backslash or brace, and in a control word no space
// (it ends the word) and no byte before a quote (such a byte is copied).
size_t QuietRun(const char* s, size_t i, size_t last, bool skipping) {
  size_t j = i;
  if (!skipping) {
    while (j < last && !kStopsRun[static_cast<unsigned char>(s[j])]) ++j;
  } else {
    while (j < last && !kStopsRun[static_cast<unsigned char>(s[j])] && s[j] != ' ' &&
           s[j + 1] != '\'') {
      ++j;
    }
  }
  return j - i;
}

}  // namespace

void RtfFallbackCounts::Open() {
  if (saved_.size() < kDepth) {
    saved_.push_back(current_);
  } else {
    ++deeper_;
  }
}

void RtfFallbackCounts::Close() {
  if (deeper_ > 0) {
    --deeper_;
  } else if (!saved_.empty()) {
    current_ = saved_.back();
    saved_.pop_back();
  }
}

void RtfFallbackCounts::Set(uint64_t count) {
  if (deeper_ == 0) current_ = static_cast<uint8_t>(std::min<uint64_t>(count, 255));
}

std::string RtfToText(std::string_view text) {
  if (const size_t z = text.find('\0'); z != std::string_view::npos) text = text.substr(0, z);
  const size_t n = text.size();
  // 1-based positions keep the index arithmetic below readable: s(i) is text[i - 1].
  auto s = [&](size_t i) { return text[i - 1]; };
  std::string out;
  bool skipping = false;
  // Beside the described steps: group braces scope the \uc counts, a backslash makes the next
  // byte part of its control, and a decoded \uN skips its fallback bytes.
  bool afterBackslash = false;
  size_t fallback = 0;
  RtfFallbackCounts counts;
  size_t i = 1;
  while (i < n) {
    const bool escaped = std::exchange(afterBackslash, false);
    // A \u word that the text ends inside is an ordinary control word.
    const UnicodeWord w = s(i) == '\\' && s(i + 1) != '\'' && !escaped
                              ? ReadUnicodeWord(text.data(), i - 1, n)
                              : UnicodeWord{};
    if (!escaped && s(i) == '{') counts.Open();
    if (!escaped && s(i) == '}') counts.Close();
    if (fallback > 0) {
      if (s(i) == '\\' && s(i + 1) == '\'') {
        i += 4;  // an escaped fallback byte
        --fallback;
        continue;
      }
      if (s(i) == '\\' || s(i) == '{' || s(i) == '}') {
        fallback = 0;  // the fallback ends at the next control or group
      } else {
        if (s(i) != '\r' && s(i) != '\n') --fallback;  // line breaks are no RTF text
        ++i;
        continue;
      }
    }
    if (skipping && s(i) != '\\' && s(i + 1) != '\'') {
      if (s(i) != ' ') {
        ++i;
        continue;
      }
      skipping = false;
    }
    if (s(i) == '\\' && s(i + 1) == '\'') {
      i += 2;
      if (i >= n) break;
      out.push_back(EscapedByte(s(i), s(i + 1)));
      i += 2;
    } else if (s(i) == '\\') {
      if (w.kind == UnicodeWord::kChar) {
        fallback = AppendUnicodeChar(w.value, out) ? counts.Current() : 0;
        skipping = false;
        i = w.end + 1;
        continue;
      }
      if (w.kind == UnicodeWord::kCount) counts.Set(static_cast<uint64_t>(w.value));
      // A control word begins (a backslash after a backslash is the second's own symbol).
      skipping = true;
      afterBackslash = !escaped;
      ++i;
    } else if (s(i) == '{' || s(i) == '}') {
      skipping = true;
      ++i;
    } else {
      out.push_back(s(i));
      ++i;
    }
  }
  if (const size_t z = out.find('\0'); z != std::string::npos) out.resize(z);
  return out;
}

size_t RtfTextStream::Run(const char* s, size_t n, bool final, std::string& out) {
  size_t i = 0;
  while (i + 1 < n) {
    // Escapes in a row (escaped Shift-JIS text is mostly that), plain text and the rest of a
    // control word are taken a run at a time: byte by byte, the steps below were a tenth of a
    // whole search's processor time over a tree with RTF files.
    if (fallback_ == 0) {
      size_t j = i;
      while (j + 3 < n && s[j] == '\\' && s[j + 1] == '\'') {
        const char b = EscapedByte(s[j + 2], s[j + 3]);
        if (b == '\0') break;  // the text's end: told below
        out.push_back(b);
        j += 4;
      }
      if (j > i) {
        afterBackslash_ = false;
        i = j;
        continue;
      }
      if (!afterBackslash_) {
        if (const size_t run = QuietRun(s, i, n - 1, skipping_)) {
          if (!skipping_) out.append(s + i, run);
          i += run;
          continue;
        }
      }
    }
    const char ch = s[i];
    const char next = s[i + 1];
    // What needs more input is decided before any state changes, so that the bytes held back
    // are read the same way with the next block.
    // An escape: both digits must be held, and (before the end) one byte more, to know the
    // escape is not cut off by the end of the text.
    if (ch == '\\' && next == '\'' && !final && i + 3 >= n) break;
    const bool escaped = afterBackslash_;
    UnicodeWord w;
    if (ch == '\\' && next != '\'' && !escaped) {
      w = ReadUnicodeWord(s, i, n);
      if (w.kind == UnicodeWord::kMore) {
        if (!final) break;
        w = UnicodeWord{};  // the text ends inside it: an ordinary control word
      }
    }
    afterBackslash_ = false;
    if (!escaped && ch == '{') counts_.Open();
    if (!escaped && ch == '}') counts_.Close();
    if (fallback_ > 0) {
      if (ch == '\\' && next == '\'') {
        i += 4;
        --fallback_;
        continue;
      }
      if (ch == '\\' || ch == '{' || ch == '}') {
        fallback_ = 0;
      } else {
        if (ch != '\r' && ch != '\n') --fallback_;
        ++i;
        continue;
      }
    }
    if (skipping_ && ch != '\\' && next != '\'') {
      if (ch != ' ') {
        ++i;
        continue;
      }
      skipping_ = false;
    }
    if (ch == '\\' && next == '\'') {
      i += 2;
      if (i + 1 >= n) return n;
      const char b = EscapedByte(s[i], s[i + 1]);
      if (b == '\0') {
        ended_ = true;
        return n;
      }
      out.push_back(b);
      i += 2;
    } else if (ch == '\\') {
      if (w.kind == UnicodeWord::kChar) {
        fallback_ = AppendUnicodeChar(w.value, out) ? counts_.Current() : 0;
        skipping_ = false;
        i = w.end;
        continue;
      }
      if (w.kind == UnicodeWord::kCount) counts_.Set(static_cast<uint64_t>(w.value));
      skipping_ = true;
      afterBackslash_ = !escaped;
      ++i;
    } else if (ch == '{' || ch == '}') {
      skipping_ = true;
      ++i;
    } else {
      out.push_back(ch);
      ++i;
    }
  }
  return final ? n : i;
}

bool RtfTextStream::Feed(std::string_view raw, std::string& out) {
  if (ended_) return false;
  bool final = false;
  if (const size_t z = raw.find('\0'); z != std::string_view::npos) {
    raw = raw.substr(0, z);
    final = true;  // a raw zero byte ends the text
  }
  work_.assign(pending_);
  work_.append(raw);
  const size_t used = Run(work_.data(), work_.size(), final, out);
  pending_.assign(work_, used, std::string::npos);
  if (final) {
    ended_ = true;
    pending_.clear();
  }
  return !ended_;
}

void RtfTextStream::Finish(std::string& out) {
  if (ended_) return;
  Run(pending_.data(), pending_.size(), true, out);
  pending_.clear();
  ended_ = true;
}

}  // namespace corvela
