// Where a memory map starts to pay: for each file size, the scan of a warm file read through
// the block buffer against the same scan through a map, in alternation within one process, and
// the median of each and their ratio. The content is not in the file, so each scan reads it all.
//
//   map_line_bench FOLDER [ROUNDS]
//
// FOLDER (outside the repository) receives one file per size: 256 KiB to 256 MiB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/FileMap.h"
#include "engine/Pattern.h"
#include "engine/Scanner.h"
#include "engine/SearchOptions.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_line_bench FOLDER [ROUNDS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const corvela::MapFaultGuard guard;

  corvela::OptionBoxes boxes;
  boxes.optionsOn = true;
  boxes.caseSensitive = true;
  corvela::CompiledPattern pattern;
  if (!corvela::CompileSearchContent("XyzzyQuokka42", "", boxes, {}, pattern).ok()) return 2;
  corvela::SearchOptions search;
  search.boxes = boxes;
  const corvela::MatchOptions options = corvela::MakeMatchOptions(pattern, search);

  std::string chunk;
  while (chunk.size() < (size_t{1} << 20)) chunk += "the quick brown fox jumps over lazy dogs\r\n";
  chunk.resize(size_t{1} << 20);

  corvela::Scanner read;
  read.SetMapPolicy({UINT64_MAX, {}});
  corvela::Scanner mapped;
  mapped.SetMapPolicy({1, {}});
  std::printf("%10s %12s %12s %8s\n", "size KiB", "read us", "mapped us", "ratio");
  for (uint64_t size = uint64_t{256} << 10; size <= (uint64_t{256} << 20); size *= 2) {
    const std::string path = folder + "/map-line-" + std::to_string(size >> 10) + ".txt";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (uint64_t at = 0; at < size; at += chunk.size()) {
        out.write(chunk.data(),
                  static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), size - at)));
      }
    }
    std::vector<double> times[2];
    for (int r = -1; r < rounds; ++r) {  // the first round warms the cache
      for (int m = 0; m < 2; ++m) {
        corvela::Scanner& scanner = m == 0 ? read : mapped;
        const auto start = std::chrono::steady_clock::now();
        const corvela::ScanOutcome outcome = scanner.ScanCandidate(path, pattern, options);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        if (outcome.offset || outcome.mapped != (m == 1)) {
          std::fprintf(stderr, "%s: unexpected scan (hit or path)\n", path.c_str());
          return 1;
        }
        if (r >= 0) times[m].push_back(us);
      }
    }
    const double a = Median(times[0]);
    const double b = Median(times[1]);
    std::printf("%10llu %12.0f %12.0f %8.2f\n", static_cast<unsigned long long>(size >> 10), a, b,
                b / a);
    std::remove(path.c_str());
  }
  return 0;
}
