// What each system call of a scan costs per file: walks a tree once, then reads every regular
// file in it with one thread, adding one call at a time, and prints the median time per file of
// each form over several passes (warm cache: run it twice and read the second).
//
//   file_calls_bench TREE [PASSES]
//
// The forms: open and close; + fstat (the scanner's check that the name still is a regular
// file, and its size); + the first read as preadv2 with RWF_NOWAIT (what the scanner does: the
// cache probe is the read itself when the file is in memory); the same with a plain read; and
// + one more read that finds the end of the file (what reading to the end without the size
// would cost).
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> files;

int Collect(const char* path, const struct stat* st, int type, FTW*) {
  if (type == FTW_F && S_ISREG(st->st_mode)) files.emplace_back(path);
  return 0;
}

enum Form { kOpen, kStat, kProbe, kRead, kToEnd, kForms };
const char* const kNames[kForms] = {"open + close", "+ fstat", "+ preadv2 probe (the read)",
                                    "+ read instead of the probe", "+ a read that finds the end"};

// One pass over every file in one form; returns nanoseconds per file.
double Pass(Form form, std::vector<char>& buffer) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st {};
    if (form >= kStat) ::fstat(fd, &st);
    const size_t want =
        std::min(buffer.size(), static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
    if (form == kProbe || form == kToEnd) {
      iovec part{buffer.data(), want};
      if (want > 0) ::preadv2(fd, &part, 1, -1, RWF_NOWAIT);
    } else if (form == kRead && want > 0) {
      if (::read(fd, buffer.data(), want) < 0) std::perror("read");
    }
    if (form == kToEnd && ::read(fd, buffer.data(), buffer.size()) < 0) std::perror("read");
    ::close(fd);
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / static_cast<double>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [PASSES]\n", argv[0]);
    return 2;
  }
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  ::nftw(argv[1], Collect, 64, FTW_PHYS);
  if (files.empty()) return 1;
  std::vector<char> buffer(size_t{256} << 10);
  for (int f = 0; f < kForms; ++f) Pass(static_cast<Form>(f), buffer);  // warms the cache
  std::printf("%zu files, one thread, median of %d passes\n", files.size(), passes);
  // Each form against the one it adds a call to.
  const int against[kForms] = {-1, kOpen, kStat, kStat, kProbe};
  double medians[kForms] = {};
  for (int f = 0; f < kForms; ++f) {
    std::vector<double> times;
    for (int p = 0; p < passes; ++p) times.push_back(Pass(static_cast<Form>(f), buffer));
    std::sort(times.begin(), times.end());
    medians[f] = times[times.size() / 2];
    std::printf("%-30s %8.2f us per file", kNames[f], medians[f] / 1000);
    if (against[f] >= 0) std::printf("  (%+.2f us)", (medians[f] - medians[against[f]]) / 1000);
    std::printf("\n");
  }
  return 0;
}
