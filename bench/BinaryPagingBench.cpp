// Pages through a large file in the binary view as a user holding the track bar does: the
// thumb dragged across the whole track and back, then Page Down held (key repeats). Each step
// is timed from the input event until the window has painted the new page.
//
//   binary_paging_bench [FILE]      # default: a sparse 8 GiB file made under /tmp
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Prints the time per page shown and the
// process's memory before the view opened, after paging, and at its peak.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "binaryview/BinaryUnit.h"
#include "controls/MyTrackBar.h"
#include "platform/MessageSink.h"
#include "platform/Sound.h"
#include "session/Session.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSoundPlayer.h"

namespace {

// VmRSS or VmHWM of this process in MiB.
double MemoryMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024;
  }
  return 0;
}

// The processor time of this thread, which a loaded machine does not inflate as it does the
// wall time.
double ThreadMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void Report(const char* what, const char* clock, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-22s %-6s pages %5zu  mean %6.3f ms  median %6.3f  p95 %6.3f  max %7.3f\n", what,
              clock, ms.size(), sum / ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100],
              ms.back());
}

struct Figures {
  std::vector<double> wall;
  std::vector<double> cpu;
  void Report(const char* what) {
    ::Report(what, "wall", wall);
    ::Report(what, "thread", cpu);
  }
};

std::string MakeSparseFile() {
  const std::string path = "/tmp/corvela-binary-paging/sparse-8g.bin";
  ::mkdir("/tmp/corvela-binary-paging", 0700);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return {};
  const off_t size = off_t{8} << 30;
  // Some text every 64 MiB, so that pages are not all zeros.
  for (off_t at = 0; at < size; at += off_t{64} << 20) {
    static const char kText[] = "needle in a sparse haystack";
    if (::pwrite(fd, kText, sizeof kText - 1, at) < 0) break;
  }
  if (::ftruncate(fd, size) != 0) std::perror("ftruncate");
  ::close(fd);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    qputenv(v, QFile::encodeName(home.path()));
  }
  QApplication app(argc, argv);
  const std::string path = argc > 1 ? argv[1] : MakeSparseFile();

  using namespace corvela;
  testing_support::RecordingMessageSink messages;
  testing_support::RecordingSoundPlayer sound;
  Session session;
  session.ContentText = "needle";
  if (!session.Compile("needle", "").ok()) return 1;
  const double before = MemoryMiB("VmRSS:");

  BinaryViewHost host(WindowContext{session, messages, sound});
  TBinaryDlg view(host, path, 0);
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) return 1;
  TMyTrackBar* bar = view.MyTrackBar1;
  std::printf("file %s: last page %lld, track %d px\n", path.c_str(),
              static_cast<long long>(bar->Max()), bar->TrackLength());

  // One step: the event, then the window's own work until the page is painted.
  auto timed = [&](QEvent& event, QWidget* target, Figures& figures) {
    const int64_t was = bar->Position();
    QElapsedTimer clock;
    clock.start();
    const double cpu = ThreadMs();
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
    if (bar->Position() != was) {
      figures.wall.push_back(clock.nsecsElapsed() / 1e6);
      figures.cpu.push_back(ThreadMs() - cpu);
    }
  };

  Figures drag;
  for (int round = 0; round < 5; ++round) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(bar->ThumbStart() + 2, 4),
                      bar->mapToGlobal(QPointF(bar->ThumbStart() + 2, 4)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    const int end = bar->width();
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i <= end; ++i) {
        const int x = pass == 0 ? i : end - i;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 4), bar->mapToGlobal(QPointF(x, 4)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        timed(move, bar, drag);
      }
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 4), bar->mapToGlobal(QPointF(0, 4)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
  }
  drag.Report("drag across the track");

  Figures keys;
  bar->setFocus();
  for (int i = 0; i < 3000; ++i) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), true);
    timed(down, bar, keys);
  }
  keys.Report("Page Down held");

  std::printf("memory: %.1f MiB before the view, %.1f MiB after paging, peak %.1f MiB\n", before,
              MemoryMiB("VmRSS:"), MemoryMiB("VmHWM:"));
  return 0;
}
