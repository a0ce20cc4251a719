#include "cli/HitText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cli/CliArgs.h"
#include "engine/Cp932.h"
#include "engine/DocumentText.h"
#include "engine/FileHandles.h"
#include "engine/HitExport.h"
#include "engine/RtfText.h"
#include "engine/TextHelpers.h"
#include "engine/UnicodeMatch.h"

namespace corvela::cli {

namespace {

constexpr int64_t kWindow = HitLine::kLineWindow;
// A context line is shown up to this many bytes; each side of a hit's line reads at most
// `context` such lines and their breaks.
constexpr int64_t kContextLineBytes = 2 * kWindow;
constexpr int64_t kMostContextBytes = int64_t{1} << 20;
// A byte list's line shown in hexadecimal: this many bytes on each side of its hits.
constexpr int64_t kHexSide = 16;

constexpr std::string_view kHitColor = "\033[01;31m";
constexpr std::string_view kPathColor = "\033[35m";
constexpr std::string_view kNumberColor = "\033[32m";
constexpr std::string_view kSeparatorColor = "\033[36m";
constexpr std::string_view kNoColor = "\033[m";

bool IsWide(TextForm form) {
  return form == TextForm::Utf16Le || form == TextForm::Utf16Be;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-8 kept where it is valid (no surrogates, no overlong forms), '?' for each byte that is not.
std::string CleanUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = n > 0 && i + n <= bytes.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= kLeast[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (ok) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

// The codec's table of double-byte characters, copied once so that a line's decoding looks
// each one up in place.
const char16_t* DoubleByteTable() {
  static const std::vector<char16_t> table = [] {
    std::vector<char16_t> units(size_t{1} << 16, 0);
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        units[(lead << 8) | trail] = Cp932DoubleByteUnit(static_cast<unsigned char>(lead),
                                                         static_cast<unsigned char>(trail));
      }
    }
    return units;
  }();
  return table.data();
}

// Writes the UTF-8 form of `cp` at `out`; returns the end.
char* PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// CP932 through the codec's table, a line at a time (the codec itself is opened per call, which
// a line of every hit cannot afford): a code without a character, a lead byte cut off by the
// line's end and the single bytes Windows maps to private characters become '?'; with
// `printable`, control characters too (see Printable).
std::string Cp932ToUtf8Fast(std::string_view bytes, bool printable) {
  const char16_t* table = DoubleByteTable();
  std::string out(bytes.size() * 3, '\0');  // no CP932 byte takes more than 3 UTF-8 bytes
  char* at = out.data();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      const bool control = (b < 0x20 && b != '\t') || b == 0x7F;
      *at++ = printable && control ? '?' : static_cast<char>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      at = PutUtf8(at, 0xFF61 + (b - 0xA1));  // half-width katakana
    } else if (IsLeadByte(b) && i + 1 < bytes.size() &&
               table[(b << 8) | static_cast<unsigned char>(bytes[i + 1])] != 0) {
      at = PutUtf8(at, table[(b << 8) | static_cast<unsigned char>(bytes[i + 1])]);
      ++i;
    } else {
      *at++ = '?';
    }
  }
  out.resize(static_cast<size_t>(at - out.data()));
  return out;
}

std::string WideToUtf8(std::string_view bytes, bool littleEndian) {
  std::string out;
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * k]);
    const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return littleEndian ? (a | (b << 8)) : ((a << 8) | b);
  };
  for (size_t k = 0; k < units; ++k) {
    char32_t cp = unit(k);
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
        unit(k + 1) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = '?';
    }
    AppendUtf8(out, cp);
  }
  if (bytes.size() % 2 != 0) out += '?';
  return out;
}

// Control characters, and the breaks inside a hit that spans lines, as '?': the text goes to a
// terminal, where they would move the cursor or change its state.
std::string Printable(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      out += '?';
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += '?';  // U+0080 .. U+009F
      ++i;
    } else if (b == 0xE2 && text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += '?';
      i += 2;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// The lines of `bytes` in the form's breaks (CR, LF, CR LF; U+2028 in UTF-8 and UTF-16, UTF-16
// in units): [start, end) of each, breaks left out. "a\nb\n" has three: "a", "b" and "".
std::vector<std::pair<size_t, size_t>> LinesOf(std::string_view bytes, TextForm form) {
  std::vector<std::pair<size_t, size_t>> lines;
  const bool wide = IsWide(form);
  const bool le = form == TextForm::Utf16Le;
  const size_t unit = wide ? 2 : 1;
  auto code = [&](size_t i) -> unsigned {
    const auto a = static_cast<unsigned char>(bytes[i]);
    if (!wide) return a;
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return le ? (a | (b << 8)) : ((a << 8) | b);
  };
  size_t start = 0;
  for (size_t i = 0; i + unit <= bytes.size();) {
    const unsigned c = code(i);
    size_t length = 0;
    if (c == '\r') {
      length = i + 2 * unit <= bytes.size() && code(i + unit) == '\n' ? 2 * unit : unit;
    } else if (c == '\n' || (wide && c == 0x2028)) {
      length = unit;
    } else if (form == TextForm::Utf8 && bytes.compare(i, 3, "\xE2\x80\xA8") == 0) {
      length = 3;
    }
    if (length == 0) {
      i += unit;
      continue;
    }
    lines.emplace_back(start, i);
    i += length;
    start = i;
  }
  lines.emplace_back(start, bytes.size());
  return lines;
}

// The breaks inside a line (a hit that spans lines); most lines have none, told by memchr.
int64_t BreaksIn(std::string_view bytes, TextForm form) {
  const bool plain =
      !IsWide(form) && std::memchr(bytes.data(), '\r', bytes.size()) == nullptr &&
      std::memchr(bytes.data(), '\n', bytes.size()) == nullptr &&
      (form != TextForm::Utf8 || std::memchr(bytes.data(), 0xE2, bytes.size()) == nullptr);
  return plain ? 0 : static_cast<int64_t>(LinesOf(bytes, form).size()) - 1;
}

// The bytes of a file, or of the text an RTF file or document was searched as.
class Source {
 public:
  virtual ~Source() = default;
  // Bytes [from, to), fewer at the end. Text sources are read once from the start: bytes before
  // what Forget let go are gone.
  virtual std::string Read(int64_t from, int64_t to) = 0;
  virtual void Forget(int64_t /*before*/) {}
};

// A file read through a window of kWindowBytes or more, so that the lines of many hits close
// together cost one read, not one each.
class FileSource : public Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::string Read(int64_t from, int64_t to) override {
    if (from < 0 || to <= from) return {};
    const int64_t held = base_ + static_cast<int64_t>(window_.size());
    if (from < base_ || (to > held && !(atEnd_ && from <= held))) Load(from, to);
    const int64_t end = std::min<int64_t>(to, base_ + static_cast<int64_t>(window_.size()));
    if (end <= from) return {};
    return window_.substr(static_cast<size_t>(from - base_), static_cast<size_t>(end - from));
  }

 private:
  static constexpr int64_t kWindowBytes = int64_t{256} << 10;

  void Load(int64_t from, int64_t to) {
    window_.resize(static_cast<size_t>(std::max(kWindowBytes, to - from)));
    size_t got = 0;
    while (got < window_.size()) {
      const ssize_t r = ::pread(fd_.Get(), window_.data() + got, window_.size() - got,
                                static_cast<off_t>(from) + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    atEnd_ = got < window_.size();
    window_.resize(got);
    base_ = from;
  }

  UniqueFd fd_;
  std::string window_;  // the file's bytes from base_
  int64_t base_ = 0;
  bool atEnd_ = false;  // the window reaches the end of the file
};

class TextSource : public Source {
 public:
  // `rtf`: the plain text of RTF; else a document's text.
  TextSource(int fd, bool rtf, std::string_view ext) : fd_(fd), rtf_(rtf) {
    if (!rtf_) doc_ = OpenDocument(fd_.Get(), ext, ProgramDocumentLimits());
    ended_ = !rtf_ && !doc_.text;
  }
  std::string Read(int64_t from, int64_t to) override {
    while (!ended_ && base_ + static_cast<int64_t>(text_.size()) < to) Pull();
    const int64_t begin = std::max(from, base_);
    const int64_t end = std::min(to, base_ + static_cast<int64_t>(text_.size()));
    if (end <= begin) return {};
    return text_.substr(static_cast<size_t>(begin - base_), static_cast<size_t>(end - begin));
  }
  void Forget(int64_t before) override {
    if (before <= base_) return;
    const auto drop =
        static_cast<size_t>(std::min<int64_t>(before - base_, static_cast<int64_t>(text_.size())));
    text_.erase(0, drop);
    base_ += static_cast<int64_t>(drop);
  }

 private:
  void Pull() {
    if (!rtf_) {
      ended_ = !doc_.text->Next(text_);
      return;
    }
    char raw[65536];
    const ssize_t r = ::read(fd_.Get(), raw, sizeof raw);
    if (r < 0 && errno == EINTR) return;
    if (r <= 0) {
      stream_.Finish(text_);
      ended_ = true;
      return;
    }
    stream_.Feed(std::string_view(raw, static_cast<size_t>(r)), text_);
    ended_ = stream_.Ended();
  }

  UniqueFd fd_;
  bool rtf_;
  DocumentOpen doc_;
  RtfTextStream stream_;
  std::string text_;  // the text from base_
  int64_t base_ = 0;
  bool ended_ = false;
};

std::string LabelText(const TextLabel& label) {
  switch (label.kind) {
    case TextLabel::Kind::Page:
      return "page " + std::to_string(label.number);
    case TextLabel::Kind::Slide:
      return "slide " + std::to_string(label.number);
    case TextLabel::Kind::Notes:
      return "notes " + std::to_string(label.number);
    case TextLabel::Kind::Cell:
      break;
  }
  return label.sheet + "!" + label.cell;
}

std::string LabelJson(const TextLabel& label) {
  static constexpr const char* kKinds[] = {"page", "slide", "notes", "cell"};
  std::string out = "{\"kind\":";
  out += JsonText(kKinds[static_cast<int>(label.kind)]);
  out += ",\"number\":" + std::to_string(label.number);
  if (label.kind == TextLabel::Kind::Cell) {
    out += ",\"sheet\":" + JsonText(label.sheet) + ",\"cell\":" + JsonText(label.cell);
  }
  return out + "}";
}

// The byte-order mark a file's first line begins with, in the line's form, which is no text of
// the line: FF FE or FE FF in UTF-16, EF BB BF in the other forms.
size_t MarkAtStart(std::string_view bytes, TextForm form) {
  std::string_view mark = "\xEF\xBB\xBF";
  if (form == TextForm::Utf16Le) mark = "\xFF\xFE";
  if (form == TextForm::Utf16Be) mark = "\xFE\xFF";
  return bytes.substr(0, mark.size()) == mark ? mark.size() : 0;
}

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-8 bytes of a line cut to its window without the broken characters the cut left at its
// ends; `start` moves with the first byte kept.
std::string_view TrimCutUtf8(std::string_view bytes, int64_t& start, bool cutBefore,
                             bool cutAfter) {
  auto follower = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  size_t from = 0;
  while (cutBefore && from < bytes.size() && from < 3 && follower(bytes[from])) ++from;
  bytes.remove_prefix(from);
  start += static_cast<int64_t>(from);
  if (cutAfter) {
    size_t lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 3 && follower(bytes[lead - 1])) --lead;
    if (lead > 0) {
      const auto b = static_cast<unsigned char>(bytes[lead - 1]);
      const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (bytes.size() - (lead - 1) < need) bytes = bytes.substr(0, lead - 1);
    }
  }
  return bytes;
}

// Whether a byte list's line reads as CP932 text: valid, and no control bytes but tab and breaks.
bool ReadsAsText(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F) return false;
  }
  return Cp932ToUtf8(bytes).has_value();
}

// A hit line's text: the hits' spans (offsets in the data) marked in colour, or, for a byte list
// whose bytes are no text, its bytes in hexadecimal around the hits, the hits in brackets
// without colour.
struct Span {
  int64_t offset;
  size_t length;
};

std::string RenderLine(std::string_view line, int64_t start, const std::vector<Span>& spans,
                       TextForm form, bool byteList, bool color, bool printable) {
  if (byteList && !ReadsAsText(line)) {
    const int64_t from = std::max(start, spans.front().offset - kHexSide);
    const int64_t to =
        std::min(start + static_cast<int64_t>(line.size()),
                 spans.back().offset + static_cast<int64_t>(spans.back().length) + kHexSide);
    std::string out;
    size_t next = 0;  // the span the bytes are in or before
    for (int64_t at = from; at < to; ++at) {
      while (next < spans.size() &&
             at >= spans[next].offset + static_cast<int64_t>(spans[next].length)) {
        ++next;
      }
      const bool in = next < spans.size() && at >= spans[next].offset;
      const bool first = in && at == spans[next].offset;
      const bool last =
          in && at + 1 == spans[next].offset + static_cast<int64_t>(spans[next].length);
      if (!out.empty()) out += ' ';
      if (first) out += color ? kHitColor : "[";
      AppendHex(out, static_cast<unsigned char>(line[static_cast<size_t>(at - start)]), 2);
      if (last) out += color ? kNoColor : "]";
    }
    return out;
  }
  // Each piece is decoded on its own (the ISO-2022-JP state carried from the line's start).
  const auto* data = reinterpret_cast<const unsigned char*>(line.data());
  auto piece = [&](int64_t from, int64_t to) {
    from = std::clamp<int64_t>(from, start, start + static_cast<int64_t>(line.size()));
    to = std::clamp<int64_t>(to, from, start + static_cast<int64_t>(line.size()));
    const auto at = static_cast<size_t>(from - start);
    const std::string_view bytes = line.substr(at, static_cast<size_t>(to - from));
    // CP932, the most lines, is made printable as it is decoded.
    if (form == TextForm::Cp932) return Cp932ToUtf8Fast(bytes, printable);
    std::string text;
    if (form == TextForm::Iso2022Jp) {
      const IsoState state = IsoStateAt(data, at, 0, IsoState{});
      text = Cp932ToUtf8Fast(Iso2022JpToText(bytes, state), false);
    } else {
      text = DecodeToUtf8(bytes, form);
    }
    return printable ? Printable(std::move(text)) : text;
  };
  std::string out;
  int64_t at = start;
  for (const Span& s : spans) {
    out += piece(at, s.offset);
    if (color) out += kHitColor;
    out += piece(s.offset, s.offset + static_cast<int64_t>(s.length));
    if (color) out += kNoColor;
    at = s.offset + static_cast<int64_t>(s.length);
  }
  out += piece(at, start + static_cast<int64_t>(line.size()));
  return out;
}

class FileWriter {
 public:
  FileWriter(const std::string& path, const HitFormat& format,
             const std::function<bool(std::string_view)>& out)
      : path_(path), format_(format), out_(out) {}

  // Takes the next hit; false once no more are wanted.
  bool Take(const FileHit& hit) {
    if (gaveUp_ || (done_ && !format_.every)) return false;
    any_ = true;
    switch (format_.style) {
      case HitStyle::Offsets:
        Emit(path_ + "=" + std::to_string(hit.offset) + "\n");
        break;
      case HitStyle::Json:
        WriteJson(hit);
        break;
      case HitStyle::Text:
        if (current_ && hit.line.number == current_->hit.line.number &&
            hit.line.start == current_->hit.line.start) {
          current_->spans.push_back({hit.offset, hit.length});
        } else {
          if (current_) WriteLineGroup(hit.line.number);
          current_ = Pending{hit, {{hit.offset, hit.length}}};
          // The text before the hit's line and its context is not read again.
          if (source_) source_->Forget(hit.line.start - ContextBytes());
        }
        break;
    }
    done_ = true;
    return !gaveUp_ && format_.every;
  }

  Written End() {
    if (current_ && !gaveUp_) WriteLineGroup(-1);
    if (gaveUp_) return Written::GaveUp;
    return any_ ? Written::Some : Written::None;
  }

 private:
  struct Pending {
    FileHit hit;
    std::vector<Span> spans;
  };

  bool Emit(std::string_view text) {
    if (!gaveUp_ && !out_(text)) gaveUp_ = true;
    return !gaveUp_;
  }

  int64_t ContextBytes() const {
    return std::min<int64_t>(kMostContextBytes, format_.context * (kContextLineBytes + 4));
  }

  Source& SourceFor(const FileHit& hit) {
    if (!source_) {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (hit.inText) {
        source_ =
            std::make_unique<TextSource>(fd, LowerExtension(path_) == "rtf", LowerExtension(path_));
      } else {
        source_ = std::make_unique<FileSource>(fd);
      }
    }
    return *source_;
  }

  // The bytes of a hit's line from `start`: a byte-order mark before the first line's hits is
  // left out.
  std::string LineBytes(const FileHit& hit, int64_t firstHit, int64_t& start) {
    std::string bytes = SourceFor(hit).Read(hit.line.start, hit.line.end);
    start = hit.line.start;
    if (start == 0 && !hit.inText && !format_.byteList) {
      const size_t mark = MarkAtStart(bytes, hit.line.form);
      if (static_cast<int64_t>(mark) <= firstHit) {
        bytes.erase(0, mark);
        start = static_cast<int64_t>(mark);
      }
    }
    return bytes;
  }

  // The form a hit's line is shown in (see HitFormat::utf8Searched), its bytes trimmed to whole
  // characters where a cut left broken ones.
  TextForm ShownForm(const FileHit& hit, std::string& bytes, int64_t& start) const {
    TextForm form = hit.line.form;
    if (form == TextForm::Cp932 && format_.utf8Searched && !hit.inText && !format_.byteList) {
      int64_t trimmedStart = start;
      const std::string_view whole =
          TrimCutUtf8(bytes, trimmedStart, hit.line.cutBefore, hit.line.cutAfter);
      const int64_t at = hit.offset - trimmedStart;
      if (at >= 0 && static_cast<size_t>(at) <= whole.size() &&
          IsAscii(whole.substr(static_cast<size_t>(at), hit.length)) && !IsAscii(whole) &&
          Utf8ToUtf16(whole)) {
        form = TextForm::Utf8;
      }
    }
    if (form == TextForm::Utf8) {
      int64_t trimmedStart = start;
      bytes = std::string(TrimCutUtf8(bytes, trimmedStart, hit.line.cutBefore, hit.line.cutAfter));
      start = trimmedStart;
    }
    return form;
  }

  void WriteJson(const FileHit& hit) {
    int64_t start = 0;
    std::string bytes = LineBytes(hit, hit.offset, start);
    const TextForm form = ShownForm(hit, bytes, start);
    std::string more = ",\"line_number\":" + std::to_string(hit.line.number) + ",\"line\":";
    if (format_.byteList && !ReadsAsText(bytes)) {
      std::string hex;
      for (char ch : bytes) {
        if (!hex.empty()) hex += ' ';
        AppendHex(hex, static_cast<unsigned char>(ch), 2);
      }
      more += JsonText(hex) + ",\"line_hex\":true";
    } else {
      more += JsonText(RenderLine(bytes, start, {{hit.offset, 0}}, form, false, false, false));
    }
    if (hit.line.cutBefore || hit.line.cutAfter) more += ",\"line_cut\":true";
    if (hit.label) more += ",\"label\":" + LabelJson(*hit.label);
    Hit shown{path_, hit.offset, hit.form, {}};
    Emit(HitJsonLine(shown, more) + "\n");
    source_->Forget(hit.line.start);
  }

  // "PATH:LINE:text" for a hit's line, "PATH-LINE-text" for context, coloured as grep does.
  void WriteText(int64_t number, bool hitLine, const std::string& text) {
    const char sep = hitLine ? ':' : '-';
    std::string line;
    if (format_.color) {
      line = std::string(kPathColor) + path_ + std::string(kNoColor) +
             std::string(kSeparatorColor) + sep + std::string(kNoColor) +
             std::string(kNumberColor) + std::to_string(number) + std::string(kNoColor) +
             std::string(kSeparatorColor) + sep + std::string(kNoColor);
    } else {
      line = path_ + sep + std::to_string(number) + sep;
    }
    line += text;
    line += '\n';
    if (printed_ && format_.context > 0 && number > lastPrinted_ + 1) {
      Emit(format_.color ? std::string(kSeparatorColor) + "--" + std::string(kNoColor) + "\n"
                         : std::string("--\n"));
    }
    Emit(line);
    printed_ = true;
    lastPrinted_ = std::max(lastPrinted_, number);
  }

  // The current hit line with its context: `nextNumber` is the next hit's line (-1: none), where
  // the context after stops.
  void WriteLineGroup(int64_t nextNumber) {
    const Pending p = std::move(*current_);
    current_.reset();
    const HitLine& line = p.hit.line;
    Source& source = SourceFor(p.hit);
    const int context = format_.context;
    const int64_t reach = ContextBytes();
    int64_t start = 0;
    std::string bytes = LineBytes(p.hit, p.spans.front().offset, start);
    const TextForm form = ShownForm(p.hit, bytes, start);
    // Before: the lines that end where this one starts, not printed yet.
    if (context > 0 && !line.cutBefore && line.start > 0) {
      const int64_t from = std::max<int64_t>(0, line.start - reach);
      const std::string chunk = source.Read(from, line.start);
      auto pieces = LinesOf(chunk, form);
      pieces.pop_back();  // the empty piece after the break that ends the chunk
      const size_t shown = std::min<size_t>(pieces.size(), static_cast<size_t>(context));
      for (size_t k = pieces.size() - shown; k < pieces.size(); ++k) {
        const int64_t number = line.number - static_cast<int64_t>(pieces.size() - k);
        if (number <= lastPrinted_ || number < 1) continue;
        // The file's first line: its byte-order mark is no text.
        if (from == 0 && pieces[k].first == 0 && !p.hit.inText && !format_.byteList) {
          pieces[k].first +=
              std::min(pieces[k].second,
                       MarkAtStart(std::string_view(chunk).substr(0, pieces[k].second), form));
        }
        WriteContext(chunk, pieces[k], form, number);
      }
    }
    std::string text =
        RenderLine(bytes, start, p.spans, form, format_.byteList, format_.color, true);
    if (p.hit.label) {
      // Appended piece by piece: GCC 12 at -O3 warns of an overlap in "[" + a + "] " + b.
      std::string labelled = "[";
      labelled += LabelText(*p.hit.label);
      labelled += "] ";
      labelled += text;
      text = std::move(labelled);
    }
    WriteText(line.number, true, text);
    // A hit over several lines (skipped breaks) ends on a later line.
    const int64_t last = line.number + BreaksIn(bytes, form);
    lastPrinted_ = std::max(lastPrinted_, last);
    int64_t after = context;
    if (nextNumber >= 0) after = std::min<int64_t>(after, nextNumber - last - 1);
    if (after > 0 && !line.cutAfter) {
      const std::string chunk = source.Read(line.end, line.end + reach);
      auto pieces = LinesOf(chunk, form);
      // The first piece is what lies before the break that ends the hit's line (nothing); an
      // empty last piece at the end of the data is no line.
      if (pieces.size() > 1 && pieces.back().first == pieces.back().second &&
          static_cast<int64_t>(chunk.size()) < reach) {
        pieces.pop_back();
      }
      for (size_t k = 1; k < pieces.size() && static_cast<int64_t>(k) <= after; ++k) {
        WriteContext(chunk, pieces[k], form, last + static_cast<int64_t>(k));
      }
    }
  }

  void WriteContext(const std::string& chunk, std::pair<size_t, size_t> piece, TextForm form,
                    int64_t number) {
    size_t length = std::min(piece.second - piece.first, static_cast<size_t>(kContextLineBytes));
    if (IsWide(form)) length &= ~size_t{1};
    const std::string_view bytes = std::string_view(chunk).substr(piece.first, length);
    std::string text;
    if (format_.byteList && !ReadsAsText(bytes)) {
      for (char ch : bytes.substr(0, 2 * kHexSide)) {
        if (!text.empty()) text += ' ';
        AppendHex(text, static_cast<unsigned char>(ch), 2);
      }
    } else {
      text = RenderLine(bytes, 0, {}, form, false, false, true);
    }
    WriteText(number, false, text);
  }

  const std::string& path_;
  const HitFormat& format_;
  const std::function<bool(std::string_view)>& out_;
  std::unique_ptr<Source> source_;
  std::optional<Pending> current_;
  int64_t lastPrinted_ = 0;
  bool printed_ = false;
  bool any_ = false;
  bool done_ = false;
  bool gaveUp_ = false;
};

}  // namespace

bool WantColor(const std::string& when, int fd) {
  if (when == "always") return true;
  if (when == "never") return false;
  if (when != "auto") {
    throw UsageError{"--color wants auto, always or never, not '" + when + "'"};
  }
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return ::isatty(fd) == 1;
}

std::string DecodeToUtf8(std::string_view bytes, TextForm form) {
  switch (form) {
    case TextForm::Cp932:
      return Cp932ToUtf8Fast(bytes, false);
    case TextForm::Utf8:
      return CleanUtf8(bytes);
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
      return WideToUtf8(bytes, form == TextForm::Utf16Le);
    case TextForm::EucJp:
      return Cp932ToUtf8Fast(EucJpToText(bytes), false);
    case TextForm::Iso2022Jp:
      break;
  }
  return Cp932ToUtf8Fast(Iso2022JpToText(bytes, IsoState{}), false);
}

WrittenFile WriteHits(Scanner& scanner, const std::string& path, const EveryHitScan& scan,
                      const HitFormat& format, const std::function<bool(std::string_view)>& out) {
  FileWriter writer(path, format, out);
  bool enough = false;
  std::optional<FileHit> first;
  WrittenFile done;
  done.outcome = scan([&](const FileHit& hit) {
    if (enough) return;
    if (!first) first = hit;
    if (!writer.Take(hit)) {
      enough = true;
      scanner.StopHits();
    }
  });
  // A scan ended once the hits wanted were had tells none of them.
  if (first && !done.outcome.offset) {
    done.outcome.offset = first->offset;
    done.outcome.length = first->length;
    done.outcome.form = first->form;
  }
  done.written = writer.End();
  return done;
}

WrittenFile WriteFileHits(Scanner& scanner, const std::string& path, const CompiledPattern& pattern,
                          const MatchOptions& match, const HitFormat& format,
                          const std::function<bool(std::string_view)>& out) {
  return WriteHits(
      scanner, path,
      [&](const HitSink& sink) { return scanner.ScanAllHits(path, pattern, match, sink); }, format,
      out);
}

}  // namespace corvela::cli
