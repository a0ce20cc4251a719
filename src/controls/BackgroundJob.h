// Work off the window thread: one job at a time runs on its own thread with a stop flag it must
// watch, and its result comes back on the window thread. Everything but the work itself is called
// on the window thread. A cancelled job is not waited for: its thread ends on its own and is
// collected when its end is heard, while the next job already runs. The owner's destruction
// cancels the job and joins every thread still left, so no work outlives the window that started
// it.
#pragma once

#include <QObject>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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
    for (const std::shared_ptr<Shared>& job : retired_) Collect(*job);
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Starts `work` on a new thread; `done` gets its result on the window thread, unless the job is
  // cancelled first. False (and nothing started) while a job runs or waits to be delivered. A
  // cancelled job still ending does not hold this back.
  bool Start(Work work, Done done) {
    if (Running()) return false;
    auto job = std::make_shared<Shared>();
    job->done = std::move(done);
    job->owner = this;
    job->thread = std::thread([job, work = std::move(work), context = context_]() mutable {
      {
        // The work and what it holds go before the end is told, so that collecting the thread
        // waits for nothing but its return.
        Work run = std::move(work);
        job->result.emplace(run(job->stop));
      }
      QMetaObject::invokeMethod(
          context, [job] { Ended(job); }, Qt::QueuedConnection);
    });
    current_ = std::move(job);
    return true;
  }

  // Asks the work to stop; its result (whatever it made of the stop) is still delivered.
  void Stop() {
    if (current_) current_->stop.store(true);
  }

  // Stops the work and drops its result: `done` is not called. The job's thread is not waited
  // for; it is collected once it has ended, or by the destruction.
  void Cancel() {
    if (!current_) return;
    current_->stop.store(true);
    current_->done = nullptr;
    retired_.push_back(std::move(current_));
    current_.reset();
  }

  // Waits for the work and hands its result to the caller instead of `done`; none when no job
  // was running.
  std::optional<Result> Wait() {
    if (!Running()) return std::nullopt;
    std::shared_ptr<Shared> job = std::move(current_);
    current_.reset();
    Collect(*job);
    return std::move(job->result);
  }

  // Started and neither delivered nor cancelled.
  bool Running() const { return current_ != nullptr; }

 private:
  struct Shared {
    std::atomic<bool> stop{false};
    std::optional<Result> result;  // written by the work's thread before it tells its end
    // The rest on the window thread only. `owner` is cleared once the thread is joined.
    Done done;
    BackgroundJob* owner = nullptr;
    std::thread thread;
  };

  // On the window thread, once the work has told its end: its thread only returns by now.
  static void Ended(const std::shared_ptr<Shared>& job) {
    BackgroundJob* owner = job->owner;
    if (owner == nullptr) return;  // collected already, by a wait or the owner's end
    Collect(*job);
    if (owner->current_ == job) {
      owner->current_.reset();
      Done done = std::move(job->done);
      if (done) done(std::move(*job->result));
      return;
    }
    auto& retired = owner->retired_;
    retired.erase(std::remove(retired.begin(), retired.end(), job), retired.end());
  }

  static void Collect(Shared& job) {
    if (job.thread.joinable()) job.thread.join();
    job.owner = nullptr;
  }

  QObject* context_;
  std::shared_ptr<Shared> current_;
  // Cancelled jobs whose threads have not been collected yet.
  std::vector<std::shared_ptr<Shared>> retired_;
};

}  // namespace corvela
