// The background job: the work runs off the window thread, its result comes back on it, a cancel
// drops the result, and the job's end joins the work.
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "controls/BackgroundJob.h"

using corvela::BackgroundJob;

namespace {

constexpr int kWaitMs = 10000;

// Holds the work until the test lets it go, so that the test decides when it ends.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;

  void Pass() {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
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
