#include "resultview/PreviewHits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include "engine/Cp932.h"
#include "engine/DocumentText.h"
#include "engine/FileHandles.h"
#include "engine/RtfText.h"
#include "engine/Scanner.h"
#include "engine/TextHelpers.h"
#include "engine/UnicodeMatch.h"

namespace corvela {

namespace {

// The bytes the hits' offsets count in: the file's own, or the plain text of an RTF file or a
// document, which is made again as the scanner made it.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Up to `size` bytes at `at`; fewer at the end, and none of what lies too far back.
  virtual std::string Read(int64_t at, size_t size) = 0;
};

class FileSource : public TextSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::string Read(int64_t at, size_t size) override {
    std::string out(size, '\0');
    out.resize(static_cast<size_t>(
        std::max<ssize_t>(ReadFullAt(fd_, out.data(), size, static_cast<uint64_t>(at)), 0)));
    return out;
  }

 private:
  int fd_;
};

// A text made piece by piece from its start: the hits come in file order, so only the text from
// a little before the last place asked for is kept.
class StreamSource : public TextSource {
 public:
  using Next = std::function<bool(std::string& out)>;
  explicit StreamSource(Next next) : next_(std::move(next)) {}
  std::string Read(int64_t at, size_t size) override {
    const auto from = uint64_t(std::max<int64_t>(at, 0));
    while (!ended_ && keptFrom_ + kept_.size() < from + size) {
      if (!next_(kept_)) ended_ = true;
      Forget(from);
    }
    Forget(from);
    if (from < keptFrom_ || from >= keptFrom_ + kept_.size()) return {};
    return kept_.substr(size_t(from - keptFrom_), size);
  }

 private:
  // A hit's line, the line before it and the escapes before those reach back this far at most.
  static constexpr uint64_t kKeptBack = 4 * kPreviewSideBytes + 2 * HitLine::kLineWindow + 4096;
  void Forget(uint64_t from) {
    if (from <= keptFrom_ + kKeptBack) return;
    const auto drop = size_t(std::min<uint64_t>(from - kKeptBack - keptFrom_, kept_.size()));
    kept_.erase(0, drop);
    keptFrom_ += drop;
  }

  Next next_;
  std::string kept_;
  uint64_t keptFrom_ = 0;
  bool ended_ = false;
};

std::unique_ptr<TextSource> SourceFor(int fd, const std::string& path, const MatchOptions& options,
                                      std::unique_ptr<DocumentText>& document) {
  const std::string ext = LowerExtension(path);
  if (ext == "rtf") {
    auto stream = std::make_shared<RtfTextStream>();
    auto at = std::make_shared<int64_t>(0);
    return std::make_unique<StreamSource>([fd, stream, at](std::string& out) {
      std::string block(size_t{64} * 1024, '\0');
      const ssize_t got = ::pread(fd, block.data(), block.size(), off_t(*at));
      if (got <= 0) {
        if (!stream->Ended()) stream->Finish(out);
        return false;
      }
      *at += got;
      return stream->Feed(std::string_view(block.data(), size_t(got)), out);
    });
  }
  if (options.documents) {
    unsigned char first[8] = {};
    const ssize_t got = ::pread(fd, first, sizeof first, 0);
    if (got > 0 && MayBeDocument(first, size_t(got))) {
      DocumentOpen opened = OpenDocument(fd, ext, ProgramDocumentLimits());
      if (opened.text) {
        document = std::move(opened.text);
        DocumentText* text = document.get();
        return std::make_unique<StreamSource>([text](std::string& out) { return text->Next(out); });
      }
    }
  }
  return std::make_unique<FileSource>(fd);
}

// Control characters take no room in a line of text: each is shown as a space.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

// UTF-8 bytes without the broken characters a long line's cut may leave at either end.
std::string_view WholeUtf8(std::string_view bytes) {
  size_t from = 0;
  while (from < bytes.size() && from < 3 && (uint8_t(bytes[from]) & 0xC0) == 0x80) ++from;
  bytes.remove_prefix(from);
  size_t lead = bytes.size();
  while (lead > 0 && bytes.size() - lead < 3 && (uint8_t(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto b = uint8_t(bytes[lead - 1]);
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (bytes.size() - (lead - 1) < need) bytes = bytes.substr(0, lead - 1);
  }
  return bytes;
}

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (uint8_t(c) >= 0x80) return false;
  }
  return true;
}

// Bytes in a form as UTF-8; a character cut at either end is dropped or shown as U+FFFD.
std::string DecodeUtf8(std::string_view bytes, TextForm form, const IsoState& iso) {
  switch (form) {
    case TextForm::Cp932:
      return Printable(Cp932ToUtf8Lossy(bytes, '?'));
    case TextForm::Utf8:
      // Any invalid sequence but a cut's is kept, and the window shows it as U+FFFD.
      return Printable(std::string(WholeUtf8(bytes)));
    case TextForm::Utf16Le:
    case TextForm::Utf16Be: {
      const bool little = form == TextForm::Utf16Le;
      std::u16string units(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i) {
        const auto a = uint8_t(bytes[2 * i]);
        const auto b = uint8_t(bytes[2 * i + 1]);
        units[i] = little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
      }
      // Half a surrogate pair at a cut end is dropped.
      if (!units.empty() && units.front() >= 0xDC00 && units.front() <= 0xDFFF) units.erase(0, 1);
      if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
      return Printable(Utf16ToUtf8(units));
    }
    case TextForm::EucJp:
      return Printable(Cp932ToUtf8Lossy(EucJpToText(bytes), '?'));
    case TextForm::Iso2022Jp:
      return Printable(Cp932ToUtf8Lossy(Iso2022JpToText(bytes, iso), '?'));
  }
  return {};
}

std::string ByteText(std::string_view bytes, int display) {
  if (display == 0) return HexBytes(bytes, ",");
  std::string out;
  for (char c : bytes) out += (uint8_t(c) >= 0x20 && uint8_t(c) <= 0x7E) ? c : '.';
  return out;
}

// The width of one unit of the form: a cut keeps whole units.
size_t UnitOf(TextForm form) {
  return form == TextForm::Utf16Le || form == TextForm::Utf16Be ? 2 : 1;
}

// The code units of bytes in a line form: bytes, or 16-bit units of UTF-16.
struct Units {
  std::string_view bytes;
  size_t width = 1;
  bool big = false;
  bool utf8 = false;
  size_t Count() const { return bytes.size() / width; }
  unsigned At(size_t i) const {
    if (width == 1) return uint8_t(bytes[i]);
    const unsigned a = uint8_t(bytes[2 * i]);
    const unsigned b = uint8_t(bytes[2 * i + 1]);
    return big ? (a << 8) | b : a | (b << 8);
  }
  // The units of the line break that ends before unit `end` (0: none there). Breaks are those the
  // scanner's line count knows: CR, LF, CR LF, and U+2028 in UTF-8 and UTF-16.
  size_t BreakEndingAt(size_t end) const {
    if (end == 0) return 0;
    const unsigned c = At(end - 1);
    if (c == '\n') return end >= 2 && At(end - 2) == '\r' ? 2 : 1;
    if (c == '\r' || (width == 2 && c == 0x2028)) return 1;
    if (utf8 && c == 0xA8 && end >= 3 && At(end - 2) == 0x80 && At(end - 3) == 0xE2) return 3;
    return 0;
  }
  size_t BreakStartingAt(size_t start) const {
    if (start >= Count()) return 0;
    const unsigned c = At(start);
    if (c == '\r') return start + 1 < Count() && At(start + 1) == '\n' ? 2 : 1;
    if (c == '\n' || (width == 2 && c == 0x2028)) return 1;
    if (utf8 && c == 0xE2 && start + 2 < Count() && At(start + 1) == 0x80 && At(start + 2) == 0xA8)
      return 3;
    return 0;
  }
};

Units UnitsOf(std::string_view bytes, TextForm form) {
  Units u;
  u.bytes = bytes;
  u.width = UnitOf(form);
  u.big = form == TextForm::Utf16Be;
  u.utf8 = form == TextForm::Utf8;
  return u;
}

// The byte-order mark a file starts with, which is no text of its first line: UTF-8's (also
// before ASCII text found as CP932) or UTF-16's in its order.
size_t MarkLength(std::string_view bytes, TextForm form) {
  const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  switch (form) {
    case TextForm::Cp932:
    case TextForm::Utf8:
      return starts("\xEF\xBB\xBF") ? 3 : 0;
    case TextForm::Utf16Le:
      return starts("\xFF\xFE") ? 2 : 0;
    case TextForm::Utf16Be:
      return starts("\xFE\xFF") ? 2 : 0;
    default:
      return 0;
  }
}

class HitBuilder {
 public:
  HitBuilder(const PreviewRequest& request, TextSource& source)
      : request_(request), source_(source) {}

  PreviewHit Build(const FileHit& found) {
    PreviewHit out;
    out.offset = found.offset;
    out.length = found.length;
    out.form = found.form;
    out.lineNumber = found.line.number;
    out.label = found.label;
    if (request_.bytesShown) {
      BuildBytes(found, out);
      return out;
    }
    // The line's bytes are in its own form (a .doc file's text is UTF-16 where the hit says
    // CP932); a long line is shown around the hit, in whole units.
    TextForm form = found.line.form;
    const auto side = int64_t(kPreviewSideBytes / UnitOf(form) * UnitOf(form));
    const int64_t hitEnd = found.offset + int64_t(found.length);
    const int64_t from = std::max(found.line.start, found.offset - side);
    const int64_t to = std::min(std::max(found.line.end, hitEnd), hitEnd + side);
    const std::string bytes = source_.Read(from, size_t(to - from));
    const std::string_view all(bytes);
    const auto at = size_t(found.offset - from);
    // An ASCII content matches as CP932 wherever it lies; in a line of UTF-8 text (searched for
    // too) the line is read as UTF-8, which a line of CP932 text hardly ever is.
    if (form == TextForm::Cp932 && !found.inText &&
        (request_.query->options.textForms & FormBit(TextForm::Utf8)) != 0 &&
        IsAscii(all.substr(std::min(at, all.size()), found.length)) && !IsAscii(all) &&
        Utf8ToUtf16(WholeUtf8(all))) {
      form = TextForm::Utf8;
    }
    if (!found.line.cutBefore) out.before = NeighbourLine(found.line.start, form, false);
    out.head = Decode(all.substr(0, at), form, from);
    out.hit = Decode(all.substr(std::min(at, all.size()), found.length), form, found.offset);
    out.tail = Decode(all.substr(std::min(at + found.length, all.size())), form, hitEnd);
    out.headCut = from > found.line.start || found.line.cutBefore;
    out.tailCut = to < found.line.end || found.line.cutAfter;
    if (!found.line.cutAfter) out.after = NeighbourLine(found.line.end, form, true);
    return out;
  }

 private:
  void BuildBytes(const FileHit& found, PreviewHit& out) {
    const std::string bytes = source_.Read(found.offset, found.length + 16);
    const std::string_view all(bytes);
    const std::string_view tail = all.substr(std::min(all.size(), found.length));
    out.hit = ByteText(all.substr(0, found.length), request_.byteDisplay);
    // Hexadecimal bytes go on with their separator.
    if (!tail.empty()) {
      // Appended: building it as `"," + text` meets a false -Wrestrict of GCC 12 at -O3.
      if (request_.byteDisplay == 0) out.tail.push_back(',');
      out.tail += ByteText(tail, request_.byteDisplay);
    }
    out.tailCut = tail.size() >= 16;
  }

  // The bytes at `at` decoded; ISO-2022-JP in the set the escapes before them chose.
  std::string Decode(std::string_view bytes, TextForm form, int64_t at) {
    const size_t unit = UnitOf(form);
    bytes = bytes.substr(0, bytes.size() / unit * unit);
    if (at == 0) bytes.remove_prefix(MarkLength(bytes, form));
    if (bytes.empty()) return {};
    return DecodeUtf8(bytes, form, form == TextForm::Iso2022Jp ? IsoBefore(at) : IsoState{});
  }

  // The line before the one starting at `edge` (`after`: the one after the line ending there),
  // at most a little more than the preview shows of a line; none at the file's start or end.
  std::optional<std::string> NeighbourLine(int64_t edge, TextForm form, bool after) {
    const size_t unit = UnitOf(form);
    const auto most = int64_t(2 * kPreviewSideBytes / unit * unit);
    const int64_t from = after ? edge : std::max<int64_t>(0, edge - most);
    if (!after && edge <= 0) return std::nullopt;
    const std::string bytes = source_.Read(from, size_t(after ? most : edge - from));
    const Units u = UnitsOf(bytes, form);
    size_t first = 0;
    size_t last = u.Count();
    bool cut = false;
    if (after) {
      first = u.BreakStartingAt(0);
      if (first == 0 || first >= u.Count()) return std::nullopt;  // the file's end
      last = first;
      while (last < u.Count() && u.BreakStartingAt(last) == 0) ++last;
      cut = last == u.Count() && int64_t(bytes.size()) >= most;
    } else {
      const size_t broke = u.BreakEndingAt(last);
      if (broke == 0) return std::nullopt;
      last -= broke;
      first = last;
      while (first > 0 && u.BreakEndingAt(first) == 0) --first;
      cut = first == 0 && from > 0;
    }
    const int64_t start = from + int64_t(first * unit);
    std::string text =
        Decode(std::string_view(bytes).substr(first * unit, (last - first) * unit), form, start);
    if (cut) text = after ? text + "\u2026" : "\u2026" + text;
    return text;
  }

  // The ISO-2022-JP set in force at `at`, from the escapes in the bytes before it.
  IsoState IsoBefore(int64_t at) {
    const auto back = size_t(std::min<int64_t>(at, 4096));
    const std::string before = source_.Read(at - int64_t(back), back);
    return IsoStateAt(reinterpret_cast<const unsigned char*>(before.data()), before.size(), 0, {});
  }

  const PreviewRequest& request_;
  TextSource& source_;
};

bool SameAsRow(const PreviewRequest& request, const struct stat& st) {
  if (request.size && *request.size != uint64_t(st.st_size)) return false;
  if (request.mtime && *request.mtime != int64_t(st.st_mtim.tv_sec)) return false;
  return true;
}

}  // namespace

PreviewOutcome ReadPreview(const PreviewRequest& request, const PreviewDelivery& deliver,
                           const std::atomic<bool>& stop) {
  PreviewOutcome outcome;
  struct stat st {};
  if (::stat(request.path.c_str(), &st) != 0) {
    outcome.error = errno;
    outcome.file = errno == ENOENT || errno == ENOTDIR ? PreviewOutcome::File::Missing
                                                       : PreviewOutcome::File::Unreadable;
    return outcome;
  }
  if (!S_ISREG(st.st_mode)) {
    // A FIFO or a device is never opened: it could block or be consumed.
    outcome.file = PreviewOutcome::File::Unreadable;
    outcome.error = EINVAL;
    return outcome;
  }
  UniqueFd fd(::open(request.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    outcome.error = fd ? EINVAL : errno;
    outcome.file = PreviewOutcome::File::Unreadable;
    return outcome;
  }
  outcome.changed = !SameAsRow(request, st);
  if (!request.query) return outcome;

  try {
    std::unique_ptr<DocumentText> document;
    const std::unique_ptr<TextSource> source =
        SourceFor(fd.Get(), request.path, request.query->options, document);
    HitBuilder builder(request, *source);
    std::vector<PreviewHit> batch;
    bool deliveredAny = false;
    std::optional<int64_t> first;
    const size_t end = request.skip + std::min(request.limit, SIZE_MAX - request.skip);
    const HitSink sink = [&](const FileHit& found) {
      const uint64_t index = outcome.total++;
      if (!first) first = found.offset;
      // A reading given up builds nothing more: the count ends with the block.
      if (index < request.skip || index >= end || stop.load(std::memory_order_relaxed)) return;
      batch.push_back(builder.Build(found));
      // The first hit is shown at once; the rest in batches, so the window is not woken per hit.
      if (!deliveredAny || batch.size() >= 64 || index + 1 == end) {
        deliveredAny = true;
        deliver(std::exchange(batch, {}));
      }
    };
    Scanner scanner;
    const ScanOutcome scanned = scanner.ScanAllHits(request.path, request.query->pattern,
                                                    request.query->options, sink, &stop);
    if (!batch.empty()) deliver(std::exchange(batch, {}));
    outcome.stopped = stop.load();
    if (scanned.error != 0) {
      outcome.file = PreviewOutcome::File::Unreadable;
      outcome.error = scanned.error;
    }
    // The row's first hit is no longer where the search found it.
    if (!outcome.stopped && scanned.error == 0 &&
        (request.rowOffset >= 0 ? first != request.rowOffset : first.has_value())) {
      outcome.changed = true;
    }
  } catch (const std::bad_alloc&) {
    outcome.file = PreviewOutcome::File::Unreadable;
    outcome.error = ENOMEM;
  }
  return outcome;
}

}  // namespace corvela
