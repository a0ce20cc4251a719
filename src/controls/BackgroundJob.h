// Work off the window thread: one job at a time runs on its own thread with a stop flag it must
// watch, and its result comes back on the window thread. Everything but the work itself is called
// on the window thread; the owner's destruction cancels the job and joins its thread, so no work
// outlives the window that started it.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace corvela {

template <typename Result>
class BackgroundJob {
 public:
  using Work = std::function<Result(const std::atomic<bool>& stop)>;
  using Done = std::function<void(Result)>;

  // `context` lives on the window thread and outlives this job (the job is usually a member of
  // it): the result is delivered through its event queue.
  explicit BackgroundJob(QObject* context) : context_(context) {}
  ~BackgroundJob() {
    Cancel();
    Join();
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Starts `work` on a new thread; `done` gets its result on the window thread, unless the job is
  // cancelled first. False (and nothing started) while a job runs or waits to be delivered.
  bool Start(Work work, Done done) {
    if (Running()) return false;
    Join();  // a cancelled job's thread, ending by now: only collected
    auto job = std::make_shared<Shared>();
    job->done = std::move(done);
    current_ = job;
    thread_ = std::thread([job, work = std::move(work), context = context_] {
      job->result.emplace(work(job->stop));
      // The thread's last act: the rest happens on the window thread, after which it is joined.
      QMetaObject::invokeMethod(
          context, [job] { Deliver(*job); }, Qt::QueuedConnection);
    });
    current_->thread = &thread_;
    return true;
  }

  // Asks the work to stop; its result (whatever it made of the stop) is still delivered.
  void Stop() {
    if (current_) current_->stop.store(true);
  }

  // Stops the work and drops its result: `done` is not called. The thread is joined by the next
  // start or by the destruction.
  void Cancel() {
    if (!current_) return;
    current_->stop.store(true);
    current_->over = true;
    current_->thread = nullptr;
    current_.reset();
  }

  // Waits for the work and hands its result to the caller instead of `done`; none when no job
  // was running.
  std::optional<Result> Wait() {
    if (!Running()) return std::nullopt;
    std::shared_ptr<Shared> job = std::move(current_);
    job->over = true;
    job->thread = nullptr;
    Join();
    return std::move(job->result);
  }

  // Started and neither delivered nor cancelled.
  bool Running() const { return current_ != nullptr && !current_->over; }

 private:
  struct Shared {
    std::atomic<bool> stop{false};
    std::optional<Result> result;  // written by the work's thread before it posts the delivery
    Done done;
    // On the window thread only: delivered or cancelled; the job object's thread while current.
    bool over = false;
    std::thread* thread = nullptr;
  };

  static void Deliver(Shared& job) {
    if (job.over) return;
    job.over = true;
    // Joined first, so the result is complete and no thread of this job is left.
    if (job.thread != nullptr && job.thread->joinable()) job.thread->join();
    Done done = std::move(job.done);
    if (done) done(std::move(*job.result));
  }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  QObject* context_;
  std::shared_ptr<Shared> current_;
  std::thread thread_;
};

}  // namespace corvela
