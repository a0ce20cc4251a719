// A scanner without memory for its read buffer reports a read error, never "no hit".
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"
#include "engine/TreeFixture.h"
#include "support/ChildProcess.h"

namespace corvela {
namespace {

using testing_support::ExitedWith;
using testing_support::RunInChild;

// The address space this process holds now, from /proc/self/statm (pages).
rlim_t AddressSpaceNow() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST(ScannerMemoryTest, ABufferThatCannotBeHadIsAReadError) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizers reserve address space beyond any limit set here";
  testing_support::TempTree t;
  t.File("a.txt", "xx abc yy");
  t.File("b.rtf", "{\\rtf1 abc}");
  const auto compiled = testing_support::CompileAsRun("abc", OptionBoxes{});
  ASSERT_TRUE(compiled.has_value());
  for (const char* name : {"a.txt", "b.rtf"}) {
    SCOPED_TRACE(name);
    const std::string path = t.Path(name);
    const int status = RunInChild([&] {
      // Room for what the process holds and a little more, but not for a 256 MiB block.
      constexpr rlim_t kBlock = rlim_t{256} << 20;
      const rlim_t limit = AddressSpaceNow() + kBlock / 2;
      const rlimit as{limit, RLIM_INFINITY};  // the soft limit, raised again below
      if (::setrlimit(RLIMIT_AS, &as) != 0) return 10;
      Scanner scanner(kBlock);
      WalkedFile file{path, path.rfind('/') + 1, nullptr, false};
      const ScanOutcome walked = scanner.ScanWalkedFile(file, compiled->pattern, compiled->options);
      if (walked.offset || walked.error != ENOMEM) return 11;
      // The listed file's scan tells the same.
      const ScanOutcome listed = scanner.RescanFile(path, compiled->pattern, compiled->options);
      if (listed.offset) return 12;
      if (listed.error != ENOMEM) return 13;
      // With room again, the same scanner finds it.
      const rlimit free{RLIM_INFINITY, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &free) != 0) return 14;
      const ScanOutcome again = scanner.ScanWalkedFile(file, compiled->pattern, compiled->options);
      return again.offset && again.error == 0 ? 0 : 15;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
  }
}

}  // namespace
}  // namespace corvela
