// The counting walk that comes before a search from the window, with one thread and with
// several sharing out the folders.
//
//   count_bench FOLDER [ROUNDS [THREADS]]
//
// Each round counts FOLDER once with each number of threads (1, 2, 4 and 8, or only THREADS),
// in turn. The first round is reported on its own: it finds the file system's caches as they
// were (cold after `echo 3 > /proc/sys/vm/drop_caches`, as root) and leaves them warm. The
// others give each number's median.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Walker.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: count_bench FOLDER [ROUNDS [THREADS]]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int rounds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 21;
  std::vector<unsigned> threads = {1, 2, 4, 8};
  if (argc > 3) threads = {unsigned(std::max(1, std::atoi(argv[3])))};
  std::vector<std::vector<double>> ms(threads.size());
  const corvela::WalkSettings settings;
  const std::atomic<bool> stop{false};
  uint64_t files = 0;
  for (int round = 0; round <= rounds; ++round) {
    for (size_t k = 0; k < threads.size(); ++k) {
      corvela::Walker walker(settings, stop);
      walker.SetCountThreads(threads[k]);
      const auto start = std::chrono::steady_clock::now();
      const uint64_t counted = walker.CountFolder(folder);
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      if (round == 0 && k == 0) files = counted;
      if (counted != files) {
        std::fprintf(stderr, "%u threads counted %llu files, %u threads %llu\n", threads[k],
                     static_cast<unsigned long long>(counted), threads[0],
                     static_cast<unsigned long long>(files));
        return 1;
      }
      if (round == 0) {
        std::printf("first round, %u thread%s %7.1f ms\n", threads[k], threads[k] == 1 ? " " : "s",
                    took.count());
      } else {
        ms[k].push_back(took.count());
      }
    }
  }
  std::printf("%s: %llu files\n", folder.c_str(), static_cast<unsigned long long>(files));
  if (rounds == 0) return 0;
  std::printf("median of %d rounds:\n", rounds);
  for (size_t k = 0; k < threads.size(); ++k) {
    std::vector<double>& v = ms[k];
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    std::printf("  %u thread%s %7.1f ms\n", threads[k], threads[k] == 1 ? " " : "s",
                v[v.size() / 2]);
  }
  return 0;
}
