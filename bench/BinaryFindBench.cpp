// Times the binary view's find-next over a whole file, as the view runs it on its worker
// thread: from page 0 to the last page, the content compiled with the default boxes.
//
//   binary_find_bench -e TEXT FILE
//
// Prints FILE=OFFSET of the hit (or FILE=-1) on standard output and the seconds the find took
// on standard error, so that whole-process timings compare it with `corvela scan`.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "binaryview/PageLayout.h"
#include "binaryview/PageSearch.h"
#include "binaryview/PagedFile.h"
#include "engine/Cp932.h"
#include "engine/Pattern.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "-e") != 0) {
    std::fprintf(stderr, "usage: binary_find_bench -e TEXT FILE\n");
    return 2;
  }
  using namespace corvela;
  std::string content;
  if (auto typed = TypedTextToCp932(argv[2], content); !typed.ok()) {
    std::fprintf(stderr, "%s\n", typed.error().c_str());
    return 2;
  }
  CompiledPattern pattern;
  const OptionBoxes boxes;
  if (auto compiled = CompileSearchContent(content, "", boxes, {}, pattern); !compiled.ok()) {
    std::fprintf(stderr, "%s\n", compiled.error().c_str());
    return 2;
  }
  PagedFile file;
  if (!file.Open(argv[3])) {
    std::fprintf(stderr, "%s: %s\n", argv[3], std::strerror(file.Error()));
    return 1;
  }
  FindJob job;
  job.lastPage = LastPageOf(file.Size());
  job.fileSize = file.Size();
  job.forms = MakePageForms(pattern, SearchOptions{}, boxes, argv[3]);

  const auto start = std::chrono::steady_clock::now();
  const FindOutcome outcome = RunFind(file, job, nullptr, {});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  const bool found = outcome.kind == FindOutcome::Kind::Found;
  std::printf("%s=%lld\n", argv[3],
              found ? static_cast<long long>(outcome.page * kPageSize + outcome.index) : -1LL);
  std::fprintf(stderr, "%.3f s\n", took.count());
  return 0;
}
