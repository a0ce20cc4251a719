// The result view under load, offscreen: rows arriving from a run that produces hits as fast as
// it can, rows loaded from a history file, and a real search started from the main window.
//
//   result_view_bench run N           a run over N listed files whose scanner reports a hit at
//                                     once (the files need not exist)
//   result_view_bench history N       a history file of N entries opened in the view
//   result_view_bench search DIR TEXT [--events] [--searches N] [--idle MS]
//                                     the Start button over DIR, as a user would (N times in
//                                     one process; the last is timed, the others listed),
//                                     pressed MS milliseconds after the program's start (0:
//                                     at once; a user takes longer to type the text)
//
// Reports the time until every row is shown (and, for a run, after the last hit), the longest
// gap between two ticks of a 1 ms timer while rows arrive (how long the window was not
// answering), the time until every row's file details were read, and the peak memory.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "app/SearchFeatures.h"
#include "history/HistoryFile.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/mUnit.h"
#include "platform/MessageSink.h"
#include "platform/Sound.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "searchwindows/GoThreadUnit.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSoundPlayer.h"

namespace corvela {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The view's rows, through its list as any other reader of the window finds them.
const ResultModel& Model(const TViewDlg& view) {
  return *qobject_cast<const ResultModel*>(view.findChild<QTableView*>()->model());
}

// From here on the peak counts what the view holds, not what the bench set up before.
void ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::stol(line.substr(length));
  }
  return -1;
}

long PeakMemoryKiB() {
  return StatusKiB("VmHWM:");
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Which single event took the window's thread longest (processor time), and what it was.
class BenchApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (!tallying_ || (depth_ > 0 && type != QEvent::Paint)) {
      return QApplication::notify(receiver, event);
    }
    // Taken before the event: a receiver may delete itself in it (a single-shot timer does).
    const char* what = receiver->metaObject()->className();
    const QObject* parent = receiver->parent();
    const char* parentWhat = parent != nullptr ? parent->metaObject()->className() : nullptr;
    const QString name = receiver->objectName();
    const double cpu = ThreadCpuSeconds();
    ++depth_;
    const bool result = QApplication::notify(receiver, event);
    --depth_;
    const double spent = ThreadCpuSeconds() - cpu;
    // Paint events inside an update are told apart by what they paint.
    Tally& tally =
        tallies_[QString::fromLatin1(what) +
                 (depth_ > 0 && parentWhat != nullptr ? u'/' + QString::fromLatin1(parentWhat)
                                                      : QString()) +
                 QStringLiteral(" event ") + QString::number(int(type))];
    tally.seconds += spent;
    ++tally.count;
    if (depth_ > 0) return result;
    if (spent > slowest_) {
      slowest_ = spent;
      slowestWhat_ = QString::fromLatin1(what) + u' ' + QString::fromLatin1(parentWhat) + u' ' +
                     name + QStringLiteral(" event ") + QString::number(int(type));
    }
    return result;
  }
  static BenchApplication& Instance() { return *static_cast<BenchApplication*>(instance()); }
  // Off, events cost what they cost without the bench (two clock reads and a tally each).
  void SetTallying(bool on) { tallying_ = on; }
  void ResetSlowest() {
    slowest_ = 0;
    tallies_.clear();
  }
  QString Slowest() const {
    return QString::number(slowest_ * 1000, 'f', 1) + QStringLiteral(" ms, ") + slowestWhat_;
  }
  // The kinds of event (receiver class, event type) that took the most processor time in all.
  QStringList Costliest(int n) const {
    std::vector<std::pair<double, QString>> all;
    for (auto it = tallies_.begin(); it != tallies_.end(); ++it) {
      all.emplace_back(it->seconds, QString::number(it->seconds * 1000, 'f', 1) +
                                        QStringLiteral(" ms in ") + QString::number(it->count) +
                                        QStringLiteral(" events, ") + it.key());
    }
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList lines;
    for (int i = 0; i < n && i < int(all.size()); ++i) lines << all[size_t(i)].second;
    return lines;
  }

 private:
  struct Tally {
    double seconds = 0;
    int count = 0;
  };
  QHash<QString, Tally> tallies_;
  bool tallying_ = true;
  int depth_ = 0;
  double slowest_ = 0;
  QString slowestWhat_;
};

// The longest wait between two ticks of a 1 ms timer: how long the window did not answer. On a
// loaded machine a wait is often the scheduler's, not the window's: the processor time the
// window's thread spent within the wait is kept too, for the wait that took the most of it.
class GapMeter {
 public:
  GapMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const Clock::time_point now = Clock::now();
      const double cpu = ThreadCpuSeconds();
      if (last_ != Clock::time_point{}) {
        longest_ = std::max(longest_, now - last_);
        longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
      }
      last_ = now;
      lastCpu_ = cpu;
    });
  }
  void Start() {
    BenchApplication::Instance().ResetSlowest();
    last_ = {};
    longest_ = {};
    longestCpu_ = 0;
    timer_.start();
  }
  void Stop() {
    timer_.stop();
    slowestEvent_ = BenchApplication::Instance().Slowest();
    costliest_ = BenchApplication::Instance().Costliest(8);
  }
  // The window thread's processor time by kind of event while rows arrived.
  void PrintCostliest() const {
    std::printf("  window thread's time by kind of event:\n");
    for (const QString& line : costliest_) std::printf("    %s\n", qPrintable(line));
  }
  double LongestMs() const { return Seconds(longest_) * 1000; }
  double LongestCpuMs() const { return longestCpu_ * 1000; }
  const QString& SlowestEvent() const { return slowestEvent_; }

 private:
  QTimer timer_;
  Clock::time_point last_{};
  Clock::duration longest_{};
  double lastCpu_ = 0;
  double longestCpu_ = 0;
  QString slowestEvent_;
  QStringList costliest_;
};

// Spins the event loop until `done` holds (checked every millisecond).
void RunUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer check;
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start();
  loop.exec();
}

// The view beeps once every row is shown: the moment a search from the window ends.
class TimedSoundPlayer : public testing_support::RecordingSoundPlayer {
 public:
  void Beep() override {
    RecordingSoundPlayer::Beep();
    lastBeep = Clock::now();
    if (onBeep) onBeep();
  }
  Clock::time_point lastBeep{};
  std::function<void()> onBeep;
};

struct Harness {
  QTemporaryDir home;
  testing_support::RecordingMessageSink messages;
  TimedSoundPlayer sound;
  std::unique_ptr<TForm1> form;

  Harness() {
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      qputenv(v, QFile::encodeName(home.filePath(QString::fromLatin1(v))));
    }
    MainWindowServices services;
    services.messages = &messages;
    services.sound = &sound;
    services.programFolder = QFile::encodeName(home.path()).toStdString() + "/";
    services.desktopFolder = home.filePath(QStringLiteral("desktop"));
    form = std::make_unique<TForm1>(std::move(services));
  }
};

std::string FakePath(size_t i) {
  char path[96];
  std::snprintf(path, sizeof path, "/nonexistent/bench/folder%04zu/document-%07zu.txt", i / 1000,
                i);
  return path;
}

void Report(const char* what, size_t rows, double shown, double details, const GapMeter& gaps) {
  std::printf("%s: %zu rows\n", what, rows);
  std::printf("  every row shown     %.3f s\n", shown);
  std::printf("  every row's details %.3f s\n", details);
  std::printf(
      "  longest event gap   %.1f ms (processor time of the window's thread in a gap:"
      " at most %.1f ms)\n",
      gaps.LongestMs(), gaps.LongestCpuMs());
  std::printf("  slowest event       %s\n", qPrintable(gaps.SlowestEvent()));
  std::printf("  peak memory         %.1f MB\n", double(PeakMemoryKiB()) / 1024);
  gaps.PrintCostliest();
}

int BenchRun(size_t n) {
  Harness h;
  ResetPeakMemory();
  const long before = StatusKiB("VmRSS:");
  std::vector<std::string> files;
  files.reserve(n);
  for (size_t i = 0; i < n; ++i) files.push_back(FakePath(i));
  std::atomic<int64_t> lastHitNs{0};
  // Every file holds the content at once: the run hands out hits as fast as it can.
  ScannerFactory factory = [&lastHitNs]() -> ScanFunction {
    return [&lastHitNs](const WalkedFile&, const std::atomic<bool>&) {
      lastHitNs = Clock::now().time_since_epoch().count();
      return ScanOutcome{0, 0};
    };
  };
  SearchRoots roots;
  roots.files = std::move(files);

  TViewDlg view(h.form->Context(), true, {}, h.form.get());
  // The view makes its run once: the list moves into it.
  view.SetSearchRun(
      [&] { return std::make_unique<SearchRun>(SearchOptions{}, std::move(roots), factory); }, n);
  const long listKiB = StatusKiB("VmRSS:") - before;
  GapMeter gaps;
  gaps.Start();
  const Clock::time_point start = Clock::now();
  view.show();
  RunUntil([&] { return Model(view).rowCount() == int(n) && !view.Busy(); });
  const Clock::time_point shown = Clock::now();
  gaps.Stop();
  RunUntil([&] { return Model(view).Rows().AllDetailsRead(); });
  const Clock::time_point details = Clock::now();
  const Clock::time_point lastHit{Clock::duration(lastHitNs.load())};
  Report("run", size_t(Model(view).rowCount()), Seconds(shown - start), Seconds(details - start),
         gaps);
  std::printf("  last hit produced   %.3f s\n", Seconds(lastHit - start));
  std::printf("  rows shown after it %.3f s\n", Seconds(shown - lastHit));
  std::printf("  peak less the list  %.1f MB (the fake run's %zu names: %.1f MB)\n",
              double(PeakMemoryKiB() - listKiB) / 1024, n, double(listKiB) / 1024);
  return Model(view).rowCount() == int(n) ? 0 : 1;
}

int BenchHistory(size_t n) {
  Harness h;
  HistoryRecord record;
  record.name = "bench";
  record.contents = {"bench"};
  for (size_t i = 0; i < n; ++i) record.hits.push_back({FakePath(i), int64_t(i)});
  const std::string path =
      QFile::encodeName(h.home.filePath(QStringLiteral("bench.txd"))).toStdString();
  if (!WriteHistoryFile(path, record)) return 2;
  record = {};
  ResetPeakMemory();

  TViewDlg view(h.form->Context(), false, {}, h.form.get());
  view.show();
  GapMeter gaps;
  gaps.Start();
  const Clock::time_point start = Clock::now();
  if (!view.OpenHistory(path, true)) return 2;
  view.StartLoading();
  RunUntil([&] { return !view.Busy(); });
  const Clock::time_point shown = Clock::now();
  gaps.Stop();
  RunUntil([&] { return Model(view).Rows().AllDetailsRead(); });
  Report("history", size_t(Model(view).rowCount()), Seconds(shown - start),
         Seconds(Clock::now() - start), gaps);
  return Model(view).rowCount() == int(n) ? 0 : 1;
}

int BenchSearch(const QString& folder, const QString& content, bool events, int searches,
                int idleMs) {
  Harness h;
  InstallSearchFeatures(*h.form, SearchServices{});
  h.form->Browser().OpenFolder(QFile::encodeName(folder).toStdString());
  h.form->Edit1->setText(content);
  if (idleMs > 0) {
    // The program idles while the text is typed: what it does ahead of a search happens now.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(idleMs);
    RunUntil([&] { return Clock::now() >= until; });
  }
  BenchApplication::Instance().SetTallying(events);
  GapMeter gaps;
  int rows = -1;
  // The view is modal: it is closed from inside its own loop once it has beeped at its end.
  // Nothing ticks beside the window unless the events are asked for: the comparison with the
  // command is of the window's own work.
  h.sound.onBeep = [&] {
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<TViewDlg*>(w); view != nullptr && view->isVisible()) {
          rows = Model(*view).rowCount();
          view->close();
        }
      }
    });
  };
  if (events) gaps.Start();
  // Searches before the timed one: the first search after the start pays for loading fonts,
  // the type database and the like; later ones show the window's steady cost.
  for (int k = 1; k < searches; ++k) {
    const Clock::time_point before = Clock::now();
    h.form->SpeedButton3->click();
    std::printf("  search %d of %d          %.3f s\n", k, searches,
                Seconds(h.sound.lastBeep - before));
  }
  const Clock::time_point start = Clock::now();
  h.form->SpeedButton3->click();
  if (events) gaps.Stop();
  std::printf("search: %d rows\n", rows);
  std::printf("  Start to every row shown %.3f s\n", Seconds(h.sound.lastBeep - start));
  std::printf("  peak memory              %.1f MB\n", double(PeakMemoryKiB()) / 1024);
  if (events) {
    std::printf("  longest event gap        %.1f ms (processor time in a gap: at most %.1f ms)\n",
                gaps.LongestMs(), gaps.LongestCpuMs());
    std::printf("  slowest event            %s\n", qPrintable(gaps.SlowestEvent()));
    gaps.PrintCostliest();
  }
  return rows >= 0 ? 0 : 1;
}

}  // namespace
}  // namespace corvela

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  corvela::BenchApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() == 3 && args[1] == u"run") return corvela::BenchRun(args[2].toULongLong());
  if (args.size() == 3 && args[1] == u"history") {
    return corvela::BenchHistory(args[2].toULongLong());
  }
  if (args.size() >= 4 && args[1] == u"search") {
    bool events = false;
    int searches = 1;
    int idleMs = 0;
    bool ok = true;
    for (qsizetype i = 4; i < args.size() && ok; ++i) {
      if (args[i] == u"--events") {
        events = true;
      } else if (args[i] == u"--searches" && i + 1 < args.size()) {
        searches = args[++i].toInt(&ok);
        ok = ok && searches >= 1;
      } else if (args[i] == u"--idle" && i + 1 < args.size()) {
        idleMs = args[++i].toInt(&ok);
        ok = ok && idleMs >= 0;
      } else {
        ok = false;
      }
    }
    if (ok) return corvela::BenchSearch(args[2], args[3], events, searches, idleMs);
  }
  std::fprintf(stderr,
               "usage: result_view_bench run N | history N | search FOLDER CONTENT [--events] "
               "[--searches N] [--idle MS]\n");
  return 2;
}
