#include "engine/SplitScan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/FileHandles.h"

namespace corvela {

namespace {

// The bytes read back from a piece's start to guess its state. A second byte is told by the run
// of lead bytes before it, an EUC-JP character by the bytes since one below A1, ISO-2022-JP by
// the last escape: in text all lie within a line or so. A wrong guess costs the piece's search
// again, never a wrong hit.
constexpr size_t kLookBack = 4096;
// At most this many pieces, so that what a file's pieces take stays small whatever its size.
constexpr uint64_t kMostPieces = 4096;

}  // namespace

CharacterState CharacterStateAt(const Searcher& searcher, const unsigned char* data, size_t held,
                                size_t decided, const CharacterState& at) {
  CharacterState next = at;
  next.firstIsTrail = Searcher::IsTrailByte(data, decided, at.firstIsTrail);
  if (searcher.ReadsEucJp()) next.eucPending = EucPendingAt(data, held, decided, 0, at.eucPending);
  if (searcher.ReadsIso2022Jp()) next.iso = IsoStateAt(data, decided, 0, at.iso);
  return next;
}

SplitScan::SplitScan(int fd, uint64_t size, const Searcher& searcher, bool binary,
                     uint64_t pieceBytes, size_t blockBytes, const std::atomic<bool>* stop)
    : fd_(fd),
      size_(size),
      searcher_(searcher),
      binary_(binary),
      blockBytes_(std::max<size_t>(1, blockBytes)),
      stop_(stop) {
  const uint64_t piece =
      std::max({pieceBytes, uint64_t{1}, (size + kMostPieces - 1) / kMostPieces});
  pieces_.resize(static_cast<size_t>((size + piece - 1) / piece));
  for (size_t i = 0; i < pieces_.size(); ++i) {
    pieces_[i].from = i * piece;
    pieces_[i].to = std::min(size, (i + 1) * piece);
  }
}

ssize_t SplitScan::ReadAt(unsigned char* into, size_t want, uint64_t at) const {
  return ReadFullAt(fd_, into, want, at);
}

CharacterState SplitScan::Guess(uint64_t at, unsigned char* room) const {
  if (at == 0) return {};
  // From an even offset, so that the distance counted from an escape keeps its parity; with
  // that byte more, the look back still fits the room of a block.
  const size_t back = std::min(kLookBack, blockBytes_ - 1);
  const uint64_t from = at > back ? (at - back) & ~uint64_t{1} : 0;
  const size_t decided = static_cast<size_t>(at - from);
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(decided + searcher_.MaxSpan() - 1, size_ - from));
  const ssize_t r = ReadAt(room, want, from);
  if (r < 0 || static_cast<size_t>(r) < decided) return {};
  const size_t held = static_cast<size_t>(r);
  return CharacterStateAt(searcher_, room, held, decided, CharacterState{});
}

bool SplitScan::ScanNext(unsigned char* room) {
  const size_t index = next_.fetch_add(1, std::memory_order_relaxed);
  if (index >= pieces_.size()) return false;
  Scan(index, Guess(pieces_[index].from, room), room);
  return true;
}

void SplitScan::Scan(size_t index, const CharacterState& from, unsigned char* room) {
  Piece& p = pieces_[index];
  p.scanned = true;
  p.cut = false;
  p.fileEnded = false;
  p.assumed = from;
  p.found = {};
  const size_t span = searcher_.MaxSpan();
  CharacterState s = from;
  // The same blocks a read from the start would search: positions [pos, pos + decided) are
  // decided by the bytes up to decided + span - 1 after them, or by the end of the file.
  for (uint64_t pos = p.from; pos < p.to;) {
    if ((stop_ != nullptr && stop_->load(std::memory_order_relaxed)) ||
        firstHit_.load(std::memory_order_relaxed) < index) {
      p.cut = true;
      return;
    }
    size_t decided = static_cast<size_t>(std::min<uint64_t>(blockBytes_, p.to - pos));
    const size_t want = static_cast<size_t>(std::min<uint64_t>(decided + span - 1, size_ - pos));
    const ssize_t r = ReadAt(room, want, pos);
    if (r < 0) {
      p.found.error = errno;
      return;
    }
    const size_t held = static_cast<size_t>(r);
    if (held < want) {
      // The file has become shorter: it ends here, as a read from the start would find.
      p.fileEnded = true;
      decided = std::min(decided, held);
    }
    TextForm form = TextForm::Cp932;
    const std::optional<size_t> hit =
        searcher_.Find(room, held, 0, decided, s.firstIsTrail, (pos & 1) != 0, &form, binary_,
                       nullptr, s.eucPending, s.iso);
    if (hit) {
      p.found.offset = static_cast<int64_t>(pos + *hit);
      p.found.form = form;
      p.found.length = searcher_.MatchLength(room, held, *hit, form, s.iso);
      size_t was = firstHit_.load(std::memory_order_relaxed);
      while (index < was && !firstHit_.compare_exchange_weak(was, index)) {
      }
      return;
    }
    s = CharacterStateAt(searcher_, room, held, decided, s);
    pos += decided;
    if (p.fileEnded) return;
  }
  p.end = s;
}

ScanOutcome SplitScan::Finish(unsigned char* room) {
  CharacterState truth;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    Piece& p = pieces_[i];
    // Searched from a state other than the one the bytes before it leave, or cut short by a
    // hit that may have come from such a piece: searched again, from the true state.
    if (!p.scanned || p.cut || !(p.assumed == truth)) {
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return {};
      firstHit_.store(SIZE_MAX, std::memory_order_relaxed);
      Scan(i, truth, room);
      if (p.cut) return {};  // the stop
    }
    if (p.found.error != 0 || p.found.offset) return p.found;
    if (p.fileEnded) return {};
    truth = p.end;
  }
  return {};
}

}  // namespace corvela
