// One large file's scan shared among the threads of a run: the file is cut into pieces that the
// scanner which opened it and any idle threads scan at the same time, so that a big file at the
// end of a walk does not leave every core but one waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Searcher.h"
#include "engine/TextForms.h"
#include "engine/UnicodeMatch.h"
#include "engine/WalkedFile.h"

namespace corvela {

// What is known of the characters at a position of a file besides its bytes: whether the byte
// there is the second of a double-byte character, how many bytes of an EUC-JP character are due
// there, the ISO-2022-JP state. A search from a position with the state a scan from the start has
// there finds what that scan finds.
struct CharacterState {
  bool firstIsTrail = false;
  size_t eucPending = 0;
  IsoState iso;
  bool operator==(const CharacterState& o) const {
    return firstIsTrail == o.firstIsTrail && eucPending == o.eucPending && iso.set == o.iso.set &&
           iso.escapeSeen == o.iso.escapeSeen && iso.escapeSecond == o.iso.escapeSecond &&
           iso.odd == o.iso.odd;
  }
};
// The state at data[decided] from the one at data[0], the data held up to data[held).
CharacterState CharacterStateAt(const Searcher& searcher, const unsigned char* data, size_t held,
                                size_t decided, const CharacterState& at);

// The pieces of one file. Each piece is searched in blocks from the state the bytes just before it
// leave, read from a short look back; the owner then takes the pieces in file order, and a piece
// whose guessed state is not the state the piece before it ended in is searched again from that
// state. So the first hit is exactly the one a scan from the start finds, whatever the bytes.
// Later pieces stop once an earlier one has a hit; every piece stops at the stop request.
class SplitScan {
 public:
  // `fd`: an open regular file of `size` bytes, read with pread (its position is not moved);
  // `binary`: as the file's first block told; `blockBytes`: the bytes decided per read.
  SplitScan(int fd, uint64_t size, const Searcher& searcher, bool binary, uint64_t pieceBytes,
            size_t blockBytes, const std::atomic<bool>* stop);
  SplitScan(const SplitScan&) = delete;
  SplitScan& operator=(const SplitScan&) = delete;

  // The bytes of the room a thread scans a piece through.
  size_t RoomBytes() const { return blockBytes_ + searcher_.MaxSpan() - 1; }
  // Scans the next piece no thread has taken, through `room`; false when every piece is taken.
  bool ScanNext(unsigned char* room);
  // Whether a piece is left for another thread.
  bool Untaken() const { return next_.load(std::memory_order_relaxed) < pieces_.size(); }

  // The owner's, once every piece is taken and no other thread works on this scan any more: the
  // first hit's offset, form and length, or why the file could not be read.
  ScanOutcome Finish(unsigned char* room);

 private:
  struct Piece {
    uint64_t from = 0;
    uint64_t to = 0;
    bool scanned = false;
    bool cut = false;  // stopped before its end (the stop, or an earlier piece's hit)
    bool fileEnded = false;
    CharacterState assumed;  // the state it was searched from
    CharacterState end;      // the state at `to`
    ScanOutcome found;       // the piece's first hit, or its read error
  };
  CharacterState Guess(uint64_t at, unsigned char* room) const;
  void Scan(size_t index, const CharacterState& from, unsigned char* room);
  // Reads up to `want` bytes at `at`; fewer only at the end of the file; -1 on a read error.
  ssize_t ReadAt(unsigned char* into, size_t want, uint64_t at) const;

  const int fd_;
  const uint64_t size_;
  const Searcher& searcher_;
  const bool binary_;
  const size_t blockBytes_;
  const std::atomic<bool>* const stop_;
  std::vector<Piece> pieces_;               // each written by the thread that took it
  std::atomic<size_t> next_{0};             // the next piece to take
  std::atomic<size_t> firstHit_{SIZE_MAX};  // the earliest piece found to hold a hit
};

// Idle threads of a run, offered a large file's pieces by the scanner that opened it.
class ScanHelp {
 public:
  // Lets idle threads take pieces of `scan`; false when it cannot be offered (it is then scanned
  // by its owner alone).
  virtual bool Offer(SplitScan& scan) = 0;
  // Takes `scan` back: returns once no other thread works on it.
  virtual void Withdraw(SplitScan& scan) = 0;

 protected:
  virtual ~ScanHelp() = default;
};

}  // namespace corvela
