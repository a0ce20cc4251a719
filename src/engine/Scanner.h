// Decides whether one file holds the compiled content and where its first hit begins.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DocumentText.h"
#include "engine/FileMap.h"
#include "engine/HitLines.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/Searcher.h"
#include "engine/SplitScan.h"
#include "engine/WalkedFile.h"

namespace corvela {

// One scanner per thread: it owns the reusable read buffer. Memory is bounded by the buffer,
// whatever the file size.
class Scanner {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{1} << 20;

  explicit Scanner(size_t blockSize = kDefaultBlockSize);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Picks the pattern form for the file (UTF-16LE for a .doc file with a text content that is
  // not all letters and digits) and scans it. The outcome's offset is the first hit's (in an RTF
  // file, the position in its plain text), or nullopt: no hit, unreadable, not a regular file,
  // empty, or stopped; its error tells why it could not be read (0: it could).
  ScanOutcome ScanCandidate(const std::string& path, const CompiledPattern& pattern,
                            const MatchOptions& options, const std::atomic<bool>* stop = nullptr);
  // The same, for one listed file of a narrowing search.
  ScanOutcome RescanFile(const std::string& path, const CompiledPattern& pattern,
                         const MatchOptions& options, const std::atomic<bool>* stop = nullptr) {
    return ScanCandidate(path, pattern, options, stop);
  }
  // Every hit of the file, as ScanCandidate finds the first, given to `sink` in file order: each
  // search after a hit starts at the end of that hit. The file is read block by block as for
  // the first hit, its lines counted on the way (see HitLine), so a hit reaches the sink once
  // its line's end has been read, and all of them before this returns. The outcome tells the
  // first hit and why the file could not be read.
  ScanOutcome ScanAllHits(const std::string& path, const CompiledPattern& pattern,
                          const MatchOptions& options, const HitSink& sink,
                          const std::atomic<bool>* stop = nullptr);
  // The same, for a file the walker has just seen as a regular file, opened relative to its
  // folder: the name is not looked up once more before opening (the opened file is still
  // checked, and O_NONBLOCK keeps a FIFO put there meanwhile from blocking). Also tells why a
  // file could not be opened or read. A file already opened (`file.opened`) is read from there.
  ScanOutcome ScanWalkedFile(const WalkedFile& file, const CompiledPattern& pattern,
                             const MatchOptions& options, const std::atomic<bool>* stop = nullptr);
  // Called by a sink: no more hits are wanted. The scan ends before its next block and tells no
  // hit, as a stopped one; the hits still held go to the sink all the same.
  void StopHits() { enoughHits_ = true; }
  // Every hit of a walked file, as ScanAllHits gives them: a run that prints every hit asks its
  // scanners for them in place of the first.
  ScanOutcome ScanWalkedFileAllHits(const WalkedFile& file, const CompiledPattern& pattern,
                                    const MatchOptions& options, const HitSink& sink,
                                    const std::atomic<bool>* stop = nullptr);

  // Files at least this large are searched through a memory map where one can be had (see
  // MapPolicy); smaller ones are read. Measured with warm files (map_line_bench, 15 cores under
  // other builds): the map takes 1.1 to 2 times the read's time up to 1 MiB (one read copies a
  // block cheaply from the page cache; the map pays mmap, the helper's wake and munmap per
  // file), 0.85 to 0.9 at 2 MiB, and 0.6 to 0.8 from 4 MiB on, where the copy it saves is the
  // larger cost. So the few large files among a walk's many small ones are mapped, the rest read.
  static constexpr uint64_t kMapMinBytes = uint64_t{4} << 20;
  // The line for the scanners of a run over many files (a walk, a narrowing rescan). A map takes
  // more processor time than the read in all (its page tables are set up and torn down beside
  // the scan, and the search reads from memory rather than from the cache the copy filled), and
  // there the other files want the processors: mapping the shared corpus's three files of 128
  // to 318 MB made the whole search 1.05 to 1.11 times as long, its processor time 1.06. A file
  // of this size outlasts the rest of most walks, and its scan the wait for it.
  static constexpr uint64_t kMapMinBytesAmongMany = uint64_t{1} << 30;

  // When a file is searched through a memory map instead of read: a regular file of at least
  // `minBytes` on a local disk or memory file system (not over a network or FUSE, where pages
  // come slowly or not at all), and only while the program has a MapFaultGuard installed. The
  // blocks and their overlap are those of the read, so every result is the same.
  struct MapPolicy {
    uint64_t minBytes = kMapMinBytes;
    // Tests: called with the file offset of each block before it is read (mapped: searched).
    std::function<void(uint64_t offset)> beforeBlock;
  };
  void SetMapPolicy(MapPolicy policy) { mapPolicy_ = std::move(policy); }
  // A mapped file is searched this much at a time (at most a block): the search of a block
  // and the second look at it (the escapes that set the ISO-2022-JP state) then find it in the
  // core's cache. Over a warm 1 GiB file 256 KiB took 0.93 of the time of 1 MiB (9 pairs, 15
  // cores under other builds), 128 KiB 0.94. The kind of the file is still told by its first
  // kBinaryProbeBytes, read ahead.
  static constexpr size_t kMappedStepBytes = size_t{256} << 10;

  // A file at least this large is cut into pieces of kSplitPieceBytes that idle threads of the
  // run scan beside this scanner (see SplitScan), where the run offers them (ScanHelp): a big file
  // near a walk's end otherwise keeps one thread busy while the others wait. The pieces are read,
  // not mapped: several threads reading from the page cache outrun one map. 8 MiB pieces keep the
  // last piece's wait to a few milliseconds and the guess of each piece's state (a look back of
  // 4 KiB) to a thousandth of its bytes.
  static constexpr uint64_t kSplitMinBytes = uint64_t{24} << 20;
  static constexpr uint64_t kSplitPieceBytes = uint64_t{8} << 20;
  struct SplitPolicy {
    uint64_t minBytes = kSplitMinBytes;
    uint64_t pieceBytes = kSplitPieceBytes;
  };
  void SetSplitPolicy(SplitPolicy policy) { splitPolicy_ = policy; }
  // The threads offered this scanner's large files, when no walked file names its own; null:
  // none, every file is scanned by this thread alone.
  void SetScanHelp(ScanHelp* help) { help_ = help; }

  // Scans an open file descriptor's bytes from `start`, its current position, with a prepared
  // searcher; `rtf` searches the plain text of RTF instead. `sizeLimit` bounds the bytes read.
  // A mapped scan leaves the position where it was.
  // Offsets count from the start of the file (of the plain text, for RTF read from the start).
  // `binary` says whether the file is binary (see IsBinaryStart); when not given, its first bytes
  // tell.
  ScanOutcome ScanDescriptor(int fd, int64_t start, uint64_t sizeLimit, const Searcher& searcher,
                             bool rtf, const std::atomic<bool>* stop,
                             std::optional<bool> binary = std::nullopt) {
    return ScanBytes(fd, start, sizeLimit, searcher, rtf, stop, binary, nullptr);
  }

  // A file is binary when a NUL byte lies among its first kBinaryProbeBytes (the first read
  // block with the default block size): executables, images, archives and UTF-16 text have no
  // CP932 characters whose second bytes a match must avoid, so there a match may start anywhere.
  static constexpr size_t kBinaryProbeBytes = kDefaultBlockSize;
  static bool IsBinaryStart(const unsigned char* data, size_t size);

  // The bounds that keep a hostile document cheap (tests make them small).
  void SetDocumentLimits(const DocumentLimits& limits) { documentLimits_ = limits; }

  size_t BlockSize() const { return blockSize_; }

 private:
  struct Buffer;
  // Scans an opened file when it is a regular file that is not empty; a lack of memory is the
  // read error ENOMEM.
  ScanOutcome ScanOpenedOrThrow(int fd, std::string_view path, const CompiledPattern& pattern,
                                const MatchOptions& options, const std::atomic<bool>* stop);
  ScanOutcome ScanOpened(int fd, std::string_view path, const CompiledPattern& pattern,
                         const MatchOptions& options, const std::atomic<bool>* stop);
  // The searcher prepared for files with this lower-case extension, kept for the next such file.
  const Searcher& PreparedSearcher(const CompiledPattern& pattern, const MatchOptions& options,
                                   const std::string& ext);
  // After the first block of an opened file showed a document (`sniffed` tells how that block
  // was read): its text searched, or its bytes where it has no text to read.
  ScanOutcome ScanFoundDocument(int fd, uint64_t size, const std::string& ext,
                                const CompiledPattern& pattern, const MatchOptions& options,
                                const std::atomic<bool>* stop, const ScanOutcome& sniffed);
  // With documents searched: the text of a file whose first block showed a document, searched
  // in its place. Nullopt when the file is no document after all (its bytes are searched).
  std::optional<ScanOutcome> ScanDocument(int fd, const std::string& ext,
                                          const CompiledPattern& pattern,
                                          const MatchOptions& options,
                                          const std::atomic<bool>* stop);
  // Runs `scan` with every hit going to `sink`, then hands over the hits still held.
  ScanOutcome EveryHit(const HitSink& sink, const std::atomic<bool>* stop,
                       const std::function<ScanOutcome()>& scan);
  ScanOutcome ScanPath(const std::string& path, const CompiledPattern& pattern,
                       const MatchOptions& options, const std::atomic<bool>* stop);
  // ScanDescriptor's scan. With `documentSeen`, it stops at a first block that shows a document
  // (its bytes are not searched: its text is) and says so there.
  ScanOutcome ScanBytes(int fd, int64_t start, uint64_t sizeLimit, const Searcher& searcher,
                        bool rtf, const std::atomic<bool>* stop, std::optional<bool> binary,
                        bool* documentSeen);

  // One scan of a descriptor's bytes, carried from block to block (see Scanner.cpp).
  struct BlockScan;
  // What the search of one block found: the first hit's position in the bytes held and its
  // form, and the kind of the file as the block told it.
  struct BlockHit {
    std::optional<size_t> at;
    TextForm form = TextForm::Cp932;
    std::optional<bool> kind;
  };
  // The first step of a scan: the kind of the file where it is told ahead, the RTF buffers,
  // the map when mapping pays.
  void BeginBlocks(BlockScan& scan);
  // Takes the next block's bytes into the scan (`got` of them); false when the scan ends here
  // (stopped, a read error, a document), its outcome as it stands.
  bool NextBlock(BlockScan& scan, size_t& got);
  bool NextMappedBlock(BlockScan& scan, size_t& got);
  bool NextReadBlock(BlockScan& scan, size_t& got);
  bool NextRtfBlock(BlockScan& scan, size_t& got);
  // Reads one raw block of RTF and converts it to text; false on a read error.
  bool ConvertRawBlock(BlockScan& scan);
  // Whether the file's first block shows a document where documents are looked for.
  static bool ShowsDocument(BlockScan& scan, const unsigned char* bytes, size_t got);
  // Whether a stop was asked, or the sink wants no more hits; the outcome then tells no hit,
  // however many the sink was given.
  bool StopAsked(BlockScan& scan) const;
  // Searches the positions [kept, decided) of the bytes held: for the first hit, or, with every
  // hit asked for, giving each to the sink.
  BlockHit SearchBlock(BlockScan& scan, const unsigned char* data, size_t held, size_t decided);
  void ReportBlockHits(BlockScan& scan, const unsigned char* data, size_t held, size_t decided);
  // The outcome of a scan that ends at the block's hit.
  static ScanOutcome TakeHit(BlockScan& scan, const unsigned char* data, size_t held,
                             const BlockHit& found);
  // Keeps the bytes [from, held) for the next block: the undecided ones from `decided`, and
  // before them the decided ones the searches look back at.
  static void KeepUndecided(BlockScan& scan, const unsigned char* data, size_t held, size_t decided,
                            size_t from, size_t got);
  // Gives the sink the hits of data[0 .. held) that start in [0, decided), the data starting at
  // `base`, from `nextHit_` on; returns the first of them. The arguments as Searcher::Find's.
  // data[0 .. kept) were decided before and are only looked back at.
  std::optional<FileHit> ReportHits(const Searcher& searcher, const unsigned char* data,
                                    size_t held, size_t kept, size_t decided, int64_t base,
                                    bool firstIsTrail, bool binary, size_t eucPending,
                                    IsoState iso);
  // Makes room for `carry` bytes before an aligned block; returns the block's start.
  unsigned char* Reserve(size_t carry);
  // The scan of a whole large file shared with `help`'s threads (`documentSeen` as in
  // ScanBytes); nullopt when it could not be shared (the file is then scanned as usual).
  std::optional<ScanOutcome> ScanSplit(int fd, uint64_t size, const Searcher& searcher,
                                       const std::atomic<bool>* stop, ScanHelp& help,
                                       bool* documentSeen);
  // The map of the bytes a scan of `sizeLimit` bytes from `start` takes, when mapping pays.
  std::unique_ptr<FileMap> MapIfItPays(int fd, int64_t start, uint64_t sizeLimit);
  // After a mapped block's search: whether the file has lost bytes the block held (a fault under
  // the map, or a hit in the bytes past a shortened file's end); then the usable end and the
  // blocks taken move down to the cut, and the block is to be searched again within what is
  // left (or the outcome's error is set: the file could not be looked at).
  static bool ShrankUnderMap(BlockScan& scan, bool hit, size_t held);

  size_t blockSize_;
  std::unique_ptr<Buffer> buffer_;
  DocumentLimits documentLimits_;
  std::optional<Searcher> documentSearcher_;
  bool enoughHits_ = false;                         // the sink wants no more hits
  const HitSink* hitSink_ = nullptr;                // every hit is asked for: each goes there
  int64_t nextHit_ = 0;                             // where the search for the next of them starts
  HitLines lines_;                                  // ... and their lines
  const std::vector<TextLabel>* labels_ = nullptr;  // a document's labels, with every hit
  size_t nextLabel_ = 0;                            // the first label past the last hit
  MapPolicy mapPolicy_;
  std::unique_ptr<MapHelper> mapHelper_;  // made at the first mapped file
  SplitPolicy splitPolicy_;
  ScanHelp* help_ = nullptr;      // SetScanHelp's
  ScanHelp* fileHelp_ = nullptr;  // the help the file being scanned names, else help_
};

// Opens a walked file for reading as the scanner does: relative to its folder, never blocking,
// and following a link only where the walk followed one. Returns -1 with errno set on failure.
int OpenWalkedFile(const WalkedFile& file);

// The lower-case extension of the file name in `path` (the part after the last "." of the last
// path element), empty when there is none.
std::string LowerExtension(std::string_view path);

}  // namespace corvela
