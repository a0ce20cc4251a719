#include "engine/Scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/FileHandles.h"
#include "engine/FileMap.h"
#include "engine/RtfText.h"
#include "engine/TextHelpers.h"
#include "engine/UnicodeMatch.h"
#include "engine/Volumes.h"

namespace corvela {

namespace {

// Regular files only reach the open; O_NONBLOCK keeps a FIFO put in a file's place from blocking.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

constexpr size_t kAlign = 4096;

size_t RoundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// Reads up to `want` bytes; fewer only at the end of the file. -1 on a read error. With
// `fromDisk`, the first try takes only bytes already in memory (RWF_NOWAIT) and sets *fromDisk
// when there were none; then the read waits for the disk as usual.
ssize_t ReadFull(int fd, unsigned char* into, size_t want, bool* fromDisk = nullptr) {
  size_t got = 0;
  if (fromDisk != nullptr && want > 0) {
    iovec part{into, want};
    const ssize_t r = ::preadv2(fd, &part, 1, -1, RWF_NOWAIT);
    if (r == 0) return 0;
    if (r > 0) got = static_cast<size_t>(r);
    if (r < 0 && errno == EAGAIN) *fromDisk = true;  // other errors: the plain read tells them
  }
  while (got < want) {
    const ssize_t r = ::read(fd, into + got, want - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Reads up to `want` bytes from the file's start without moving its position, as ReadFull does
// with `fromDisk`.
ssize_t ReadFirstAt(int fd, unsigned char* into, size_t want, bool* fromDisk) {
  size_t got = 0;
  iovec part{into, want};
  const ssize_t r = want > 0 ? ::preadv2(fd, &part, 1, 0, RWF_NOWAIT) : 0;
  if (r > 0) got = static_cast<size_t>(r);
  if (r < 0 && errno == EAGAIN) *fromDisk = true;
  const ssize_t rest = ReadFullAt(fd, into + got, want - got, got);
  return rest < 0 ? -1 : static_cast<ssize_t>(got) + rest;
}

// Whether a NUL byte lies among the file's first `Scanner::kBinaryProbeBytes`, read through
// `room` (of `roomSize` bytes) without moving the file position. Unreadable bytes count as text.
bool ProbeBinary(int fd, unsigned char* room, size_t roomSize) {
  for (size_t at = 0; at < Scanner::kBinaryProbeBytes;) {
    const size_t want = std::min(roomSize, Scanner::kBinaryProbeBytes - at);
    const ssize_t r = ::pread(fd, room, want, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (std::memchr(room, 0, static_cast<size_t>(r)) != nullptr) return true;
    at += static_cast<size_t>(r);
  }
  return false;
}

}  // namespace

bool Scanner::IsBinaryStart(const unsigned char* data, size_t size) {
  return std::memchr(data, 0, std::min(size, kBinaryProbeBytes)) != nullptr;
}

struct Scanner::Buffer {
  unsigned char* memory = nullptr;  // headroom bytes, then one block
  size_t headroom = 0;
  std::vector<char> raw;  // RTF bytes before conversion
  std::string text;       // converted RTF text not yet searched
  std::optional<Searcher> cache[2];

  ~Buffer() { std::free(memory); }
};

Scanner::Scanner(size_t blockSize)
    : blockSize_(std::max<size_t>(1, blockSize)), buffer_(std::make_unique<Buffer>()) {}

Scanner::~Scanner() = default;

unsigned char* Scanner::Reserve(size_t carry) {
  Buffer& b = *buffer_;
  if (b.memory == nullptr || carry > b.headroom) {
    const size_t headroom = RoundUp(std::max<size_t>(carry, 1), kAlign);
    void* mem = std::aligned_alloc(kAlign, RoundUp(headroom + blockSize_, kAlign));
    if (mem == nullptr) return nullptr;
    std::free(b.memory);
    b.memory = static_cast<unsigned char*>(mem);
    b.headroom = headroom;
  }
  return b.memory + b.headroom;
}

struct Scanner::BlockScan {
  // What the scan was asked.
  int fd;
  int64_t start;
  uint64_t sizeLimit;
  const Searcher& searcher;
  bool rtf;
  const std::atomic<bool>* stop;
  bool* documentSeen;    // null: documents are not looked for
  unsigned char* block;  // the read block, with room for MaxSpan() - 1 bytes before it
  ScanOutcome outcome{};
  std::optional<bool> binary;  // the kind of the file, once known
  // Where the reading stands.
  uint64_t remaining;      // the bytes the limit still allows
  bool first = true;       // the next read is the file's first
  bool end = false;        // the block taken is the last
  RtfTextStream stream{};  // RTF: the text converted so far, in Buffer::text
  size_t textPos = 0;      // ... taken up to here
  std::unique_ptr<FileMap> map{};
  std::optional<MapFaultScope> guarded{};
  uint64_t taken = 0;   // mapped: the blocks taken end here
  uint64_t mapEnd = 0;  // mapped: the bytes usable end here
  // The undecided bytes kept just before `block` (mapped: before the next block), the offset of
  // block - carry in the file (or in the RTF text), and its characters' state (a scan from
  // `start` takes that byte as a character's first).
  size_t carry = 0;
  int64_t base = 0;
  CharacterState at{};
  // Of the bytes kept, the decided ones at the start: kept for the searches to look back at
  // (Searcher::ContextBytes), not searched again.
  size_t kept = 0;
};

ScanOutcome Scanner::ScanBytes(int fd, int64_t start, uint64_t sizeLimit, const Searcher& searcher,
                               bool rtf, const std::atomic<bool>* stop, std::optional<bool> binary,
                               bool* documentSeen) {
  ScanHelp* const help = fileHelp_ != nullptr ? fileHelp_ : help_;
  // An expression looks back before a piece's start: its files are searched from the start.
  if (help != nullptr && start == 0 && !rtf && !binary && hitSink_ == nullptr &&
      searcher.ContextBytes() == 0 && sizeLimit >= std::max<uint64_t>(splitPolicy_.minBytes, 1)) {
    if (auto shared = ScanSplit(fd, sizeLimit, searcher, stop, *help, documentSeen)) return *shared;
  }
  const size_t span = searcher.MaxSpan();
  const size_t context = searcher.ContextBytes();
  unsigned char* const block = Reserve(span - 1 + context);
  if (block == nullptr) {
    // No room to read into: the file is unread, which is not the same as holding no hit.
    return {std::nullopt, ENOMEM};
  }
  BlockScan scan{.fd = fd,
                 .start = start,
                 .sizeLimit = sizeLimit,
                 .searcher = searcher,
                 .rtf = rtf,
                 .stop = stop,
                 .documentSeen = documentSeen,
                 .block = block,
                 .binary = binary,
                 .remaining = sizeLimit,
                 .taken = static_cast<uint64_t>(start),
                 .mapEnd = static_cast<uint64_t>(start),
                 .base = rtf ? 0 : start};
  BeginBlocks(scan);
  while (!scan.end) {
    size_t got = 0;
    if (!NextBlock(scan, got)) return scan.outcome;
    const size_t held = scan.carry + got;
    const unsigned char* data =
        scan.map ? scan.map->At(static_cast<uint64_t>(scan.base)) : block - scan.carry;
    // Positions whose comparison might look past the bytes held wait for the next block.
    const size_t decided =
        std::max(scan.kept, scan.end ? held : (held >= span ? held - span + 1 : 0));
    BlockHit found = SearchBlock(scan, data, held, decided);
    // An expression stopped by its limits has not searched the file: it is passed over.
    if (!found.at && hitSink_ == nullptr && scan.outcome.error == kRegexGaveUpError) {
      return scan.outcome;
    }
    // The next block's data begin with the decided bytes the searches look back at.
    const size_t nextStart = decided - std::min(context, decided);
    // The next read overwrites the first block.
    if (!found.at && !found.kind && !scan.end) found.kind = IsBinaryStart(data + scan.carry, got);
    // Read before the map is checked: what a fault made of these bytes is not kept.
    const CharacterState next =
        found.at ? scan.at : CharacterStateAt(searcher, data, held, nextStart, scan.at);
    if (scan.map && ShrankUnderMap(scan, found.at.has_value(), held)) {
      if (scan.outcome.error != 0) return scan.outcome;
      continue;  // what this block saw is not the file's: searched again within what is left
    }
    scan.binary = found.kind;
    if (found.at) return TakeHit(scan, data, held, found);
    scan.at = next;
    KeepUndecided(scan, data, held, decided, nextStart, got);
  }
  return scan.outcome;
}

void Scanner::BeginBlocks(BlockScan& scan) {
  nextHit_ = 0;
  if (hitSink_ != nullptr) {
    lines_.Start(hitSink_, scan.searcher.FormsFound(), scan.searcher.WideData(), scan.rtf);
    labels_ = nullptr;
  }
  // The first read block tells, when it holds the bytes that decide.
  if (!scan.binary && (scan.start != 0 || blockSize_ < kBinaryProbeBytes)) {
    scan.binary = ProbeBinary(scan.fd, scan.block, blockSize_);
  }
  if (scan.rtf) {
    buffer_->raw.resize(blockSize_);
    buffer_->text.clear();
  }
  // A large file is searched where it lies, in the same blocks as it would be read in (every
  // hit reported as found could not be taken back after a fault: that search reads).
  if (!scan.rtf && hitSink_ == nullptr) scan.map = MapIfItPays(scan.fd, scan.start, scan.sizeLimit);
  // The first step of a map may be shorter than the bytes that tell the kind.
  if (scan.map && !scan.binary && blockSize_ > kMappedStepBytes) {
    scan.binary = ProbeBinary(scan.fd, scan.block, blockSize_);
  }
  if (scan.map) {
    scan.guarded.emplace(scan.map->Begin(), scan.map->End());
    scan.mapEnd = scan.map->OffsetOf(scan.map->End());
    scan.outcome.fromDisk = scan.map->Cold();
  }
  scan.outcome.mapped = scan.map != nullptr;
}

bool Scanner::StopAsked(BlockScan& scan) const {
  if (!enoughHits_ && (scan.stop == nullptr || !scan.stop->load(std::memory_order_relaxed))) {
    return false;
  }
  scan.outcome.offset.reset();
  return true;
}

bool Scanner::NextBlock(BlockScan& scan, size_t& got) {
  if (StopAsked(scan)) return false;
  if (scan.map) return NextMappedBlock(scan, got);
  if (!scan.rtf) return NextReadBlock(scan, got);
  return NextRtfBlock(scan, got);
}

bool Scanner::ShowsDocument(BlockScan& scan, const unsigned char* bytes, size_t got) {
  // A document's bytes are not searched: its text is (ScanDocument).
  if (scan.documentSeen == nullptr || scan.base != scan.start || scan.carry != 0 ||
      !MayBeDocument(bytes, got)) {
    return false;
  }
  *scan.documentSeen = true;
  return true;
}

bool Scanner::NextMappedBlock(BlockScan& scan, size_t& got) {
  got = static_cast<size_t>(
      std::min<uint64_t>(std::min(blockSize_, kMappedStepBytes), scan.mapEnd - scan.taken));
  scan.end = scan.taken + got == scan.mapEnd;
  if (mapPolicy_.beforeBlock) mapPolicy_.beforeBlock(scan.taken);
  return !ShowsDocument(scan, scan.map->At(scan.taken), got);
}

bool Scanner::NextReadBlock(BlockScan& scan, size_t& got) {
  if (mapPolicy_.beforeBlock) {
    mapPolicy_.beforeBlock(static_cast<uint64_t>(scan.start) + (scan.sizeLimit - scan.remaining));
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(scan.remaining, blockSize_));
  const ssize_t r = ReadFull(scan.fd, scan.block, want,
                             std::exchange(scan.first, false) ? &scan.outcome.fromDisk : nullptr);
  if (r < 0) {
    scan.outcome.error = errno;
    return false;
  }
  got = static_cast<size_t>(r);
  if (ShowsDocument(scan, scan.block, got)) return false;
  scan.remaining -= got;
  scan.end = got < want || scan.remaining == 0;
  // Every hit is searched with the kind of the file known: the text rules are not tried first.
  // The first block holds the bytes that decide (else they were probed before it).
  if (hitSink_ != nullptr && !scan.binary) scan.binary = IsBinaryStart(scan.block, got);
  // An unknown first block is tested for a NUL byte only when it matters (see ScanBytes).
  return true;
}

bool Scanner::NextRtfBlock(BlockScan& scan, size_t& got) {
  Buffer& b = *buffer_;
  // Convert raw blocks until a block of text is ready or the text has ended.
  while (b.text.size() - scan.textPos < blockSize_ && !scan.stream.Ended()) {
    // Control words can fill many raw blocks that give no text: the stop request is honoured
    // per raw block too.
    if (StopAsked(scan) || !ConvertRawBlock(scan)) return false;
  }
  got = std::min(b.text.size() - scan.textPos, blockSize_);
  std::memcpy(scan.block, b.text.data() + scan.textPos, got);
  scan.textPos += got;
  scan.end = scan.stream.Ended() && scan.textPos == b.text.size();
  return true;
}

bool Scanner::ConvertRawBlock(BlockScan& scan) {
  Buffer& b = *buffer_;
  auto* const raw = reinterpret_cast<unsigned char*>(b.raw.data());
  const size_t want = static_cast<size_t>(std::min<uint64_t>(scan.remaining, blockSize_));
  const ssize_t r = ReadFull(scan.fd, raw, want,
                             std::exchange(scan.first, false) ? &scan.outcome.fromDisk : nullptr);
  if (r < 0) {
    scan.outcome.error = errno;
    return false;
  }
  const size_t got = static_cast<size_t>(r);
  scan.remaining -= got;
  if (!scan.binary) scan.binary = IsBinaryStart(raw, got);
  if (scan.textPos > 0) {
    b.text.erase(0, scan.textPos);
    scan.textPos = 0;
  }
  scan.stream.Feed(std::string_view(b.raw.data(), got), b.text);
  if (got < want || scan.remaining == 0) scan.stream.Finish(b.text);
  return true;
}

Scanner::BlockHit Scanner::SearchBlock(BlockScan& scan, const unsigned char* data, size_t held,
                                       size_t decided) {
  BlockHit found{std::nullopt, TextForm::Cp932, scan.binary};
  if (decided <= scan.kept) return found;
  if (hitSink_ != nullptr) {
    ReportBlockHits(scan, data, held, decided);
    return found;
  }
  const Searcher& searcher = scan.searcher;
  const CharacterState& at = scan.at;
  const bool odd = (scan.base & 1) != 0;
  // Until the kind is known (the first block, data == block), the text rules are tried first:
  // they decide unless a match on a second byte was passed over.
  bool secondByteMatch = false;
  found.at = searcher.Find(data, held, scan.kept, decided, at.firstIsTrail, odd, &found.form,
                           found.kind.value_or(false), found.kind ? nullptr : &secondByteMatch,
                           at.eucPending, at.iso);
  if (secondByteMatch) {
    found.kind = IsBinaryStart(data, held);
    if (*found.kind) {
      found.at = searcher.Find(data, held, scan.kept, decided, false, odd, &found.form, true,
                               nullptr, at.eucPending, at.iso);
    }
  }
  if (!found.at && searcher.GaveUp()) scan.outcome.error = kRegexGaveUpError;
  return found;
}

void Scanner::ReportBlockHits(BlockScan& scan, const unsigned char* data, size_t held,
                              size_t decided) {
  const auto found =
      ReportHits(scan.searcher, data, held, scan.kept, decided, scan.base, scan.at.firstIsTrail,
                 scan.binary.value_or(false), scan.at.eucPending, scan.at.iso);
  if (scan.searcher.GaveUp()) scan.outcome.error = kRegexGaveUpError;
  if (found && !scan.outcome.offset) {
    scan.outcome.offset = found->offset;
    scan.outcome.length = found->length;
    scan.outcome.form = found->form;
  }
  lines_.CountTo(data, scan.base, decided);
}

ScanOutcome Scanner::TakeHit(BlockScan& scan, const unsigned char* data, size_t held,
                             const BlockHit& found) {
  scan.outcome.offset = scan.base + static_cast<int64_t>(*found.at);
  scan.outcome.form = found.form;
  scan.outcome.length = scan.searcher.MatchLength(data, held, *found.at, found.form, scan.at.iso);
  return scan.outcome;
}

void Scanner::KeepUndecided(BlockScan& scan, const unsigned char* data, size_t held, size_t decided,
                            size_t from, size_t got) {
  const size_t keep = held - from;
  if (scan.map) {
    scan.taken += got;
    scan.map->Passed(static_cast<uint64_t>(scan.base) + from);
  } else {
    std::memmove(scan.block - keep, data + from, keep);
  }
  scan.carry = keep;
  scan.kept = decided - from;
  scan.base += static_cast<int64_t>(from);
}

std::optional<FileHit> Scanner::ReportHits(const Searcher& searcher, const unsigned char* data,
                                           size_t held, size_t kept, size_t decided, int64_t base,
                                           bool firstIsTrail, bool binary, size_t eucPending,
                                           IsoState iso) {
  std::optional<FileHit> first;
  // A hit found in an earlier block may reach into this one.
  size_t from = std::max(kept, nextHit_ > base ? static_cast<size_t>(nextHit_ - base) : 0);
  // Each search after a hit starts from the state of the data there, carried on from the last
  // one: the states at data[0] would be read again from there for every hit (the ISO-2022-JP
  // state looks back for the last escape), which made a block of many hits quadratic. A regular
  // expression reads the bytes before its start, so it keeps the block's start.
  const bool shift = searcher.ContextBytes() == 0;
  size_t known = 0;  // the states below are those at data[known]
  size_t pending = eucPending;
  IsoState state = iso;
  while (from < decided && !enoughHits_) {
    size_t at = 0;  // the search sees data from here
    bool trail = firstIsTrail;
    if (shift && from > 0) {
      at = from;
      trail = Searcher::IsTrailByte(data, from, firstIsTrail);
      if (searcher.ReadsEucJp()) pending = EucPendingAt(data, held, from, known, pending);
      if (searcher.ReadsIso2022Jp()) state = IsoStateAt(data, from, known, state);
      known = from;
    }
    const unsigned char* const seen = data + at;
    TextForm form = TextForm::Cp932;
    auto hit = searcher.Find(seen, held - at, from - at, decided - at, trail,
                             ((base + static_cast<int64_t>(at)) & 1) != 0, &form, binary, nullptr,
                             at > 0 ? pending : eucPending, at > 0 ? state : iso);
    if (!hit) break;
    const size_t length = searcher.MatchLength(seen, held - at, *hit, form, at > 0 ? state : iso);
    *hit += at;
    FileHit each{base + static_cast<int64_t>(*hit), length, form, {}, false, std::nullopt};
    if (labels_ != nullptr) {
      while (nextLabel_ < labels_->size() &&
             (*labels_)[nextLabel_].offset <= static_cast<uint64_t>(each.offset)) {
        ++nextLabel_;
      }
      if (nextLabel_ > 0) each.label = (*labels_)[nextLabel_ - 1];
    }
    if (!first) first = each;
    lines_.Add(std::move(each), data, base);
    from = *hit + length;
  }
  nextHit_ = std::max(nextHit_, base + static_cast<int64_t>(from));
  return first;
}

std::optional<ScanOutcome> Scanner::ScanSplit(int fd, uint64_t size, const Searcher& searcher,
                                              const std::atomic<bool>* stop, ScanHelp& help,
                                              bool* documentSeen) {
  const size_t span = searcher.MaxSpan();
  unsigned char* const block = Reserve(span - 1);
  if (block == nullptr) return std::nullopt;  // the usual scan tells the lack of memory
  // The first block decides what it decides in a scan from the start: a document's bytes are not
  // searched, the kind of file (told once for every piece), whether the file came from the disk.
  ScanOutcome outcome;
  const size_t first = static_cast<size_t>(std::min<uint64_t>(size, blockSize_));
  const ssize_t got = ReadFirstAt(fd, block, first, &outcome.fromDisk);
  if (got < 0) return std::nullopt;  // the usual scan tells the error
  if (documentSeen != nullptr && MayBeDocument(block, static_cast<size_t>(got))) {
    *documentSeen = true;
    return outcome;
  }
  const bool binary = blockSize_ >= kBinaryProbeBytes
                          ? IsBinaryStart(block, static_cast<size_t>(got))
                          : ProbeBinary(fd, block, blockSize_);
  std::optional<SplitScan> scan;
  try {
    scan.emplace(fd, size, searcher, binary, splitPolicy_.pieceBytes, blockSize_, stop);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  unsigned char* const room = block - (span - 1);  // Reserve kept span - 1 bytes before it
  const bool offered = help.Offer(*scan);
  while (scan->ScanNext(room)) {
  }
  if (offered) help.Withdraw(*scan);
  const ScanOutcome found = scan->Finish(room);
  outcome.offset = found.offset;
  outcome.error = found.error;
  outcome.form = found.form;
  outcome.length = found.length;
  return outcome;
}

std::unique_ptr<FileMap> Scanner::MapIfItPays(int fd, int64_t start, uint64_t sizeLimit) {
  if (start < 0 || sizeLimit < std::max<uint64_t>(mapPolicy_.minBytes, 1) ||
      !MapFaultGuard::Installed()) {
    return nullptr;
  }
  // Only what the file holds now is mapped: a FIFO or device never, nor bytes past its end.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= start) return nullptr;
  const uint64_t length = std::min<uint64_t>(
      sizeLimit, static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(start));
  if (length < mapPolicy_.minBytes) return nullptr;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0 || !IsMappableFileSystemMagic(static_cast<uint32_t>(fs.f_type))) {
    return nullptr;
  }
  if (!mapHelper_) mapHelper_.reset(new (std::nothrow) MapHelper());
  if (!mapHelper_) return nullptr;
  return FileMap::Open(fd, static_cast<uint64_t>(start), length, *mapHelper_);
}

bool Scanner::ShrankUnderMap(BlockScan& scan, bool hit, size_t held) {
  const unsigned char* fault = scan.guarded->TakeFault();
  const uint64_t base = static_cast<uint64_t>(scan.base);
  // A hit is only told once the file is seen to still hold the bytes it was found in: the last
  // page of a file cut short reads as zeros past its end without a fault.
  if (fault == nullptr && !hit) return false;
  struct stat st;
  if (::fstat(scan.fd, &st) != 0) {
    scan.outcome.error = errno;
    return true;
  }
  uint64_t cut = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  if (fault != nullptr) cut = std::min(cut, scan.map->OffsetOf(fault));
  if (fault == nullptr && cut >= base + held) return false;
  // The bytes past the cut are gone; those before the block's start stay decided.
  scan.mapEnd = std::max(std::min(scan.mapEnd, cut), base);
  scan.taken = std::min(scan.taken, scan.mapEnd);
  scan.carry = static_cast<size_t>(scan.taken - base);
  scan.end = false;
  return true;
}

ScanOutcome Scanner::ScanCandidate(const std::string& path, const CompiledPattern& pattern,
                                   const MatchOptions& options, const std::atomic<bool>* stop) {
  return ScanPath(path, pattern, options, stop);
}

ScanOutcome Scanner::ScanAllHits(const std::string& path, const CompiledPattern& pattern,
                                 const MatchOptions& options, const HitSink& sink,
                                 const std::atomic<bool>* stop) {
  return EveryHit(sink, stop, [&] { return ScanPath(path, pattern, options, stop); });
}

ScanOutcome Scanner::ScanWalkedFileAllHits(const WalkedFile& file, const CompiledPattern& pattern,
                                           const MatchOptions& options, const HitSink& sink,
                                           const std::atomic<bool>* stop) {
  return EveryHit(sink, stop, [&] { return ScanWalkedFile(file, pattern, options, stop); });
}

ScanOutcome Scanner::EveryHit(const HitSink& sink, const std::atomic<bool>* stop,
                              const std::function<ScanOutcome()>& scan) {
  hitSink_ = &sink;
  enoughHits_ = false;
  ScanOutcome outcome = scan();
  enoughHits_ = false;
  // Lines not seen to end (a read error, a stop) end where the reading did.
  lines_.Finish(outcome.error == 0 && (stop == nullptr || !stop->load()));
  labels_ = nullptr;
  hitSink_ = nullptr;
  return outcome;
}

ScanOutcome Scanner::ScanPath(const std::string& path, const CompiledPattern& pattern,
                              const MatchOptions& options, const std::atomic<bool>* stop) {
  // FIFOs, sockets and devices are never opened: opening one can block or disturb its user;
  // nor are the files of kernel views (a listed path may come from a history file).
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return {};
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) == 0 &&
      IsPseudoFileSystemMagic(static_cast<uint32_t>(fs.f_type))) {
    return {};
  }
  UniqueFd fd(::open(path.c_str(), kFileFlags));
  if (!fd) return {std::nullopt, errno};
  return ScanOpened(fd.Get(), path, pattern, options, stop);
}

int OpenWalkedFile(const WalkedFile& file) {
  // Where the walk did not follow a link, a link put in the file's place is not followed now.
  const int flags = kFileFlags | (file.viaLink ? 0 : O_NOFOLLOW);
  return file.folder ? ::openat(file.folder->Get(), file.Name(), flags)
                     : ::open(file.path.c_str(), flags);
}

ScanOutcome Scanner::ScanWalkedFile(const WalkedFile& file, const CompiledPattern& pattern,
                                    const MatchOptions& options, const std::atomic<bool>* stop) {
  fileHelp_ = file.help;
  struct Forget {
    ScanHelp*& help;
    ~Forget() { help = nullptr; }
  } forget{fileHelp_};
  if (file.opened >= 0) return ScanOpened(file.opened, file.path, pattern, options, stop);
  UniqueFd fd(OpenWalkedFile(file));
  if (!fd) return {std::nullopt, errno};
  return ScanOpened(fd.Get(), file.path, pattern, options, stop);
}

ScanOutcome Scanner::ScanOpened(int fd, std::string_view path, const CompiledPattern& pattern,
                                const MatchOptions& options, const std::atomic<bool>* stop) {
  try {
    return ScanOpenedOrThrow(fd, path, pattern, options, stop);
  } catch (const std::bad_alloc&) {
    // The prepared searcher, the RTF text or the extension could not be held: a read error,
    // never "no hit".
    return {std::nullopt, ENOMEM};
  }
}

ScanOutcome Scanner::ScanOpenedOrThrow(int fd, std::string_view path,
                                       const CompiledPattern& pattern, const MatchOptions& options,
                                       const std::atomic<bool>* stop) {
  // The name may have been replaced by something else since it was seen.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return {};
  // A file that one read takes whole gains nothing from the advice but a system call.
  if (static_cast<uint64_t>(st.st_size) > blockSize_) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  const std::string ext = LowerExtension(path);
  const Searcher& searcher = PreparedSearcher(pattern, options, ext);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  bool documentSeen = false;
  const ScanOutcome outcome =
      ScanBytes(fd, 0, size, searcher, ext == "rtf", stop, std::nullopt,
                options.documents && ext != "rtf" ? &documentSeen : nullptr);
  if (!documentSeen) return outcome;
  return ScanFoundDocument(fd, size, ext, pattern, options, stop, outcome);
}

const Searcher& Scanner::PreparedSearcher(const CompiledPattern& pattern,
                                          const MatchOptions& options, const std::string& ext) {
  // The prepared forms are kept for the next file of the same kind.
  std::optional<Searcher>& cached = buffer_->cache[ext == "doc" ? 1 : 0];
  const Searcher::Forms forms = Searcher::FormsForFile(pattern, options, ext);
  if (!cached || !cached->Holds(forms, options)) cached.emplace(forms, options);
  return *cached;
}

ScanOutcome Scanner::ScanFoundDocument(int fd, uint64_t size, const std::string& ext,
                                       const CompiledPattern& pattern, const MatchOptions& options,
                                       const std::atomic<bool>* stop, const ScanOutcome& sniffed) {
  std::optional<ScanOutcome> text = ScanDocument(fd, ext, pattern, options, stop);
  if (text && (text->offset || text->error == 0 || (stop != nullptr && stop->load()))) {
    text->fromDisk = sniffed.fromDisk;
    text->mapped = sniffed.mapped;
    return *text;
  }
  // No document after all, or one whose text could not be read: its bytes are searched as
  // without the documents, so nothing is found that was not before; the reason stays told.
  const int problem = text ? text->error : 0;
  if (::lseek(fd, 0, SEEK_SET) != 0) return {std::nullopt, errno};
  ScanOutcome outcome = ScanBytes(fd, 0, size, PreparedSearcher(pattern, options, ext), false, stop,
                                  std::nullopt, nullptr);
  if (outcome.error == 0 && !outcome.offset) outcome.error = problem;
  outcome.fromDisk = sniffed.fromDisk;
  return outcome;
}

std::string LowerExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return AsciiLower(name.substr(dot + 1));
}

}  // namespace corvela
