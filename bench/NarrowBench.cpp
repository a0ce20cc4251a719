// A narrowing search over listed files, as the result view runs it: the files scanned on the
// search run's ordered pipeline, one outcome per file in list order. Prints PATH=OFFSET per file
// (-1 without the content), as `corvela scan` does for the same files.
//
//   narrow_bench [--threads N] -e CONTENT LISTFILE
//
// CONTENT is UTF-8 and compiled with the default boxes, as `corvela scan -e CONTENT` does;
// LISTFILE holds one path a line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/FileMap.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/ScannerFactory.h"
#include "engine/SearchRun.h"

int main(int argc, char** argv) {
  // As in the program: large files are searched through memory maps.
  const corvela::MapFaultGuard mapFaults;
  using namespace corvela;
  unsigned threads = 0;
  std::string content;
  std::string listFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = unsigned(std::stoul(argv[++i]));
    } else if (arg == "-e" && i + 1 < argc) {
      content = argv[++i];
    } else {
      listFile = arg;
    }
  }
  if (listFile.empty() || content.empty()) {
    std::fprintf(stderr, "usage: narrow_bench [--threads N] -e CONTENT LISTFILE\n");
    return 2;
  }
  std::ifstream list(listFile);
  SearchRoots roots;
  roots.files.emplace();
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) roots.files->push_back(line);
  }

  const std::optional<std::string> cp932 = Utf8ToCp932(content);
  if (!cp932) {
    std::fprintf(stderr, "narrow_bench: the content has no code page 932 form\n");
    return 2;
  }
  OptionBoxes boxes;
  CompiledPattern pattern;
  if (const CompileOutcome compiled = CompileSearchContent(*cp932, "", boxes, {}, pattern);
      !compiled) {
    std::fprintf(stderr, "narrow_bench: %s\n", compiled.error().c_str());
    return 2;
  }
  SearchOptions search;
  search.boxes = boxes;
  RunOptions options;
  options.threads = threads;
  options.reportMisses = true;
  SearchRun run(search, std::move(roots), MakeRescanFactory(pattern, search), options);
  run.StartSearch();
  HitList outcomes;
  std::string out;
  for (bool finished = false; !finished;) {
    run.WaitForNews(std::chrono::milliseconds(10), 256);
    finished = run.Take(outcomes).finished;
    for (const Hit& h : outcomes) {
      out += h.path;
      out += '=';
      out += std::to_string(h.offset);
      out += '\n';
    }
    outcomes.clear();
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  run.Wait();
  return 0;
}
