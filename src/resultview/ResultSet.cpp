#include "resultview/ResultSet.h"

#include <sys/stat.h>

#include <algorithm>

namespace corvela {

namespace {

// Enough jobs in flight to keep the reader busy between two pumps even when rows take a few
// microseconds each (missing or small files; 1024 left it idle most of the time, and a million
// rows took 25 s), few enough that a change of order wastes little. A change of context
// wastes nothing: the reader answers older jobs without reading.
constexpr size_t kMaxInFlight = 8192;

}  // namespace

RowDetails ReadRowDetails(const std::string& path, int64_t offset, TextForm hitForm,
                          const ContentContext& context) {
  RowDetails d;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return d;
  d.exists = true;
  d.dateKnown = true;
  d.size = uint64_t(st.st_size);
  d.mtime = int64_t(st.st_mtim.tv_sec);
  HitText text = HitTextAt(path, offset, hitForm, context);
  d.content = std::move(text.content);
  d.form = text.form;
  return d;
}

DetailReader::DetailReader(unsigned threads) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { Work(); });
}

DetailReader::~DetailReader() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so that a worker between testing its condition and going to sleep cannot
    // miss it. Jobs still queued are abandoned.
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void DetailReader::SetContexts(uint32_t generation,
                               std::shared_ptr<const std::vector<ContentContext>> contexts) {
  std::lock_guard lock(mu_);
  generation_ = generation;
  contexts_ = std::move(contexts);
}

void DetailReader::Submit(std::vector<Job>& jobs, bool urgent) {
  if (jobs.empty()) return;
  {
    std::lock_guard lock(mu_);
    if (urgent) {
      // Pushing to the front in reverse keeps the order of the batch: a, b put ahead of x ends as
      // a, b, x.
      for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) jobs_.push_front(std::move(*it));
    } else {
      for (Job& job : jobs) jobs_.push_back(std::move(job));
    }
  }
  jobs.clear();
  work_.notify_all();
}

void DetailReader::Take(std::vector<Result>& out) {
  std::lock_guard lock(mu_);
  for (Result& r : results_) out.push_back(std::move(r));
  results_.clear();
  noticeArmed_ = true;
}

void DetailReader::SetReadyNotice(std::function<void()> notice) {
  std::lock_guard lock(mu_);
  readyNotice_ = std::move(notice);
}

void DetailReader::Work() {
  // Jobs are taken and answered a handful at a time, so that the lock is held seldom and the
  // window's thread, which hands over jobs and takes results, never waits long for it.
  constexpr size_t kBatch = 64;
  std::vector<Job> jobs;
  std::vector<Result> done;
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [this] { return !jobs_.empty() || closing_; });
    if (closing_) return;
    while (!jobs_.empty() && jobs.size() < kBatch) {
      jobs.push_back(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    const uint32_t generation = generation_;
    const std::shared_ptr<const std::vector<ContentContext>> contexts = contexts_;
    lock.unlock();
    for (Job& job : jobs) {
      Result& r = done.emplace_back();
      r.entry = job.entry;
      r.generation = job.generation;
      r.ticket = job.ticket;
      r.skipped = job.generation != generation || job.context >= contexts->size();
      if (!r.skipped) {
        r.details = ReadRowDetails(job.path, job.offset, job.form, (*contexts)[job.context]);
      }
    }
    jobs.clear();
    lock.lock();
    for (Result& r : done) results_.push_back(std::move(r));
    done.clear();
    if (readyNotice_ && noticeArmed_) {
      noticeArmed_ = false;
      // Told outside the lock: the window may be taking results at this moment.
      const std::function<void()> notice = readyNotice_;
      lock.unlock();
      notice();
      lock.lock();
    }
  }
}

ResultSet::ResultSet(HitList& entries, unsigned readerThreads)
    : entries_(entries),
      contexts_(std::make_shared<std::vector<ContentContext>>(1)),
      reader_(readerThreads) {
  reader_.SetContexts(generation_, contexts_);
}

size_t ResultSet::AddPendingRows(size_t max) {
  const size_t n = std::min(max, entries_.size() - built_);
  details_.resize(built_ + n);
  for (size_t i = 0; i < n; ++i) order_.push_back(uint32_t(built_ + i));
  built_ += n;
  return n;
}

void ResultSet::SetOffset(size_t row, int64_t offset, bool keepContent, TextForm form,
                          std::optional<uint16_t> context) {
  const uint32_t e = order_[row];
  entries_[e].offset = offset;
  if (offset >= 0) entries_[e].form = form;
  RowDetails& d = details_[e];
  // The row belongs to the new content also when its text stays: the preview shows that
  // content's hits (a row marked "-1" holds none).
  if (context && *context < contexts_->size()) d.context = *context;
  if (keepContent && d.state == RowDetails::State::Read) return;
  if (d.state == RowDetails::State::Read) --readCount_;
  if (d.state != RowDetails::State::Wanted) d.state = RowDetails::State::Unread;
  ++d.ticket;
  cursor_ = std::min(cursor_, size_t(e));
}

void ResultSet::RemoveRows(std::vector<size_t> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<uint32_t> kept;
  kept.reserve(order_.size() - rows.size());
  size_t next = 0;
  for (size_t i = 0; i < order_.size(); ++i) {
    if (next < rows.size() && rows[next] == i) {
      ++next;
      RowDetails& d = details_[order_[i]];
      if (d.state == RowDetails::State::Read) --readCount_;
      // An orphan keeps its slot, so other entry numbers stay right until CommitRowsToEntries()
      // closes the gaps. A late answer for it is ignored, as its state is no longer Requested.
      d.state = RowDetails::State::Orphan;
      d.content = std::string();
    } else {
      kept.push_back(order_[i]);
    }
  }
  order_ = std::move(kept);
}

// rows[i] is the old row for place i: {2, 0, 1} on entries {5, 6, 7} gives {7, 5, 6}.
void ResultSet::Reorder(const std::vector<size_t>& rows) {
  std::vector<uint32_t> order;
  order.reserve(rows.size());
  for (size_t r : rows) order.push_back(order_[r]);
  order_ = std::move(order);
}

void ResultSet::Reset() {
  details_.clear();
  details_.shrink_to_fit();
  order_.clear();
  order_.shrink_to_fit();
  urgent_.clear();
  // inFlight_ is left as it is: answers to the old jobs still arrive and are counted off in
  // Pump().
  built_ = 0;
  readCount_ = 0;
  NewGeneration();
}

void ResultSet::CommitRowsToEntries() {
  HitList entries;
  std::deque<RowDetails> details;
  entries.reserve(order_.size());
  // Entries without a row, removed or not yet added, are left behind here.
  for (uint32_t e : order_) {
    entries.push_back(std::move(entries_[e]));
    details.push_back(std::move(details_[e]));
  }
  entries_ = std::move(entries);
  details_ = std::move(details);
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = uint32_t(i);
  built_ = order_.size();
  // Jobs in flight name the old entry numbers: they are dropped and their rows read again.
  for (RowDetails& d : details_) {
    if (d.state == RowDetails::State::Wanted) d.state = RowDetails::State::Unread;
  }
  urgent_.clear();
  NewGeneration();
}

bool ResultSet::SetContentContext(const ContentContext& context) {
  if (contexts_->size() == 1 && context == contexts_->front()) return false;
  contexts_ = std::make_shared<std::vector<ContentContext>>(1, context);
  for (RowDetails& d : details_) d.context = 0;
  ReadAllAgain();
  return true;
}

uint16_t ResultSet::AddContentContext(const ContentContext& context) {
  for (size_t i = 0; i < contexts_->size(); ++i) {
    if ((*contexts_)[i] == context) return uint16_t(i);
  }
  // Each search over the list adds at most one; the last index is shared beyond that many.
  if (contexts_->size() > UINT16_MAX) return UINT16_MAX;
  auto more = std::make_shared<std::vector<ContentContext>>(*contexts_);
  more->push_back(context);
  contexts_ = std::move(more);
  // The rows read so far keep theirs: the indexes they hold stay valid.
  reader_.SetContexts(generation_, contexts_);
  return uint16_t(contexts_->size() - 1);
}

bool ResultSet::SetByteDisplay(int display) {
  auto changed = std::make_shared<std::vector<ContentContext>>(*contexts_);
  bool any = false;
  for (ContentContext& c : *changed) {
    any = any || c.byteDisplay != display;
    c.byteDisplay = display;
  }
  if (!any) return false;
  contexts_ = std::move(changed);
  ReadAllAgain();
  return true;
}

void ResultSet::ReadAllAgain() {
  for (RowDetails& d : details_) {
    if (d.state == RowDetails::State::Read) d.state = RowDetails::State::Unread;
  }
  readCount_ = 0;
  NewGeneration();
}

void ResultSet::NewGeneration() {
  ++generation_;
  reader_.SetContexts(generation_, contexts_);
  for (RowDetails& d : details_) {
    if (d.state == RowDetails::State::Requested) d.state = RowDetails::State::Unread;
  }
  cursor_ = 0;
}

void ResultSet::Want(size_t row) {
  RowDetails& d = details_[order_[row]];
  if (d.state != RowDetails::State::Unread) return;
  d.state = RowDetails::State::Wanted;
  urgent_.push_back(order_[row]);
}

DetailReader::Job ResultSet::JobFor(uint32_t entry) {
  RowDetails& d = details_[entry];
  d.state = RowDetails::State::Requested;
  return DetailReader::Job{entry,
                           generation_,
                           d.ticket,
                           entries_[entry].path,
                           entries_[entry].offset,
                           entries_[entry].form,
                           d.context};
}

ResultSet::RowSpan ResultSet::Pump() {
  RowSpan changed;
  reader_.Take(results_);
  for (DetailReader::Result& r : results_) {
    --inFlight_;
    if (r.skipped || r.generation != generation_) continue;
    RowDetails& d = details_[r.entry];
    if (d.state != RowDetails::State::Requested || d.ticket != r.ticket) continue;
    const uint8_t ticket = d.ticket;
    const uint16_t context = d.context;
    d = std::move(r.details);
    d.ticket = ticket;
    d.context = context;
    d.state = RowDetails::State::Read;
    ++readCount_;
    if (order_.empty()) continue;
    // Rows are in entry order until they are sorted or some are removed.
    const bool inPlace = r.entry < order_.size() && order_[r.entry] == r.entry;
    const size_t first = inPlace ? r.entry : 0;
    const size_t last = inPlace ? r.entry : order_.size() - 1;
    if (changed.Empty()) {
      changed = {first, last};
    } else {
      changed = {std::min(changed.first, first), std::max(changed.last, last)};
    }
  }
  results_.clear();

  std::vector<DetailReader::Job> jobs;
  for (uint32_t e : urgent_) {
    if (details_[e].state == RowDetails::State::Wanted) jobs.push_back(JobFor(e));
  }
  urgent_.clear();
  inFlight_ += jobs.size();
  reader_.Submit(jobs, true);

  while (!wantedOnly_ && inFlight_ + jobs.size() < kMaxInFlight && cursor_ < built_) {
    if (details_[cursor_].state == RowDetails::State::Unread) {
      jobs.push_back(JobFor(uint32_t(cursor_)));
    }
    ++cursor_;
  }
  inFlight_ += jobs.size();
  reader_.Submit(jobs, false);
  return changed;
}

}  // namespace corvela
