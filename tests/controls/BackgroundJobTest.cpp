// The background job: the work runs off the window thread, its result comes back on it, a cancel
// drops the result without waiting for the work, and the job's end joins the work.
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "controls/BackgroundJob.h"

using corvela::BackgroundJob;

namespace {

constexpr int kWaitMs = 10000;

// Holds the work until the test lets it go, so that the test decides when it ends. The hold is
// bounded, so that a job waited for by mistake fails the test rather than hanging it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  std::atomic<bool> passed{false};

  void Pass() {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return open; });
    passed = true;
  }
  void WaitEntered() {
    std::unique_lock lock(mu);
    QVERIFY(cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return entered; }));
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

}  // namespace

class BackgroundJobTest : public QObject {
  Q_OBJECT

 private slots:
  void ResultComesBackOnTheWindowThread() {
    QObject context;
    BackgroundJob<int> job(&context);
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    int result = 0;
    QVERIFY(job.Start(
        [&](const std::atomic<bool>&) {
          workThread = QThread::currentThread();
          return 42;
        },
        [&](int r) {
          doneThread = QThread::currentThread();
          result = r;
        }));
    QVERIFY(job.Running());
    QVERIFY(QTest::qWaitFor([&] { return !job.Running(); }, kWaitMs));
    QCOMPARE(result, 42);
    QCOMPARE(doneThread, QThread::currentThread());
    QVERIFY(workThread != nullptr && workThread != QThread::currentThread());
  }

  void OneJobAtATimeAndAnotherAfterIt() {
    QObject context;
    BackgroundJob<int> job(&context);
    Gate gate;
    int delivered = 0;
    QVERIFY(job.Start(
        [&](const std::atomic<bool>&) {
          gate.Pass();
          return 1;
        },
        [&](int r) { delivered += r; }));
    QVERIFY(
        !job.Start([](const std::atomic<bool>&) { return 100; }, [&](int r) { delivered += r; }));
    gate.Open();
    QVERIFY(QTest::qWaitFor([&] { return !job.Running(); }, kWaitMs));
    QVERIFY(job.Start([](const std::atomic<bool>&) { return 10; }, [&](int r) { delivered += r; }));
    QVERIFY(QTest::qWaitFor([&] { return !job.Running(); }, kWaitMs));
    QCOMPARE(delivered, 11);
  }

  void StopIsSeenAndTheResultStillDelivered() {
    QObject context;
    BackgroundJob<bool> job(&context);
    std::optional<bool> sawStop;
    QVERIFY(job.Start(
        [](const std::atomic<bool>& stop) {
          while (!stop.load()) QThread::yieldCurrentThread();
          return true;
        },
        [&](bool r) { sawStop = r; }));
    job.Stop();
    QVERIFY(QTest::qWaitFor([&] { return sawStop.has_value(); }, kWaitMs));
    QCOMPARE(*sawStop, true);
  }

  void CancelDropsTheResult() {
    QObject context;
    BackgroundJob<int> job(&context);
    Gate gate;
    bool delivered = false;
    std::atomic<bool> stopSeen{false};
    QVERIFY(job.Start(
        [&](const std::atomic<bool>& stop) {
          gate.Pass();
          stopSeen = stop.load();
          return 1;
        },
        [&](int) { delivered = true; }));
    gate.WaitEntered();
    job.Cancel();
    QVERIFY(!job.Running());
    gate.Open();
    // A new job after the cancelled one is delivered; the cancelled one never is, though its
    // delivery was queued first.
    int second = 0;
    QVERIFY(job.Start([](const std::atomic<bool>&) { return 2; }, [&](int r) { second = r; }));
    QVERIFY(QTest::qWaitFor([&] { return second == 2; }, kWaitMs));
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
    QVERIFY(stopSeen.load());
  }

  void AStartAfterACancelIsNotHeldByTheCancelledWork() {
    QObject context;
    BackgroundJob<int> job(&context);
    // Two cancelled jobs in a row, each held in its work past its stop, as a slow read is.
    Gate first;
    Gate second;
    std::vector<int> delivered;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> cancelledDone = token;
    const auto held = [](Gate& gate, int value) {
      return [&gate, value](const std::atomic<bool>&) {
        gate.Pass();
        return value;
      };
    };
    QVERIFY(job.Start(held(first, 1), [&delivered, token](int r) { delivered.push_back(r); }));
    first.WaitEntered();
    job.Cancel();
    QVERIFY(job.Start(held(second, 2), [&delivered, token](int r) { delivered.push_back(r); }));
    QVERIFY(!first.passed.load());  // the start did not wait for the cancelled work
    second.WaitEntered();
    job.Cancel();
    QVERIFY(job.Start([](const std::atomic<bool>&) { return 3; },
                      [&delivered](int r) { delivered.push_back(r); }));
    // Both cancelled jobs let go of their `done`, so neither result can ever arrive.
    token.reset();
    QVERIFY(cancelledDone.expired());
    QVERIFY(QTest::qWaitFor([&] { return !job.Running(); }, kWaitMs));
    QCOMPARE(delivered, std::vector<int>{3});
    QVERIFY(!first.passed.load() && !second.passed.load());

    // Their ends, heard while another job runs, leave that job alone.
    first.Open();
    second.Open();
    Gate fourth;
    QVERIFY(job.Start(held(fourth, 4), [&delivered](int r) { delivered.push_back(r); }));
    QVERIFY(QTest::qWaitFor([&] { return first.passed.load() && second.passed.load(); }, kWaitMs));
    QVERIFY(job.Running());
    fourth.Open();
    QVERIFY(QTest::qWaitFor([&] { return !job.Running(); }, kWaitMs));
    QCoreApplication::processEvents();
    QCOMPARE(delivered, (std::vector<int>{3, 4}));
  }

  void DestructionWaitsForACancelledJobStillRunningAndNothingRunsAfter() {
    QObject context;
    Gate gate;
    Gate destroying;
    std::atomic<bool> ended{false};
    bool delivered = false;
    int next = 0;
    // Lets the cancelled work go only once the job's end has begun.
    std::jthread opener([&] {
      destroying.Pass();
      gate.Open();
    });
    {
      BackgroundJob<int> job(&context);
      QVERIFY(job.Start(
          [&](const std::atomic<bool>&) {
            gate.Pass();
            ended = true;
            return 1;
          },
          [&](int) { delivered = true; }));
      gate.WaitEntered();
      job.Cancel();
      QVERIFY(job.Start([](const std::atomic<bool>&) { return 2; }, [&](int r) { next = r; }));
      QVERIFY(QTest::qWaitFor([&] { return next == 2; }, kWaitMs));
      QVERIFY(!gate.passed.load());
      destroying.WaitEntered();
      destroying.Open();
    }
    QVERIFY(ended.load());
    // The cancelled work's end, told before its thread was joined, finds the job gone.
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
  }

  void WaitHandsTheResultToTheCaller() {
    QObject context;
    BackgroundJob<int> job(&context);
    QVERIFY(!job.Wait().has_value());  // nothing running
    Gate gate;
    bool delivered = false;
    QVERIFY(job.Start(
        [&](const std::atomic<bool>&) {
          gate.Pass();
          return 7;
        },
        [&](int) { delivered = true; }));
    gate.WaitEntered();
    gate.Open();
    const std::optional<int> result = job.Wait();
    QCOMPARE(result, std::optional<int>(7));
    QVERIFY(!job.Running());
    // The delivery the work queued finds the job over: `done` is not called.
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
  }

  void DestructionStopsAndJoinsTheWork() {
    QObject context;
    std::atomic<bool> ended{false};
    bool delivered = false;
    Gate gate;
    {
      BackgroundJob<int> job(&context);
      QVERIFY(job.Start(
          [&](const std::atomic<bool>& stop) {
            gate.Pass();
            while (!stop.load()) QThread::yieldCurrentThread();
            ended = true;
            return 0;
          },
          [&](int) { delivered = true; }));
      gate.WaitEntered();
      gate.Open();
    }
    // The destructor returned only once the work had ended; its result is never delivered.
    QVERIFY(ended.load());
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
  }
};

QTEST_MAIN(BackgroundJobTest)
#include "BackgroundJobTest.moc"
