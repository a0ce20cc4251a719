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

#include "engine/FileMap.h"
#include "engine/RtfText.h"
#include "engine/TextHelpers.h"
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

ScanOutcome Scanner::ScanBytes(int fd, int64_t start, uint64_t sizeLimit, const Searcher& searcher,
                               bool rtf, const std::atomic<bool>* stop, std::optional<bool> binary,
                               bool* documentSeen) {
  ScanOutcome outcome;
  // A stopped scan tells no hit, however many it has given the sink.
  auto stopped = [&outcome] {
    outcome.offset.reset();
    return outcome;
  };
  const size_t span = searcher.MaxSpan();
  unsigned char* const block = Reserve(span - 1);
  if (block == nullptr) {
    // No room to read into: the file is unread, which is not the same as holding no hit.
    outcome.error = ENOMEM;
    return outcome;
  }
  Buffer& b = *buffer_;
  nextHit_ = 0;
  if (hitSink_ != nullptr) {
    lines_.Start(hitSink_, searcher.FormsFound(), searcher.WideData(), rtf);
    labels_ = nullptr;
  }
  // The first read block tells, when it holds the bytes that decide.
  if (!binary && (start != 0 || blockSize_ < kBinaryProbeBytes)) {
    binary = ProbeBinary(fd, block, blockSize_);
  }
  RtfTextStream stream;
  size_t textPos = 0;
  if (rtf) {
    b.raw.resize(blockSize_);
    b.text.clear();
  }
  uint64_t remaining = sizeLimit;
  size_t carry = 0;  // undecided bytes kept just before `block` (mapped: before the next block)
  // Offset of block - carry in the file (or in the RTF text).
  int64_t base = rtf ? 0 : start;
  // Whether block - carry is the second byte of a character (a scan from `start` takes that
  // byte as a character's first).
  bool firstIsTrail = false;
  size_t eucPending = 0;  // the same for EUC-JP
  IsoState iso;           // and the ISO-2022-JP state there
  bool end = false;
  bool first = true;
  // Every hit is searched with the kind of the file known: the text rules are not tried first.
  if (hitSink_ != nullptr && !binary && !rtf) binary = ProbeBinary(fd, block, blockSize_);
  // A large file is searched where it lies, in the same blocks as it would be read in (every
  // hit reported as found could not be taken back after a fault: that search reads).
  std::unique_ptr<FileMap> map =
      rtf || hitSink_ != nullptr ? nullptr : MapIfItPays(fd, start, sizeLimit);
  std::optional<MapFaultScope> guarded;
  uint64_t taken = static_cast<uint64_t>(start);  // mapped: the blocks taken end here
  uint64_t mapEnd = taken;                        // mapped: the bytes usable end here
  if (map) {
    guarded.emplace(map->Begin(), map->End());
    mapEnd = map->OffsetOf(map->End());
    outcome.fromDisk = map->Cold();
  }
  outcome.mapped = map != nullptr;
  while (!end) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return stopped();
    size_t got = 0;
    if (map) {
      got = static_cast<size_t>(std::min<uint64_t>(blockSize_, mapEnd - taken));
      end = taken + got == mapEnd;
      if (mapPolicy_.beforeBlock) mapPolicy_.beforeBlock(taken);
      if (documentSeen != nullptr && base == start && carry == 0 &&
          MayBeDocument(map->At(taken), got)) {
        *documentSeen = true;
        return outcome;
      }
    } else if (!rtf) {
      if (mapPolicy_.beforeBlock) {
        mapPolicy_.beforeBlock(static_cast<uint64_t>(start) + (sizeLimit - remaining));
      }
      const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, blockSize_));
      const ssize_t r =
          ReadFull(fd, block, want, std::exchange(first, false) ? &outcome.fromDisk : nullptr);
      if (r < 0) {
        outcome.error = errno;
        return outcome;
      }
      got = static_cast<size_t>(r);
      // A document's bytes are not searched: its text is (ScanDocument).
      if (documentSeen != nullptr && base == start && carry == 0 && MayBeDocument(block, got)) {
        *documentSeen = true;
        return outcome;
      }
      remaining -= got;
      end = got < want || remaining == 0;
      // An unknown first block is tested for a NUL byte only when it matters (below).
    } else {
      // Convert raw blocks until a block of text is ready or the text has ended.
      while (b.text.size() - textPos < blockSize_ && !stream.Ended()) {
        // Control words can fill many raw blocks that give no text: the stop request is
        // honoured per raw block too.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return stopped();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, blockSize_));
        const ssize_t r = ReadFull(fd, reinterpret_cast<unsigned char*>(b.raw.data()), want,
                                   std::exchange(first, false) ? &outcome.fromDisk : nullptr);
        if (r < 0) {
          outcome.error = errno;
          return outcome;
        }
        remaining -= static_cast<uint64_t>(r);
        if (!binary)
          binary =
              IsBinaryStart(reinterpret_cast<unsigned char*>(b.raw.data()), static_cast<size_t>(r));
        if (textPos > 0) {
          b.text.erase(0, textPos);
          textPos = 0;
        }
        stream.Feed(std::string_view(b.raw.data(), static_cast<size_t>(r)), b.text);
        if (static_cast<size_t>(r) < want || remaining == 0) stream.Finish(b.text);
      }
      got = std::min(b.text.size() - textPos, blockSize_);
      std::memcpy(block, b.text.data() + textPos, got);
      textPos += got;
      end = stream.Ended() && textPos == b.text.size();
    }
    const size_t held = carry + got;
    const unsigned char* data = map ? map->At(static_cast<uint64_t>(base)) : block - carry;
    // Positions whose comparison might look past the bytes held wait for the next block.
    const size_t decided = end ? held : (held >= span ? held - span + 1 : 0);
    std::optional<bool> kind = binary;
    std::optional<size_t> hit;
    TextForm form = TextForm::Cp932;
    if (decided > 0 && hitSink_ != nullptr) {
      const auto found = ReportHits(searcher, data, held, decided, base, firstIsTrail,
                                    binary.value_or(false), eucPending, iso);
      if (found && !outcome.offset) {
        outcome.offset = found->offset;
        outcome.length = found->length;
        outcome.form = found->form;
      }
      lines_.CountTo(data, base, decided);
    } else if (decided > 0) {
      // Until the kind is known (the first block, data == block), the text rules are tried
      // first: they decide unless a match on a second byte was passed over.
      bool secondByteMatch = false;
      hit = searcher.Find(data, held, 0, decided, firstIsTrail, (base & 1) != 0, &form,
                          kind.value_or(false), kind ? nullptr : &secondByteMatch, eucPending, iso);
      if (secondByteMatch) {
        kind = IsBinaryStart(data, held);
        if (*kind) {
          hit = searcher.Find(data, held, 0, decided, false, (base & 1) != 0, &form, true, nullptr,
                              eucPending, iso);
        }
      }
    }
    // The next read overwrites the first block.
    if (!hit && !kind && !end) kind = IsBinaryStart(data + carry, got);
    const bool nextIsTrail = !hit && Searcher::IsTrailByte(data, decided, firstIsTrail);
    const size_t nextEucPending = !hit && searcher.ReadsEucJp()
                                      ? EucPendingAt(data, held, decided, 0, eucPending)
                                      : eucPending;
    const IsoState nextIso =
        !hit && searcher.ReadsIso2022Jp() ? IsoStateAt(data, decided, 0, iso) : iso;
    if (map && ShrankUnderMap(fd, *map, *guarded, hit.has_value(), base, held, taken, mapEnd,
                              outcome.error)) {
      // What this block saw is not the file's: searched again within what is left of it.
      if (outcome.error != 0) return outcome;
      carry = static_cast<size_t>(taken - static_cast<uint64_t>(base));
      end = false;
      continue;
    }
    binary = kind;
    if (hit) {
      outcome.offset = base + static_cast<int64_t>(*hit);
      outcome.form = form;
      outcome.length = searcher.MatchLength(data, held, *hit, form, iso);
      return outcome;
    }
    firstIsTrail = nextIsTrail;
    eucPending = nextEucPending;
    iso = nextIso;
    const size_t keep = held - decided;
    if (map) {
      taken += got;
      map->Passed(static_cast<uint64_t>(base) + decided);
    } else {
      std::memmove(block - keep, data + decided, keep);
    }
    carry = keep;
    base += static_cast<int64_t>(decided);
  }
  return outcome;
}

std::optional<FileHit> Scanner::ReportHits(const Searcher& searcher, const unsigned char* data,
                                           size_t held, size_t decided, int64_t base,
                                           bool firstIsTrail, bool binary, size_t eucPending,
                                           IsoState iso) {
  std::optional<FileHit> first;
  // A hit found in an earlier block may reach into this one.
  size_t from = nextHit_ > base ? static_cast<size_t>(nextHit_ - base) : 0;
  while (from < decided) {
    TextForm form = TextForm::Cp932;
    const auto hit = searcher.Find(data, held, from, decided, firstIsTrail, (base & 1) != 0, &form,
                                   binary, nullptr, eucPending, iso);
    if (!hit) break;
    const size_t length = searcher.MatchLength(data, held, *hit, form, iso);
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

bool Scanner::ShrankUnderMap(int fd, const FileMap& map, MapFaultScope& guarded, bool hit,
                             int64_t base, size_t held, uint64_t& taken, uint64_t& mapEnd,
                             int& error) {
  const unsigned char* fault = guarded.TakeFault();
  const uint64_t heldEnd = static_cast<uint64_t>(base) + held;
  // A hit is only told once the file is seen to still hold the bytes it was found in: the last
  // page of a file cut short reads as zeros past its end without a fault.
  if (fault == nullptr && !hit) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = errno;
    return true;
  }
  uint64_t cut = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  if (fault != nullptr) cut = std::min(cut, map.OffsetOf(fault));
  if (fault == nullptr && cut >= heldEnd) return false;
  // The bytes past the cut are gone; those before the block's start stay decided.
  mapEnd = std::max(std::min(mapEnd, cut), static_cast<uint64_t>(base));
  taken = std::min(taken, mapEnd);
  return true;
}

ScanOutcome Scanner::ScanCandidate(const std::string& path, const CompiledPattern& pattern,
                                   const MatchOptions& options, const std::atomic<bool>* stop) {
  return ScanPath(path, pattern, options, stop);
}

ScanOutcome Scanner::ScanAllHits(const std::string& path, const CompiledPattern& pattern,
                                 const MatchOptions& options, const HitSink& sink,
                                 const std::atomic<bool>* stop) {
  hitSink_ = &sink;
  ScanOutcome outcome = ScanPath(path, pattern, options, stop);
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
  // The prepared forms are kept for the next file of the same kind.
  std::optional<Searcher>& cached = buffer_->cache[ext == "doc" ? 1 : 0];
  const Searcher::Forms forms = Searcher::FormsForFile(pattern, options, ext);
  if (!cached || !cached->Holds(forms, options)) cached.emplace(forms, options);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  bool documentSeen = false;
  ScanOutcome outcome = ScanBytes(fd, 0, size, *cached, ext == "rtf", stop, std::nullopt,
                                  options.documents && ext != "rtf" ? &documentSeen : nullptr);
  if (!documentSeen) return outcome;
  const bool fromDisk = outcome.fromDisk;
  std::optional<ScanOutcome> text = ScanDocument(fd, ext, pattern, options, stop);
  if (text && (text->offset || text->error == 0 || (stop != nullptr && stop->load()))) {
    text->fromDisk = fromDisk;
    text->mapped = outcome.mapped;
    return *text;
  }
  // No document after all, or one whose text could not be read: its bytes are searched as
  // without the documents, so nothing is found that was not before; the reason stays told.
  const int problem = text ? text->error : 0;
  if (::lseek(fd, 0, SEEK_SET) != 0) return {std::nullopt, errno};
  outcome = ScanBytes(fd, 0, size, *cached, false, stop, std::nullopt, nullptr);
  if (outcome.error == 0 && !outcome.offset) outcome.error = problem;
  outcome.fromDisk = fromDisk;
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
