// The result view's preview pane on a large file, offscreen: how soon the file's first hit is
// shown, how long the window goes without answering while the rest is read and counted, and how
// long moving to another row takes while a reading runs.
//
//   preview_pane_bench [--dir DIR] [--runs N] [--every K] [--cp932] [--keep]
//
// Makes a 1 GiB text file of 100-byte lines in DIR (default /dev/shm), the content on every
// K-th line (default 1: about 10.7 million hits), unless the file is there already. Each run
// opens a new pane on it and reports:
// - the time from the pane being given the file until its first hit has been painted;
// - the longest gap between two ticks of a zero-interval timer on the window thread from then
//   until the reading has ended (every hit counted), and the same gap for the idle window over
//   as long, which is what the machine's load alone gives;
// - how long the window thread takes to give up a reading under way and start the next.
// The medians of the runs come last. The content is searched in every encoding (as the command
// does by default), or in CP932 only with --cp932. The file is removed at the end unless --keep.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/ScannerTestSupport.h"
#include "resultview/PreviewModel.h"
#include "resultview/PreviewPane.h"

namespace corvela {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kFileBytes = uint64_t(1) << 30;
constexpr size_t kLineBytes = 100;
constexpr const char* kContent = "needle";

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Lines of 99 bytes and a line feed; every `every`-th one holds the content once. The hits' line
// numbers are known from the line index, so the file is checked by its size only.
bool MakeFile(const std::string& path, int every) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) == kFileBytes) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string plain(kLineBytes - 1, 'x');
  for (size_t i = 0; i < plain.size(); i += 6) plain[i] = ' ';
  plain += '\n';
  std::string hit = plain;
  hit.replace(40, std::char_traits<char>::length(kContent), kContent);
  // Written a block at a time: a block is a whole number of lines.
  constexpr size_t kLinesPerBlock = 10000;
  std::string block;
  uint64_t line = 0;
  for (uint64_t written = 0; written < kFileBytes && out;) {
    block.clear();
    for (size_t i = 0; i < kLinesPerBlock; ++i, ++line) {
      block += line % uint64_t(every) == 0 ? hit : plain;
    }
    const uint64_t n = std::min<uint64_t>(block.size(), kFileBytes - written);
    out.write(block.data(), std::streamsize(n));
    written += n;
  }
  return bool(out);
}

// The longest wait between two ticks of a zero-interval timer: how long the window thread did
// not get back to its event loop.
class GapMeter {
 public:
  GapMeter() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const Clock::time_point now = Clock::now();
      if (counting_ && last_ != Clock::time_point{}) longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    timer_.start();
  }
  // From the next tick on, the gaps count.
  void Begin() {
    counting_ = true;
    last_ = {};
    longest_ = {};
  }
  double EndMs() {
    counting_ = false;
    return Ms(longest_);
  }

 private:
  QTimer timer_;
  bool counting_ = false;
  Clock::time_point last_{};
  Clock::duration longest_{};
};

// Notes when the pane's lines are first painted with a hit among them: the hit is on the screen
// once that paint is done.
class BenchApplication : public QApplication {
 public:
  using QApplication::QApplication;
  static BenchApplication& Instance() { return *static_cast<BenchApplication*>(instance()); }
  void Watch(PreviewPane* pane) {
    pane_ = pane;
    paintedAt.reset();
  }
  bool notify(QObject* receiver, QEvent* event) override {
    const bool paint = event->type() == QEvent::Paint;
    const bool result = QApplication::notify(receiver, event);
    if (paint && pane_ != nullptr && !paintedAt && receiver == pane_->Lines()->viewport() &&
        pane_->Model().HitCount() > 0) {
      paintedAt = Clock::now();
    }
    return result;
  }
  std::optional<Clock::time_point> paintedAt;

 private:
  PreviewPane* pane_ = nullptr;
};

void RunFor(Clock::duration span) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), &loop,
                     &QEventLoop::quit);
  loop.exec();
}

struct RunFigures {
  double firstHitMs = 0;
  double readingMs = 0;
  double longestGapMs = 0;
  double idleGapMs = 0;
  double switchMs = 0;
  size_t hitsShown = 0;
};

std::optional<RunFigures> OneRun(const PreviewPane::Target& target) {
  RunFigures f;
  PreviewPane pane;
  pane.resize(900, 500);
  pane.show();
  RunFor(std::chrono::milliseconds(50));  // shown and painted once before the clock starts

  GapMeter gaps;
  BenchApplication& app = BenchApplication::Instance();
  app.Watch(&pane);
  QEventLoop loop;
  QObject::connect(&pane, &PreviewPane::readingEnded, &loop, &QEventLoop::quit);
  const Clock::time_point start = Clock::now();
  gaps.Begin();
  pane.ShowFile(target);
  loop.exec();
  const Clock::time_point ended = Clock::now();
  f.longestGapMs = gaps.EndMs();
  const std::optional<Clock::time_point> painted = app.paintedAt;
  app.Watch(nullptr);
  if (!painted) return std::nullopt;
  f.firstHitMs = Ms(*painted - start);
  f.readingMs = Ms(ended - start);
  f.hitsShown = size_t(pane.Model().HitCount());

  // The idle window, for as long as the reading took.
  gaps.Begin();
  RunFor(ended - start);
  f.idleGapMs = gaps.EndMs();

  // Another row while a reading runs: the one under way is given up and the next started.
  pane.ShowFile(target);
  QEventLoop first;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &first, [&] {
    if (pane.Model().HitCount() > 0) first.quit();
  });
  poll.start(0);
  first.exec();
  poll.stop();
  const Clock::time_point before = Clock::now();
  pane.ShowFile(target);
  f.switchMs = Ms(Clock::now() - before);
  pane.ShowFile(std::nullopt);
  return f;
}

int Bench(const std::string& dir, int runs, int every, bool cp932Only, bool keep) {
  const std::string path = dir + "/corvela-preview-bench-" + std::to_string(every) + ".txt";
  std::printf("file: %s (1 GiB, one line in %d holds the content)\n", path.c_str(), every);
  std::fflush(stdout);
  if (!MakeFile(path, every)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 2;
  }
  OptionBoxes boxes;
  boxes.textForms = cp932Only ? kNoFormChoice : kAllTextForms;
  const std::optional<testing_support::CompiledSearch> compiled =
      testing_support::CompileAsRun(kContent, boxes);
  if (!compiled) return 2;
  PreviewPane::Target target;
  target.path = path;
  target.query = std::make_shared<const HitQuery>(HitQuery{compiled->pattern, compiled->options});
  target.offset = 40;

  std::vector<double> first, reading, gap, idle, switching;
  int status = 0;
  for (int r = 0; r < runs; ++r) {
    const std::optional<RunFigures> f = OneRun(target);
    if (!f || f->hitsShown == 0) {
      std::fprintf(stderr, "run %d: no hit was shown\n", r + 1);
      status = 1;
      break;
    }
    std::printf(
        "run %d: first hit shown %.1f ms, reading %.0f ms, longest gap %.1f ms (idle %.1f ms), "
        "switch %.3f ms\n",
        r + 1, f->firstHitMs, f->readingMs, f->longestGapMs, f->idleGapMs, f->switchMs);
    std::fflush(stdout);
    first.push_back(f->firstHitMs);
    reading.push_back(f->readingMs);
    gap.push_back(f->longestGapMs);
    idle.push_back(f->idleGapMs);
    switching.push_back(f->switchMs);
  }
  if (!first.empty()) {
    std::printf("median of %zu runs (%s):\n", first.size(),
                cp932Only ? "CP932 only" : "every encoding");
    std::printf("  first hit shown          %.1f ms\n", Median(first));
    std::printf("  whole reading            %.0f ms\n", Median(reading));
    std::printf("  longest window gap       %.1f ms (idle window: %.1f ms)\n", Median(gap),
                Median(idle));
    std::printf("  switch while reading     %.3f ms\n", Median(switching));
  }
  if (!keep) std::filesystem::remove(path);
  return status;
}

}  // namespace
}  // namespace corvela

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  corvela::BenchApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  std::string dir = "/dev/shm";
  int runs = 5;
  int every = 1;
  bool cp932Only = false;
  bool keep = false;
  bool ok = true;
  for (qsizetype i = 1; i < args.size() && ok; ++i) {
    if (args[i] == u"--dir" && i + 1 < args.size()) {
      dir = QFile::encodeName(args[++i]).toStdString();
    } else if (args[i] == u"--runs" && i + 1 < args.size()) {
      runs = args[++i].toInt(&ok);
      ok = ok && runs >= 1;
    } else if (args[i] == u"--every" && i + 1 < args.size()) {
      every = args[++i].toInt(&ok);
      ok = ok && every >= 1;
    } else if (args[i] == u"--cp932") {
      cp932Only = true;
    } else if (args[i] == u"--keep") {
      keep = true;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr,
                 "usage: preview_pane_bench [--dir DIR] [--runs N] [--every K] [--cp932] "
                 "[--keep]\n");
    return 2;
  }
  return corvela::Bench(dir, runs, every, cp932Only, keep);
}
