// Large files searched through a memory map: the same results as the read wherever the blocks
// fall, a file cut short under the map, and what is never mapped.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/FileMap.h"
#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"
#include "engine/Volumes.h"

namespace corvela {
namespace {

using testing_support::TempFolder;

testing_support::CompiledSearch Exact(const std::string& content) {
  OptionBoxes boxes;
  boxes.optionsOn = true;
  boxes.caseSensitive = true;
  auto c = testing_support::CompileAsRun(content, boxes);
  EXPECT_TRUE(c.has_value()) << content;
  return c.value_or(testing_support::CompiledSearch{});
}

// One scan with a map (for any size) or without one, calling `beforeBlock` before each block.
ScanOutcome Scan(const std::string& path, const testing_support::CompiledSearch& c, size_t block,
                 bool map, std::function<void(uint64_t)> beforeBlock = {}) {
  Scanner scanner(block);
  Scanner::MapPolicy policy;
  policy.minBytes = map ? 1 : UINT64_MAX;
  policy.beforeBlock = std::move(beforeBlock);
  scanner.SetMapPolicy(std::move(policy));
  return scanner.ScanCandidate(path, c.pattern, c.options);
}

// The guard a program's entry point would own, and a folder whose files map well.
class ScannerMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct statfs fs;
    ASSERT_EQ(::statfs(dir_.path().c_str(), &fs), 0);
    if (!IsMappableFileSystemMagic(static_cast<uint32_t>(fs.f_type))) {
      GTEST_SKIP() << "the temporary folder's file system is read, never mapped";
    }
  }

  MapFaultGuard guard_;
  TempFolder dir_;
};

TEST_F(ScannerMapTest, HitsAtTheBlockBoundariesAndAtTheVeryEndAreThoseOfTheRead) {
  const std::string needle = "Quokka";
  const auto c = Exact(needle);
  const size_t n = needle.size();
  // A block of one page and one that ends inside a page; files ending on a page's end and not.
  for (size_t block : {size_t{4096}, size_t{5000}}) {
    for (size_t size : {4 * size_t{4096}, 3 * block + 1234}) {
      for (size_t at : {size_t{0}, block - n, block - n + 1, block - 1, block, 2 * block - 3,
                        size - n - 1, size - n}) {
        std::string data(size, 'x');
        data.replace(at, n, needle);
        const std::string path = dir_.File("big.txt", data);
        const ScanOutcome read = Scan(path, c, block, false);
        const ScanOutcome mapped = Scan(path, c, block, true);
        const std::string what = "block " + std::to_string(block) + " size " +
                                 std::to_string(size) + " at " + std::to_string(at);
        EXPECT_EQ(read.offset, std::optional<int64_t>(at)) << what;
        EXPECT_EQ(mapped.offset, read.offset) << what;
        EXPECT_EQ(read.length, n) << what;
        EXPECT_EQ(mapped.length, n) << what;
        EXPECT_TRUE(mapped.mapped) << what;
        EXPECT_FALSE(read.mapped) << what;
      }
    }
  }
  // No hit at all, and the needle cut off by the file's end.
  std::string data(3 * 4096, 'x');
  data.replace(data.size() - 3, 3, "Quo");
  const std::string path = dir_.File("none.txt", data);
  EXPECT_EQ(Scan(path, c, 4096, true).offset, std::nullopt);
  EXPECT_EQ(Scan(path, c, 4096, true).error, 0);
}

// A map is searched in steps shorter than the default block, but the kind of the file is still
// told by its first MiB: a NUL past the first step makes a match on a second byte count, as
// the read finds; one past the first MiB does not.
TEST_F(ScannerMapTest, TheKindOfAMappedFileIsToldByItsFirstMiB) {
  const auto c = Exact(testing_support::Hex("9F 88"));
  // 亜 (88 9F) twice from an odd offset: 9F 88 starts on a second byte at offset 2.
  const std::string start = "x" + testing_support::Hex("88 9F 88 9F");
  for (size_t nulAt : {Scanner::kMappedStepBytes + 100, Scanner::kBinaryProbeBytes + 100}) {
    std::string data = start + std::string(Scanner::kBinaryProbeBytes + 4096, 'x');
    data[nulAt] = '\0';
    data.replace(data.size() - 10, 2, testing_support::Hex("9F 88"));
    const std::string path = dir_.File("kind.bin", data);
    const ScanOutcome read = Scan(path, c, Scanner::kDefaultBlockSize, false);
    const ScanOutcome mapped = Scan(path, c, Scanner::kDefaultBlockSize, true);
    const int64_t expected =
        nulAt < Scanner::kBinaryProbeBytes ? 2 : static_cast<int64_t>(data.size() - 10);
    EXPECT_EQ(read.offset, expected) << "NUL at " << nulAt;
    EXPECT_EQ(mapped.offset, expected) << "NUL at " << nulAt;
    EXPECT_TRUE(mapped.mapped);
  }
}

// A file cut short while it is scanned, from another thread, at the point the scanner reaches:
// the map gives what the read gives (the hits before the cut), and the program goes on.
TEST_F(ScannerMapTest, AFileCutShortWhileMappedGivesWhatTheReadGives) {
  constexpr size_t kBlock = 16384;
  constexpr size_t kSize = 64 * 4096;
  constexpr size_t kHit = 100000;  // in the block at 98304
  const auto c = Exact("Quokka");
  struct Case {
    uint64_t atBlock;  // the cut comes before the block at this offset is searched
    off_t cutTo;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {4 * kBlock, 120000, kHit},          // cut behind the hit
      {4 * kBlock, 90000, std::nullopt},   // the hit cut away
      {4 * kBlock, 98304, std::nullopt},   // on a page's end, before the hit
      {4 * kBlock, 100003, std::nullopt},  // inside the hit
      {6 * kBlock, 100010, kHit},          // in the hit's own block, just behind it
      {6 * kBlock, 99000, std::nullopt},   // in the hit's block, before it
      {2 * kBlock, 0, std::nullopt},       // to nothing
      {0, 200000, kHit},                   // before the first block
  };
  for (const Case& k : cases) {
    const std::string what =
        "cut to " + std::to_string(k.cutTo) + " before block " + std::to_string(k.atBlock);
    for (bool map : {false, true}) {
      std::string data(kSize, 'x');
      data.replace(kHit, 6, "Quokka");
      const std::string path = dir_.File("shrinking.txt", data);

      std::mutex mu;
      std::condition_variable changed;
      bool reached = false;
      bool cut = false;
      std::thread cutter([&] {
        std::unique_lock lock(mu);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return reached; })) return;
        cut = ::truncate(path.c_str(), k.cutTo) == 0;
        changed.notify_all();
      });
      bool waited = false;
      const ScanOutcome o = Scan(path, c, kBlock, map, [&](uint64_t offset) {
        if (offset != k.atBlock || waited) return;
        waited = true;
        std::unique_lock lock(mu);
        reached = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return cut; });
      });
      {
        std::lock_guard lock(mu);
        reached = true;  // a scan that never reached the block lets the cutter go
      }
      changed.notify_all();
      cutter.join();
      ASSERT_TRUE(waited) << what;
      ASSERT_TRUE(cut) << what;
      EXPECT_EQ(o.offset, k.expected) << what << (map ? " mapped" : " read");
      EXPECT_EQ(o.error, 0) << what << (map ? " mapped" : " read");
      EXPECT_EQ(o.mapped, map) << what;
    }
  }
}

TEST_F(ScannerMapTest, NeitherAFifoNorADeviceIsEverMapped) {
  OptionBoxes boxes;
  auto zeros = testing_support::CompileAsRun(",0x00", boxes);
  ASSERT_TRUE(zeros.has_value());
  const Searcher searcher = Searcher::ForFile(zeros->pattern, zeros->options, "");
  Scanner scanner(4096);
  Scanner::MapPolicy always;
  always.minBytes = 1;
  scanner.SetMapPolicy(always);

  const int device = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  const ScanOutcome fromDevice =
      scanner.ScanDescriptor(device, 0, 1 << 20, searcher, false, nullptr);
  EXPECT_EQ(fromDevice.offset, 0);
  EXPECT_FALSE(fromDevice.mapped);
  ::close(device);

  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int pipe = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // no writer: at end
  ASSERT_GE(pipe, 0);
  const ScanOutcome fromPipe = scanner.ScanDescriptor(pipe, 0, 1 << 20, searcher, false, nullptr);
  EXPECT_EQ(fromPipe.offset, std::nullopt);
  EXPECT_FALSE(fromPipe.mapped);
  ::close(pipe);

  // A regular file is, and the same bytes give the same hit.
  const std::string file = dir_.File("zeros.bin", std::string(8192, '\0'));
  const int regular = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(regular, 0);
  const ScanOutcome fromFile = scanner.ScanDescriptor(regular, 0, 8192, searcher, false, nullptr);
  EXPECT_EQ(fromFile.offset, 0);
  EXPECT_TRUE(fromFile.mapped);
  ::close(regular);
}

TEST_F(ScannerMapTest, SmallFilesRtfAndFilesWithoutAGuardAreRead) {
  const auto c = Exact("Quokka");
  const std::string text = std::string(5000, 'x') + "Quokka";
  const std::string path = dir_.File("small.txt", text);
  Scanner scanner(4096);
  // The default line: a file this small is read.
  const ScanOutcome small = scanner.ScanCandidate(path, c.pattern, c.options);
  EXPECT_EQ(small.offset, 5000);
  EXPECT_FALSE(small.mapped);

  Scanner::MapPolicy always;
  always.minBytes = 1;
  scanner.SetMapPolicy(always);
  const std::string rtf = dir_.File("small.rtf", "{\\rtf1 " + text + "}");
  const ScanOutcome fromRtf = scanner.ScanCandidate(rtf, c.pattern, c.options);
  EXPECT_EQ(fromRtf.offset, 5001);
  EXPECT_FALSE(fromRtf.mapped);
  const ScanOutcome mapped = scanner.ScanCandidate(path, c.pattern, c.options);
  EXPECT_EQ(mapped.offset, 5000);
  EXPECT_TRUE(mapped.mapped);
}

TEST(MapFaultGuardTest, MapsOnlyWhileAGuardIsInstalledAndASecondOneChangesNothing) {
  ASSERT_FALSE(MapFaultGuard::Installed());
  TempFolder dir;
  const std::string path = dir.File("a.txt", std::string(9000, 'x') + "Quokka");
  const auto c = Exact("Quokka");
  EXPECT_FALSE(Scan(path, c, 4096, true).mapped);
  {
    MapFaultGuard guard;
    EXPECT_TRUE(MapFaultGuard::Installed());
    {
      MapFaultGuard second;
      EXPECT_TRUE(MapFaultGuard::Installed());
    }
    EXPECT_TRUE(MapFaultGuard::Installed());
  }
  EXPECT_FALSE(MapFaultGuard::Installed());
  EXPECT_EQ(Scan(path, c, 4096, true).offset, 9000);
}

// A bus error that is no scan's (a map of the program's own, a signal sent) ends the program as
// it would without the guard. Any message will do: a matcher, not a pattern, since libonig's
// POSIX regcomp takes the place of glibc's in programs linked with the core.
TEST(MapFaultGuardDeathTest, AFaultOutsideAScannedMapKeepsItsDefaultAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child dies by the signal, so its file is unlinked at once: a named one would be left
  // behind in the temporary folder by every run.
  EXPECT_EXIT(
      {
        MapFaultGuard guard;
        char name[] = "/tmp/corvela-fault-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0 || ::unlink(name) != 0 || ::ftruncate(fd, 8192) != 0) std::_Exit(5);
        void* map = ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::_Exit(5);
        auto* p = static_cast<volatile unsigned char*>(map);
        std::_Exit(p[4096] == 0 ? 3 : 4);
      },
      ::testing::KilledBySignal(SIGBUS), ::testing::_);
  EXPECT_EXIT(
      {
        MapFaultGuard guard;
        std::raise(SIGBUS);
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGBUS), ::testing::_);
}

TEST(MappableFileSystemTest, LocalDisksAndMemoryAreMappedNetworkAndFuseAreRead) {
  EXPECT_TRUE(IsMappableFileSystemMagic(0xef53));       // ext4
  EXPECT_TRUE(IsMappableFileSystemMagic(0x58465342));   // xfs
  EXPECT_TRUE(IsMappableFileSystemMagic(0x01021994));   // tmpfs
  EXPECT_FALSE(IsMappableFileSystemMagic(0x65735546));  // fuse
  EXPECT_FALSE(IsMappableFileSystemMagic(0x6969));      // nfs
  EXPECT_FALSE(IsMappableFileSystemMagic(0xfe534d42));  // smb2
  EXPECT_FALSE(IsMappableFileSystemMagic(0xff534d42));  // cifs
  EXPECT_FALSE(IsMappableFileSystemMagic(0x01021997));  // 9p
  EXPECT_FALSE(IsMappableFileSystemMagic(0x9fa0));      // proc
}

}  // namespace
}  // namespace corvela
