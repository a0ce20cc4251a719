// corvela: the command-line front end over the search engine.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "engine/FileMap.h"

namespace {

// One row of the dispatch table: main compares argv[1] with `name`, the whole word and
// case-sensitive, and returns what `run` returns as the exit status.
struct Command {
  const char* name;
  // The last argument is the index of the first argument after the command name; main passes 2,
  // since argv[0] is the program and argv[1] the command.
  int (*run)(int, char**, int);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"compile", corvela::cli::RunCompile, "print the compiled pattern of a content"},
    {"scan", corvela::cli::RunScan, "scan files for a content, PATH=OFFSET per file"},
    {"convert", corvela::cli::RunConvert, "print the byte list of a text"},
    {"history", corvela::cli::RunHistory, "print a search-history file"},
    {"search", corvela::cli::RunSearchCommand, "walk folders for a content, PATH=OFFSET per hit"},
};

// The stream is a parameter because help that was asked for goes to stdout with status 0, while a
// missing or unknown command prints to stderr with status 2.
void PrintUsage(FILE* out) {
  std::fputs("usage: corvela COMMAND [OPTIONS] ...\n\ncommands:\n", out);
  for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fputs(
      "\n'corvela COMMAND --help' describes one command; 'corvela --version' prints the\n"
      "version.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // Large files are searched through memory maps; a file cut short meanwhile is then a shorter
  // file, not the end of the program.
  const corvela::MapFaultGuard mapFaults;
  // This must come before argv[1] is read: without arguments it is a null pointer, which a
  // string_view can't be built from.
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (name == "--version") {
    // The two literals are joined at compile time, so CORVELA_VERSION has to be a macro that
    // expands to a string literal.
    std::puts("corvela " CORVELA_VERSION);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (name == c.name) {
      try {
        return c.run(argc, argv, 2);
      } catch (const corvela::cli::UsageError& e) {
        std::fprintf(stderr, "corvela %s: %s\n", c.name, e.message.c_str());
        return 2;
      }
    }
  }
  std::fprintf(stderr, "corvela: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
