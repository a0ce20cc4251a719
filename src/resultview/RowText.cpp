#include "resultview/RowText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "engine/Cp932.h"
#include "engine/DocumentText.h"
#include "engine/FileHandles.h"
#include "engine/Matcher.h"
#include "engine/RtfText.h"
#include "engine/SearchOptions.h"
#include "engine/TextHelpers.h"
#include "engine/UnicodeMatch.h"

namespace corvela {

namespace {

// A regular file opened for reading; anything else (missing, a FIFO, a device, a folder) is
// never opened, so a listed special file cannot block or be consumed.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd_ && (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd_.Reset();
  }

  bool IsOpen() const { return bool(fd_); }
  int Descriptor() const { return fd_.Get(); }

  // Up to `size` bytes at `offset`; fewer at the end of the file, none after a read error.
  size_t ReadAt(int64_t offset, char* into, size_t size) const {
    return static_cast<size_t>(
        std::max<ssize_t>(ReadFullAt(fd_.Get(), into, size, static_cast<uint64_t>(offset)), 0));
  }

 private:
  UniqueFd fd_;
};

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AsciiLower(std::string_view(path).substr(dot));
}

// The RTF file's plain text from `offset`, at most `want` bytes. The text is built block by
// block and only the part from the offset on is kept, so memory stays bounded whatever the file.
std::string RtfTextAt(const ReadOnlyFile& file, int64_t offset, size_t want = kContentTextBytes) {
  RtfTextStream stream;
  std::string out;
  uint64_t dropped = 0;  // plain-text bytes before out[0]
  const uint64_t from = uint64_t(offset);
  auto keep = [&] {
    if (dropped + out.size() <= from) {
      dropped += out.size();
      out.clear();
    } else if (dropped < from) {
      out.erase(0, size_t(from - dropped));
      dropped = from;
    }
    return out.size() >= want;
  };
  std::array<char, size_t{64} * 1024> block;
  int64_t at = 0;
  bool more = true;
  while (more) {
    const size_t got = file.ReadAt(at, block.data(), block.size());
    if (got == 0) break;
    at += int64_t(got);
    more = stream.Feed(std::string_view(block.data(), got), out);
    if (keep()) break;
  }
  if (out.size() < want && !stream.Ended()) {
    stream.Finish(out);
    keep();
  }
  if (dropped < from) return {};
  return out.substr(0, want);
}

// The text of a document from the offset, when documents were searched through their text and
// the file is one.
std::optional<std::string> DocumentTextOf(const ReadOnlyFile& file, const std::string& extension,
                                          int64_t offset, size_t want,
                                          const ContentContext& context) {
  if (!context.documents) return std::nullopt;
  unsigned char first[8] = {};
  const size_t got = file.ReadAt(0, reinterpret_cast<char*>(first), sizeof first);
  if (!MayBeDocument(first, got)) return std::nullopt;
  return DocumentTextAt(file.Descriptor(), extension.empty() ? extension : extension.substr(1),
                        uint64_t(offset), want, ProgramDocumentLimits());
}

bool WideMode(const std::string& extension, const ContentContext& context) {
  return (extension == ".doc" && !context.allAlnum) || context.searchUtf16 ||
         context.convertedUtf16 || context.convertedUtf8;
}

// The bytes and units taken from a file end where the 64 bytes end, which may be inside a
// character; these keep the whole characters only. The text starts at the hit, which starts a
// character, so the characters are counted from the front.
std::string_view WholeCp932(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsLeadByte(uint8_t(text[i]))) {
      ++i;
    } else if (i + 1 < text.size()) {
      i += 2;
    } else {
      return text.substr(0, i);
    }
  }
  return text;
}

std::string_view WholeUtf8(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  size_t lead = bytes.size();
  while (lead > 0 && (uint8_t(bytes[lead - 1]) & 0xC0) == 0x80 && bytes.size() - lead < 3) {
    --lead;
  }
  if (lead > 0 && uint8_t(bytes[lead - 1]) >= 0xC0) {
    const auto b = uint8_t(bytes[lead - 1]);
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (bytes.size() - (lead - 1) < length) bytes = bytes.substr(0, lead - 1);
  }
  return bytes;
}

std::u16string_view WholeUtf16(std::u16string_view units) {
  units = units.substr(0, units.find(u'\0'));
  // A high surrogate whose low half lies beyond the bytes read.
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.remove_suffix(1);
  return units;
}

// The ISO-2022-JP state at `offset`, from the escape sequences in the bytes before it (as far back
// as a few lines reach).
IsoState IsoStateBefore(const ReadOnlyFile& file, int64_t offset) {
  const auto back = static_cast<size_t>(std::min<int64_t>(offset, 4096));
  std::string before(back, '\0');
  before.resize(file.ReadAt(offset - static_cast<int64_t>(back), before.data(), back));
  return IsoStateAt(reinterpret_cast<const unsigned char*>(before.data()), before.size(), 0, {});
}

// The text at a hit in its form, from the bytes at the hit; a character cut by the end of the
// bytes is left out.
std::string DecodeInForm(std::string_view bytes, TextForm form) {
  bytes = bytes.substr(0, kContentTextBytes);
  switch (form) {
    case TextForm::Cp932:
      return std::string(WholeCp932(bytes.substr(0, bytes.find('\0'))));
    case TextForm::Utf8:
      return Utf8ToText(WholeUtf8(bytes));
    case TextForm::Utf16Le:
    case TextForm::Utf16Be: {
      const bool little = form == TextForm::Utf16Le;
      std::u16string units(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i) {
        const auto first = uint8_t(bytes[2 * i]);
        const auto second = uint8_t(bytes[2 * i + 1]);
        units[i] = little ? char16_t(first | (second << 8)) : char16_t((first << 8) | second);
      }
      return WideToText(WholeUtf16(units));
    }
    case TextForm::EucJp:
      return EucJpToText(bytes);
    case TextForm::Iso2022Jp:
      return Iso2022JpToText(bytes, {});
  }
  return {};
}

}  // namespace

std::shared_ptr<const FormFinder> FormFinder::ForContent(const std::string& content,
                                                         bool commaIsText, bool regex) {
  // The loosest rules: whatever boxes the search ran with, its hit matches again at its offset,
  // and the forms are tried in the search's order, so the form is the one it found.
  OptionBoxes boxes;
  boxes.optionsOn = true;
  boxes.distinguishWidthKana = false;
  boxes.skipLineBreaks = true;
  boxes.commaIsText = commaIsText;
  boxes.textForms = kAllTextForms;
  boxes.regex = regex;
  CompiledPattern pattern;
  if (content.empty() || !CompileSearchContent(content, {}, boxes, {}, pattern).ok() ||
      pattern.ByteListMode) {
    return nullptr;
  }
  SearchOptions search;
  search.boxes = boxes;
  return std::make_shared<FormFinder>(pattern, MakeMatchOptions(pattern, search));
}

FormFinder::FormFinder(const CompiledPattern& pattern, const MatchOptions& options)
    : plain_(Searcher::ForFile(pattern, options, {})),
      doc_(Searcher::ForFile(pattern, options, "doc")),
      // A UTF-16BE match is anchored at its second byte, and the filter tests one byte more.
      span_(std::max(plain_.MaxSpan(), doc_.MaxSpan()) + 2) {}

std::optional<TextForm> FormFinder::FormAt(const unsigned char* data, size_t size, bool oddStart,
                                           bool doc, IsoState iso) const {
  TextForm form = TextForm::Cp932;
  // The data start at the hit, which starts a character: data[0] is no second byte.
  const auto at =
      (doc ? doc_ : plain_).Find(data, size, 0, 1, false, oddStart, &form, false, nullptr, 0, iso);
  if (!at || *at != 0) return std::nullopt;
  return form;
}

HitText HitTextAt(const std::string& path, int64_t offset, TextForm hitForm,
                  const ContentContext& context) {
  const bool findAgain =
      context.forms == ContentContext::Forms::FindAgain && context.formFinder != nullptr;
  if (offset < 0 || context.forms == ContentContext::Forms::None ||
      (context.forms == ContentContext::Forms::FindAgain && !findAgain)) {
    return {ContentColumnText(path, offset, context), std::nullopt};
  }
  const std::string extension = LowerExtension(path);
  ReadOnlyFile file(path);
  if (!file.IsOpen()) return {};
  const size_t want =
      std::max(kContentTextBytes, findAgain ? context.formFinder->Span() : size_t{0});
  std::string bytes;
  if (auto text = DocumentTextOf(file, extension, offset, want, context)) {
    // The text searched is CP932, whatever the encodings of the other files.
    return {std::string(WholeCp932(*text)), TextForm::Cp932};
  } else if (extension == ".rtf") {
    bytes = RtfTextAt(file, offset, want);
  } else {
    bytes.resize(want);
    bytes.resize(file.ReadAt(offset, bytes.data(), want));
  }
  HitText out;
  out.form = hitForm;
  // ISO-2022-JP text is read in the set the escape sequences before the hit chose.
  const IsoState iso = extension == ".rtf" || (!findAgain && hitForm != TextForm::Iso2022Jp)
                           ? IsoState{}
                           : IsoStateBefore(file, offset);
  if (findAgain) {
    out.form =
        context.formFinder->FormAt(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size(), (offset & 1) != 0, extension == ".doc", iso);
  }
  if (out.form == TextForm::Iso2022Jp) {
    out.content = Iso2022JpToText(bytes.substr(0, kContentTextBytes), iso);
    return out;
  }
  out.content =
      out.form ? DecodeInForm(bytes, *out.form) : ContentColumnText(path, offset, context);
  return out;
}

std::string ContentTextAt(const std::string& path, int64_t offset, const ContentContext& context) {
  if (offset < 0) return {};
  const std::string extension = LowerExtension(path);
  ReadOnlyFile file(path);
  if (!file.IsOpen()) return {};
  if (extension == ".rtf") return std::string(WholeCp932(RtfTextAt(file, offset)));
  if (auto text = DocumentTextOf(file, extension, offset, kContentTextBytes, context)) {
    return std::string(WholeCp932(*text));
  }

  std::array<char, kContentTextBytes> bytes{};  // zeroed: a short read ends in zeros
  const size_t got = file.ReadAt(offset, bytes.data(), bytes.size());
  if (WideMode(extension, context)) {
    if (context.convertedUtf8) return Utf8ToText(WholeUtf8(std::string_view(bytes.data(), got)));
    // Units of the zeroed buffer: an odd last byte is a unit with a zero high byte.
    std::u16string units((got + 1) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      units[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    }
    return WideToText(WholeUtf16(units));
  }
  const std::string_view text(bytes.data(), got);
  return std::string(WholeCp932(text.substr(0, text.find('\0'))));
}

std::string ByteTextAt(const std::string& path, int64_t offset, int display) {
  if (offset < 0) return {};
  ReadOnlyFile file(path);
  if (!file.IsOpen()) return {};
  std::array<char, kContentTextBytes> bytes{};
  const size_t got = file.ReadAt(offset, bytes.data(), bytes.size());
  if (got < 1) return {};
  std::string out;
  if (display == 0) {
    out = HexBytes(std::string_view(bytes.data(), got), ",");
  } else if (display == 1) {
    for (size_t i = 0; i < got; ++i) {
      const auto b = uint8_t(bytes[i]);
      out += (b >= 0x20 && b <= 0x7E) ? char(b) : '.';
    }
  }
  return out;
}

std::string ContentColumnText(const std::string& path, int64_t offset,
                              const ContentContext& context) {
  if (!context.commaIsText && context.byteListShown) {
    return ByteTextAt(path, offset, context.byteDisplay);
  }
  return ContentTextAt(path, offset, context);
}

std::string FormatRowDate(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

uint64_t ParseSizeText(std::string_view text) {
  uint64_t unit = 1;
  if (text.find('T') != std::string_view::npos) {
    unit = uint64_t(1) << 40;
  } else if (text.find('G') != std::string_view::npos) {
    unit = uint64_t(1) << 30;
  } else if (text.find('M') != std::string_view::npos) {
    unit = uint64_t(1) << 20;
  } else if (text.find('K') != std::string_view::npos) {
    unit = 1024;
  }
  // The number is the text before its first letter, read as a whole as a decimal number.
  size_t end = 0;
  while (end < text.size() &&
         !((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z'))) {
    ++end;
  }
  const std::string_view digits = text.substr(0, end);
  if (digits.empty()) return 0;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    const uint64_t d = uint64_t(c - '0');
    if (n > (UINT64_MAX - d) / 10) return UINT64_MAX;
    n = n * 10 + d;
  }
  return n > UINT64_MAX / unit ? UINT64_MAX : n * unit;
}

}  // namespace corvela
