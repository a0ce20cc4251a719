// The rows of a result view over the session's hit list. The hit list holds the entries (path
// and offset); a row is an entry shown, in the list's order. What each row shows of its file
// (existence, size, date, the content at the hit) is read once, off the window's thread, by a
// background reader: rows appear at once and fill in as the reader gets to them, visible rows
// first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/HitList.h"
#include "resultview/RowText.h"

namespace corvela {

// What a row shows of its file.
struct RowDetails {
  // Unread, then Wanted (a visible row waiting to be handed over) or straight to Requested
  // (handed to the reader), then Read. A removed row's entry is an Orphan until the hit list is
  // rebuilt from the rows.
  enum class State : uint8_t { Unread, Wanted, Requested, Read, Orphan };
  State state = State::Unread;
  bool exists = false;     // a file (not a folder) is there
  bool dateKnown = false;  // the last-write time could be read
  uint8_t ticket = 0;      // bumped when the row's offset changes, so a late read is dropped
  uint16_t context = 0;    // the content context its content column is read under
  uint64_t size = 0;
  int64_t mtime = 0;             // seconds since the epoch
  std::string content;           // CP932, the content column
  std::optional<TextForm> form;  // the encoding column: the form of the hit, when known
};

// Existence, size and date of the file, and its content column text and form.
RowDetails ReadRowDetails(const std::string& path, int64_t offset, TextForm hitForm,
                          const ContentContext& context);

// Reads row details on its own threads. Every job submitted gives exactly one result.
class DetailReader {
 public:
  struct Job {
    uint32_t entry = 0;
    uint32_t generation = 0;
    uint8_t ticket = 0;
    std::string path;
    int64_t offset = 0;
    TextForm form = TextForm::Cp932;  // the hit's, for a context that takes it from the hits
    uint16_t context = 0;             // index into the contexts
  };
  struct Result {
    uint32_t entry = 0;
    uint32_t generation = 0;
    uint8_t ticket = 0;
    bool skipped = false;  // its generation was over before it was read
    RowDetails details;
  };

  explicit DetailReader(unsigned threads = 1);
  ~DetailReader();
  DetailReader(const DetailReader&) = delete;
  DetailReader& operator=(const DetailReader&) = delete;

  // Jobs of older generations are answered without reading; a job is read under the context its
  // index names.
  void SetContexts(uint32_t generation,
                   std::shared_ptr<const std::vector<ContentContext>> contexts);
  // Urgent jobs go before every waiting job.
  void Submit(std::vector<Job>& jobs, bool urgent);
  // Moves the results that are ready to the end of `out`.
  void Take(std::vector<Result>& out);
  // Called on a reader thread when a result waits that the last Take did not get: at most once
  // between two Takes, so that a window takes results when told instead of asking on a timer.
  // Set before any job is submitted.
  void SetReadyNotice(std::function<void()> notice);

 private:
  void Work();

  std::mutex mu_;  // guards everything below
  std::condition_variable work_;
  std::deque<Job> jobs_;
  std::vector<Result> results_;
  uint32_t generation_ = 0;
  std::shared_ptr<const std::vector<ContentContext>> contexts_;
  bool closing_ = false;
  std::function<void()> readyNotice_;
  bool noticeArmed_ = true;  // no notice given since the last Take
  std::vector<std::thread> threads_;
};

class ResultSet {
 public:
  // `entries` is the session's hit list; it must outlive this object. Whoever replaces its
  // contents calls Reset() first.
  explicit ResultSet(HitList& entries, unsigned readerThreads = 1);

  HitList& Entries() { return entries_; }
  size_t EntryCount() const { return entries_.size(); }
  size_t RowCount() const { return order_.size(); }
  // Entries that have no row yet.
  size_t PendingCount() const { return entries_.size() - built_; }

  // Rows for up to `max` of the entries that have none yet, in entry order; returns how many.
  size_t AddPendingRows(size_t max = SIZE_MAX);
  // Room for `rows` rows, so that the list of rows is never copied while they arrive.
  void Reserve(size_t rows) { order_.reserve(rows); }

  const Hit& EntryAt(size_t row) const { return entries_[order_[row]]; }
  const RowDetails& DetailsAt(size_t row) const { return details_[order_[row]]; }
  // The entry index of each row, in row order.
  const std::vector<uint32_t>& Order() const { return order_; }

  // A row's offset changes (a new first hit in `form`, or -1 for a file without the content);
  // its content text is read again, under `context` when given (see AddContentContext), unless
  // `keepContent` and it has been read.
  void SetOffset(size_t row, int64_t offset, bool keepContent = false,
                 TextForm form = TextForm::Cp932, std::optional<uint16_t> context = std::nullopt);
  // Removes the rows at the given positions (any order, duplicates allowed).
  void RemoveRows(std::vector<size_t> rows);
  // Puts the rows in a new order: `rows` lists every current row position once.
  void Reorder(const std::vector<size_t>& rows);
  // No rows; the entries are new (a history opened, a new search). Reading starts over.
  void Reset();
  // The hit list becomes the rows in list order (removed rows gone); rows and their details
  // stay as they are.
  void CommitRowsToEntries();

  // The content column is read again for every row under the new context; false when every row
  // was read under it already.
  bool SetContentContext(const ContentContext& context);
  const ContentContext& ContentContextInUse() const { return (*contexts_)[0]; }
  // A context for rows that a search over the list gives a hit of another content, leaving the
  // other rows as they are: its index for SetOffset.
  uint16_t AddContentContext(const ContentContext& context);
  // The context a row's content column is read under.
  const ContentContext& ContextAt(size_t row) const { return (*contexts_)[DetailsAt(row).context]; }
  // The display of byte lists changes in every context; every row is read again (false: it was
  // that already).
  bool SetByteDisplay(int display);

  // A visible row: its details are read before the others.
  void Want(size_t row);
  // While on, only the rows wanted are read; the rest wait until it is off again. A running
  // search keeps the processors this way, and the rows shown still fill in.
  void ReadWantedRowsOnly(bool on) { wantedOnly_ = on; }
  // See DetailReader::SetReadyNotice: results wait for the next Pump.
  void SetReadyNotice(std::function<void()> notice) { reader_.SetReadyNotice(std::move(notice)); }
  // Rows first..last; none when first > last.
  struct RowSpan {
    size_t first = 1;
    size_t last = 0;
    bool Empty() const { return first > last; }
  };
  // Hands jobs to the reader and takes its results; gives the rows whose details changed (all
  // rows when some changed row is not where its entry is, after sorting or removals).
  RowSpan Pump();
  // Every row's details have been read.
  bool AllDetailsRead() const { return readCount_ == order_.size() && urgent_.empty(); }
  size_t DetailsReadCount() const { return readCount_; }

 private:
  void NewGeneration();
  void ReadAllAgain();
  DetailReader::Job JobFor(uint32_t entry);

  HitList& entries_;
  // One per entry that has had a row. A deque: growing by a million rows never moves the ones
  // there, which would hold up the window's thread.
  std::deque<RowDetails> details_;
  std::vector<uint32_t> order_;  // entry index of each row
  size_t built_ = 0;             // entries [0, built_) have had rows
  size_t readCount_ = 0;         // rows whose details are read
  // The contexts in use; [0] is the result set's own. Replaced, never changed, so that the
  // reader may hold the one it was given.
  std::shared_ptr<const std::vector<ContentContext>> contexts_;
  uint32_t generation_ = 0;
  size_t cursor_ = 0;             // next entry the background reading looks at
  size_t inFlight_ = 0;           // jobs handed to the reader and not answered
  bool wantedOnly_ = false;       // the reading in entry order waits
  std::vector<uint32_t> urgent_;  // entries of visible rows, waiting to be handed over
  std::vector<DetailReader::Result> results_;
  DetailReader reader_;
};

}  // namespace corvela
