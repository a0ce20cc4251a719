#include "engine/Scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Cp932.h"
#include "engine/FileMap.h"
#include "engine/Pattern.h"
#include "engine/ReferenceScanner.h"
#include "engine/ScannerTestSupport.h"
#include "engine/TextHelpers.h"

namespace corvela {
namespace {

using testing_support::Cat;
using testing_support::Hex;
using testing_support::TempFolder;

std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

using Compiled = testing_support::CompiledSearch;

// Compiles a CP932 content as the Start button would, with these boxes.
Compiled Compile(const std::string& content, const OptionBoxes& boxes,
                 const std::string& nameBox = "") {
  auto c = testing_support::CompileAsRun(content, boxes, nameBox);
  // A content that does not compile marks the test as failed but does not end it: the caller goes
  // on with a default Compiled. A fatal assertion is not possible here, since those need a
  // function that returns void.
  EXPECT_TRUE(c.has_value()) << content;
  return c.value_or(Compiled{});
}

OptionBoxes Boxes(bool options, bool caseBox, bool widthsApart, bool skipBreaks) {
  OptionBoxes b;
  b.optionsOn = options;
  b.caseSensitive = caseBox;
  b.distinguishWidthKana = widthsApart;
  b.skipLineBreaks = skipBreaks;
  return b;
}

std::optional<int64_t> Scan(const std::string& path, const Compiled& c, size_t block = 1 << 20) {
  Scanner scanner(block);
  return scanner.ScanCandidate(path, c.pattern, c.options).offset;
}

std::vector<reference::RefHit> AllHits(const std::string& path, const Compiled& c,
                                       size_t block = 1 << 20) {
  Scanner scanner(block);
  std::vector<reference::RefHit> hits;
  const ScanOutcome outcome =
      scanner.ScanAllHits(path, c.pattern, c.options, [&hits](const FileHit& hit) {
        hits.push_back({hit.offset, hit.length, hit.form});
      });
  // The outcome names the first of them, as the first-hit scan would.
  EXPECT_EQ(outcome.offset, hits.empty() ? std::nullopt : std::optional(hits[0].offset));
  return hits;
}

// The lines of every hit, as the reference writes them.
std::vector<reference::RefLine> AllLines(const std::string& path, const Compiled& c,
                                         size_t block = 1 << 20) {
  Scanner scanner(block);
  std::vector<reference::RefLine> lines;
  scanner.ScanAllHits(path, c.pattern, c.options, [&lines](const FileHit& hit) {
    const HitLine& l = hit.line;
    lines.push_back({l.number, l.start, l.end, l.cutBefore, l.cutAfter, l.form});
  });
  return lines;
}

// ---- behaviour on files ---------------------------------------------------------------------

TEST(ScannerFileTest, EmptyFilesNeverHitAndAnEmptyPatternHitsAtZero) {
  TempFolder dir;
  const Compiled empty = Compile("", Boxes(false, false, true, false), "txt");
  ASSERT_TRUE(empty.pattern.PrimaryPattern.empty());
  EXPECT_EQ(Scan(dir.File("zero.txt", ""), empty), std::nullopt);
  EXPECT_EQ(Scan(dir.File("one.txt", "x"), empty), 0);
  EXPECT_EQ(Scan(dir.File("zero.rtf", ""), empty), std::nullopt);
}

TEST(ScannerFileTest, ReportsTheFirstOfSeveralHits) {
  TempFolder dir;
  std::string content(1000, '.');
  content.replace(500, 3, "abc");
  content.replace(10, 3, "abc");
  const Compiled abc = Compile("abc", Boxes(false, false, true, false));
  // Both hits lie in one block for 512 and for 1 MiB, while a block of 7 bytes has the hit at 10
  // in its second block and the one at 500 in its 72nd. Offset 10 must win in either layout.
  for (size_t block : {size_t{1}, size_t{7}, size_t{512}, size_t{1} << 20}) {
    EXPECT_EQ(Scan(dir.File("two.txt", content), abc, block), 10) << block;
  }
}

TEST(ScannerFileTest, ReportsEveryHitInFileOrderEachSearchGoingOnAfterTheLast) {
  using reference::RefHit;
  constexpr TextForm kCp932 = TextForm::Cp932;
  struct Case {
    const char* what;
    std::string content;
    OptionBoxes boxes;
    std::string data;
    std::vector<RefHit> hits;
  };
  const Case cases[] = {
      // The next search starts after the end of a hit, so hits never overlap.
      {"overlapping",
       "aba",
       Boxes(false, false, true, false),
       "ababa.aba",
       {{0, 3, kCp932}, {6, 3, kCp932}}},
      {"byte list",
       ",0x0D,0x0A",
       Boxes(false, false, true, false),
       "a\r\nb\r\n\r\n",
       {{1, 2, kCp932}, {4, 2, kCp932}, {6, 2, kCp932}}},
      // A skipped line break belongs to the hit it lies in.
      {"skipped breaks",
       "ab",
       Boxes(true, false, true, true),
       "a\r\nbxAb",
       {{0, 4, kCp932}, {5, 2, kCp932}}},
      // Half-width katakana stand in for the full-width content: the hit is as long as they are.
      {"folded widths",
       Sjis("カナ"),
       Boxes(true, false, false, false),
       Cat({Sjis("ｶﾅ"), ".", Sjis("カナ")}),
       {{0, 2, kCp932}, {3, 4, kCp932}}},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    const Compiled compiled = Compile(c.content, c.boxes);
    const std::string path = dir.File("every.txt", c.data);
    for (size_t block : {size_t{1}, size_t{2}, size_t{5}, Scanner::kDefaultBlockSize}) {
      EXPECT_EQ(AllHits(path, compiled, block), c.hits) << c.what << " block " << block;
    }
  }

  // Hits on both sides of a read-block boundary and one across it, in a long file.
  std::string content(600000, 'x');
  for (size_t at : {size_t{10}, size_t{524286}, size_t{524289}, size_t{599997}}) {
    content.replace(at, 3, "abc");
  }
  const std::vector<RefHit> expected = {
      {10, 3, kCp932}, {524286, 3, kCp932}, {524289, 3, kCp932}, {599997, 3, kCp932}};
  const std::string path = dir.File("long.txt", content);
  const Compiled abc = Compile("abc", Boxes(false, false, true, false));
  EXPECT_EQ(AllHits(path, abc, 524288), expected);
  EXPECT_EQ(AllHits(path, abc), expected);
}

// A hit's line, counted as the blocks pass: its number, where it starts and ends, and a line
// longer than the read block cut to a window around the hit.
TEST(ScannerFileTest, EveryHitKnowsItsLineEvenAcrossBlocksAndInALongLine) {
  constexpr int64_t kW = HitLine::kLineWindow;
  struct Want {
    int64_t number, start, end;
    bool cutBefore, cutAfter;
  };
  struct Case {
    const char* what;
    std::string name;
    std::string data;
    std::vector<Want> want;
  };
  std::string longLine = "head\n" + std::string(3 << 20, 'x');  // longer than a read block
  longLine.replace(size_t{2} << 20, 3, "abc");
  longLine += "\r\ntail abc";
  const int64_t mid = int64_t{2} << 20;
  std::string manyLines;
  for (int i = 0; i < 200000; ++i) manyLines += i % 3 == 0 ? "line\r\n" : "line\n";
  // Hits on the lines around the 1 MiB boundary and on the last line, with no break after it.
  const size_t nearEdge = manyLines.rfind('\n', size_t{1} << 20) + 1;
  manyLines.replace(nearEdge, 3, "abc");
  manyLines += "abc";
  const auto lineNumberAt = [&](size_t at) {
    int64_t n = 1;
    for (size_t i = 0; i < at; ++i) n += manyLines[i] == '\n';
    return n;
  };
  const auto total = static_cast<int64_t>(manyLines.size());
  const Case cases[] = {
      {"one line", "a.txt", "abc", {{1, 0, 3, false, false}}},
      {"CR, LF, CR LF and a break at the end",
       "b.txt",
       "x\ry\nz\r\n abc\r\n",
       {{4, 7, 11, false, false}}},
      // The window is cut on both sides of the hit; the next line is whole again.
      {"a line longer than the read block",
       "c.txt",
       longLine,
       {{2, mid - kW, mid + 3 + kW, true, true},
        {3, static_cast<int64_t>(longLine.size()) - 8, static_cast<int64_t>(longLine.size()), false,
         false}}},
      {"lines across the read block's end",
       "d.txt",
       manyLines,
       {{lineNumberAt(nearEdge), static_cast<int64_t>(nearEdge), static_cast<int64_t>(nearEdge) + 4,
         false, false},
        {lineNumberAt(manyLines.size() - 3), total - 3, total, false, false}}},
      // RTF: offsets and lines in its plain text, where paragraphs are no breaks (the text
      // " one two abc three").
      {"RTF", "e.rtf", "{\\rtf1 one\\par two abc\\par three}", {{1, 0, 18, false, false}}},
  };
  TempFolder dir;
  const Compiled abc = Compile("abc", Boxes(false, false, true, false));
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name, c.data);
    for (size_t block : {size_t{4096}, Scanner::kDefaultBlockSize}) {
      Scanner scanner(block);
      std::vector<FileHit> hits;
      scanner.ScanAllHits(path, abc.pattern, abc.options,
                          [&hits](const FileHit& hit) { hits.push_back(hit); });
      ASSERT_EQ(hits.size(), c.want.size()) << c.what << " block " << block;
      for (size_t i = 0; i < hits.size(); ++i) {
        const HitLine& l = hits[i].line;
        const Want& w = c.want[i];
        EXPECT_EQ(l.number, w.number) << c.what << " hit " << i << " block " << block;
        EXPECT_EQ(l.start, w.start) << c.what << " hit " << i << " block " << block;
        EXPECT_EQ(l.end, w.end) << c.what << " hit " << i << " block " << block;
        EXPECT_EQ(l.cutBefore, w.cutBefore) << c.what << " hit " << i;
        EXPECT_EQ(l.cutAfter, w.cutAfter) << c.what << " hit " << i;
        EXPECT_EQ(hits[i].inText, c.name.ends_with(".rtf"));
      }
    }
  }
}

// A walked file gives the hits its path gives; a sink that has the hits it wants ends the scan,
// which then reads no further block and tells no hit, as a stopped scan.
TEST(ScannerFileTest, EveryHitScanOfAWalkedFileAndOneEndedByItsSink) {
  TempFolder dir;
  std::string data;
  for (int i = 0; i < 2000; ++i) data += "row abc\n";
  const std::string path = dir.File("rows.txt", data);
  const Compiled abc = Compile("abc", Boxes(false, false, true, false));
  const std::vector<reference::RefHit> all = AllHits(path, abc, 64);
  ASSERT_EQ(all.size(), 2000u);

  Scanner scanner(64);
  WalkedFile walked;
  walked.path = path;
  walked.nameAt = path.rfind('/') + 1;
  std::vector<reference::RefHit> got;
  const ScanOutcome outcome =
      scanner.ScanWalkedFileAllHits(walked, abc.pattern, abc.options, [&got](const FileHit& hit) {
        got.push_back({hit.offset, hit.length, hit.form});
      });
  EXPECT_EQ(got, all);
  EXPECT_EQ(outcome.offset, 4);

  std::vector<FileHit> first;
  std::vector<int64_t> blocks;
  Scanner::MapPolicy watch;
  watch.beforeBlock = [&blocks](uint64_t at) { blocks.push_back(static_cast<int64_t>(at)); };
  scanner.SetMapPolicy(watch);
  const ScanOutcome ended =
      scanner.ScanAllHits(path, abc.pattern, abc.options, [&](const FileHit& hit) {
        first.push_back(hit);
        scanner.StopHits();
      });
  EXPECT_EQ(ended.offset, std::nullopt);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].offset, 4);
  EXPECT_EQ(first[0].line.number, 1);
  EXPECT_EQ(first[0].line.end, 7);
  // The hit's line ends in the first block; the scan ends before its third.
  EXPECT_LE(blocks.size(), 2u);
  // The next scan wants every hit again.
  got.clear();
  scanner.ScanAllHits(path, abc.pattern, abc.options, [&got](const FileHit& hit) {
    got.push_back({hit.offset, hit.length, hit.form});
  });
  EXPECT_EQ(got, all);
}

// Hits go out as the scan passes them, each once its line's end (or the window after it) has been
// read: a line of two million hits holds no more of them back than a window's worth.
TEST(ScannerFileTest, HitsOfOneLongLineGoOutAsTheScanPassesThem) {
  TempFolder dir;
  constexpr size_t kBlock = 64 << 10;
  const std::string path = dir.File("one-line.txt", std::string(size_t{2} << 20, 'a'));
  const Compiled a = Compile("a", Boxes(false, false, true, false));
  Scanner scanner(kBlock);
  uint64_t readTo = 0;  // the end of the last block read
  Scanner::MapPolicy watch;
  watch.beforeBlock = [&readTo](uint64_t at) { readTo = at + kBlock; };
  scanner.SetMapPolicy(watch);
  int64_t count = 0;
  int64_t mostHeld = 0;  // bytes read past the hit when it arrived
  bool inOrder = true;
  scanner.ScanAllHits(path, a.pattern, a.options, [&](const FileHit& hit) {
    inOrder = inOrder && hit.offset == count;
    ++count;
    mostHeld = std::max(mostHeld, static_cast<int64_t>(readTo) - hit.offset);
  });
  EXPECT_EQ(count, int64_t{2} << 20);
  EXPECT_TRUE(inOrder);
  EXPECT_LE(mostHeld, HitLine::kLineWindow + 2 * static_cast<int64_t>(kBlock));
}

TEST(ScannerFileTest, FindsMatchesAcrossEveryBlockBoundary) {
  TempFolder dir;
  std::string content(600000, 'x');
  // The "a" is byte 524287, the last of a 524288-byte block, and "bc" opens the next block. The
  // scan with the default block has the whole file in one piece and must give the same offset.
  content.replace(524287, 3, "abc");
  const Compiled abc = Compile("abc", Boxes(false, false, true, false));
  const std::string path = dir.File("across.bin", content);
  EXPECT_EQ(Scan(path, abc, 524288), 524287);
  EXPECT_EQ(Scan(path, abc), 524287);

  // A pattern far longer than a block, its bytes parted by line breaks that are skipped.
  std::string longPattern;
  for (int i = 0; i < 700; ++i) longPattern += static_cast<char>('a' + i % 26);
  std::string spread;
  for (char ch : longPattern) spread += std::string(1, ch) + "\r\n";
  std::string big(20000, '-');
  // The 700 letters, each followed by CR LF, take 2100 bytes. From offset 4093, a 4096-byte block
  // ends just after the first letter and its line break, and with 64-byte blocks the match runs
  // over more than thirty of them.
  big.insert(4093, spread);
  const Compiled skipping = Compile(longPattern, Boxes(false, false, true, true));
  const std::string bigPath = dir.File("long.txt", big);
  for (size_t block : {size_t{64}, size_t{4096}, size_t{1} << 20}) {
    EXPECT_EQ(Scan(bigPath, skipping, block), 4093) << block;
  }
}

TEST(ScannerFileTest, FoldsCaseUnlessOptionsAndCaseBoxAreOn) {
  TempFolder dir;
  const std::string path = dir.File("case.txt", "...abc...");
  // The case box is ticked here but the options box is not, so the case box has no effect and
  // "ABC" still finds "abc".
  EXPECT_EQ(Scan(path, Compile("ABC", Boxes(false, true, true, false))), 3);
  EXPECT_EQ(Scan(path, Compile("ABC", Boxes(true, false, true, false))), 3);
  EXPECT_EQ(Scan(path, Compile("ABC", Boxes(true, true, true, false))), std::nullopt);
}

TEST(ScannerFileTest, SkipsOneLineBreakBetweenPatternBytes) {
  TempFolder dir;
  const Compiled abcdef = Compile("abcdef", Boxes(false, false, true, true));
  EXPECT_EQ(Scan(dir.File("one.txt", "--abc\r\ndef"), abcdef), 2);
  // Only one line break may stand between two pattern bytes; the second CR LF in a row ends the
  // match.
  EXPECT_EQ(Scan(dir.File("two.txt", "--abc\r\n\r\ndef"), abcdef), std::nullopt);
}

// A line break is CR LF, a lone LF or a lone CR; one is skipped before each content byte after
// the first, never two, never before the first, whichever read block holds each byte.
TEST(ScannerFileTest, SkipsOneLineBreakOfEveryKindAcrossBlockBoundaries) {
  struct Row {
    const char* data;  // UTF-8, written as CP932
    std::optional<int64_t> hit;
  };
  const Row rows[] = {
      {"--ついて\nこの", 2},
      {"--ついて\rこの", 2},
      {"--ついて\r\nこの", 2},
      {"--ついてこの", 2},
      {"--つい\nて\rこ\r\nの", 2},
      {"--ついて\n\nこの", std::nullopt},
      {"--ついて\r\rこの", std::nullopt},
      {"--ついて\n\rこの", std::nullopt},
      {"--ついて\r\n\r\nこの", std::nullopt},
      {"\nついてこの", 1},
      {"--ついてこ\r", std::nullopt},
      {"--ついてこ\n", std::nullopt},
      {"ついて\nこ\nついて\nこの", 10},
  };
  const Compiled skipping = Compile(Sjis("ついてこの"), Boxes(false, false, true, true));
  const Compiled plain = Compile(Sjis("ついてこの"), Boxes(false, false, true, false));
  TempFolder dir;
  for (const Row& r : rows) {
    const std::string path = dir.File("breaks.txt", Sjis(r.data));
    for (size_t block :
         {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(9), size_t(4096)}) {
      EXPECT_EQ(Scan(path, skipping, block), r.hit) << r.data << " block " << block;
    }
    // Without the box every break is compared: only the unbroken text is found.
    const size_t whole = Sjis(r.data).find(Sjis("ついてこの"));
    EXPECT_EQ(Scan(path, plain),
              whole == std::string::npos ? std::nullopt : std::optional<int64_t>(whole))
        << r.data;
  }
}

// RTF that writes its characters as \uN (LibreOffice, AbiWord, newer Word) is searched in its
// CP932 plain text, wherever the read blocks cut the words.
TEST(ScannerFileTest, RtfUnicodeEscapesAreSearchable) {
  struct Row {
    const char* name;
    std::string rtf;
    std::optional<int64_t> hit;
  };
  const Row rows[] = {
      {"LibreOffice", "{\\rtf1{\\uc2 \\u26085\\'93\\'fa\\u26412\\'96\\'7b\\u35486\\'8c\\'ea}}", 1},
      {"AbiWord", "{\\rtf1\\uc1 \\u26085?\\u26412?\\par}", 1},
      {"Word", "{\\rtf1\\uc0\\u26085\\u26412 }", 0},
      {"escapes and Unicode mixed", "{\\rtf1 x\\'93\\'fa\\u26412?.}", 2},
      {"no character of its own", "{\\rtf1 \\u8364?\\u26412?.}", std::nullopt},
  };
  const Compiled nihon = Compile(Sjis("日本"), Boxes(false, false, true, false));
  TempFolder dir;
  for (const Row& r : rows) {
    const std::string path = dir.File("u.rtf", r.rtf);
    for (size_t block : {size_t(1), size_t(3), size_t(7), size_t(4096)}) {
      EXPECT_EQ(Scan(path, nihon, block), r.hit) << r.name << " block " << block;
    }
  }
}

TEST(ScannerFileTest, DocFilesCompareUtf16UnlessTheContentIsAllLettersAndDigits) {
  TempFolder dir;
  const Compiled nihon = Compile(Sjis("日本"), Boxes(false, false, true, false));
  // UTF-16 little-endian: "A", then the two characters of the pattern. The hit is reported at 2
  // because offsets count bytes, not characters.
  const std::string wide = Hex("41 00 E5 65 2C 67");
  EXPECT_EQ(Scan(dir.File("a.doc", wide), nihon), 2);
  EXPECT_EQ(Scan(dir.File("b.DOC", wide), nihon), 2);
  EXPECT_EQ(Scan(dir.File("a.txt", wide), nihon), std::nullopt);
  EXPECT_EQ(Scan(dir.File("c.doc", Cat({"x", Sjis("日本")})), nihon), std::nullopt);
  EXPECT_EQ(Scan(dir.File("d.txt", Cat({"x", Sjis("日本")})), nihon), 1);

  // All letters and digits, so this pattern is compared byte by byte even in a .doc file: plain
  // "abc" is found, and the same letters in UTF-16, with a zero byte after each, are not.
  const Compiled abc = Compile("abc", Boxes(false, false, true, false));
  EXPECT_EQ(Scan(dir.File("e.doc", "--abc"), abc), 2);
  EXPECT_EQ(Scan(dir.File("f.doc", Hex("61 00 62 00 63 00")), abc), std::nullopt);

  // The extension is the file name's, never a folder's.
  std::filesystem::create_directory(dir.path() + "/folder.doc");
  // Were the extension taken from the folder, these CP932 bytes would be compared as UTF-16 and
  // missed, as in c.doc above.
  EXPECT_EQ(Scan(dir.File("folder.doc/plain", Cat({"x", Sjis("日本")})), nihon), 1);

  // A byte list is compared as it stands in a .doc file too.
  const Compiled bytes = Compile(",0x93,0xFA", Boxes(false, false, true, false));
  // 93 FA is the CP932 code of the first character, so the hit is at 1, just after the "x". The
  // same file content gives no hit for the text pattern.
  EXPECT_EQ(Scan(dir.File("g.doc", Cat({"x", Sjis("日本")})), bytes), 1);
}

TEST(ScannerFileTest, RtfFilesAreSearchedOverTheirWholePlainText) {
  TempFolder dir;
  const Compiled nihon = Compile(Sjis("日本"), Boxes(false, false, true, false));
  // The first escape stands at byte 7 of the file, but the hit is reported at 1, its place in the
  // plain text. With the .txt extension the escapes are ordinary characters and nothing matches.
  EXPECT_EQ(Scan(dir.File("a.rtf", "{\\rtf1 \\'93\\'fa\\'96\\'7b}"), nihon), 1);
  EXPECT_EQ(Scan(dir.File("b.RTF", "{\\rtf1 \\'93\\'fa\\'96\\'7b}"), nihon), 1);
  EXPECT_EQ(Scan(dir.File("a.txt", "{\\rtf1 \\'93\\'fa\\'96\\'7b}"), nihon), std::nullopt);

  // Far beyond the first block: the offset counts in the plain text.
  std::string rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < 3000; ++i) rtf += "\\par word ";
  rtf += "\\'93\\'fa\\'96\\'7b}";
  const std::string text = RtfToText(rtf);
  // The offset is looked up in the converted text instead of being written out by hand. The
  // assertion after it matters: npos cast to int64_t would become -1 and be compared as if it were
  // an offset.
  const size_t expected = text.find(Sjis("日本"));
  ASSERT_NE(expected, std::string::npos);
  const std::string path = dir.File("long.rtf", rtf);
  for (size_t block : {size_t{5}, size_t{4096}, size_t{1} << 20}) {
    EXPECT_EQ(Scan(path, nihon, block), static_cast<int64_t>(expected)) << block;
  }
}

// Whether a byte is a character's second byte depends on the whole run of lead-range bytes
// before it, however many read blocks that run crosses.
TEST(ScannerFileTest, SecondBytesAreToldAcrossBlocks) {
  TempFolder dir;
  const Compiled grave = Compile("`", Boxes(false, false, true, false));
  // 2000 lead bytes pair up into 1000 characters, so the grave accent (0x60) starts a character of
  // its own and is found at 2000. With 2001, the last 0x82 takes 0x60 as its second byte, 82 60
  // being the full-width A, and there is no hit. With blocks of 3 that last 0x82 ends one block
  // and 0x60 begins the next.
  const std::string even = dir.File("even.txt", Cat({std::string(2000, '\x82'), "`"}));
  const std::string odd = dir.File("odd.txt", Cat({std::string(2001, '\x82'), "`"}));
  const std::string rtf = dir.File("odd.rtf", Cat({"{\\rtf1 ", std::string(2001, '\x82'), "`}"}));
  for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
    EXPECT_EQ(Scan(even, grave, block), 2000) << block;
    EXPECT_EQ(Scan(odd, grave, block), std::nullopt) << block;
    EXPECT_EQ(Scan(rtf, grave, block), std::nullopt) << block;
  }
  // A byte list finds the byte wherever it lies.
  const Compiled bytes = Compile(",0x60", Boxes(false, false, true, false));
  EXPECT_EQ(Scan(odd, bytes, 3), 2001);
}

// A file with a NUL byte among its first MiB is binary: it has no characters, so a text hit
// may start on any byte, whatever run of lead-range bytes comes before it. Elsewhere the
// character-start rule holds. The UTF-16 comparison of .doc files has no such rule either way.
TEST(ScannerFileTest, BinaryFilesAreSearchedByteForByte) {
  TempFolder dir;
  const Compiled quokka = Compile("XyzzyQuokka42", Boxes(true, true, true, false));
  const Compiled nihon = Compile(Sjis("日本"), Boxes(true, true, true, false));
  const std::string q = "XyzzyQuokka42";
  const std::string wide = ToWide(Sjis("日本")).value();
  const std::string nul(1, '\0');
  const size_t mib = size_t{1} << 20;
  auto pad = [](size_t n) { return std::string(n, 'x'); };
  struct Case {
    const char* name;
    const Compiled* content;
    std::string bytes;
    std::optional<int64_t> hit;
  };
  const Case cases[] = {
      {"odd.txt", &quokka, Cat({"ab\x82", q, " ", q}), 17},  // text: the later hit
      {"even.txt", &quokka, Cat({"\x82\x82", q}), 2},
      {"nul-first.dat", &quokka, Cat({nul, "\x82", q}), 2},
      {"nul-after-hit.exe", &quokka, Cat({"\x82", q, pad(500000), nul}), 1},
      {"nul-past-first-mib.txt", &quokka, Cat({"\x82", q, pad(mib), nul}), std::nullopt},
      // An odd run of three lead bytes, then a hit across the end of a 4 KiB and a 1 MiB block.
      {"across-4k.zip", &quokka, Cat({nul, pad(4096 - 8 - 4), "\x81\x82\x83", q}), 4088},
      {"across-1m.img", &quokka, Cat({nul, pad(mib - 8 - 4), "\x81\x82\x83", q}), mib - 8},
      {"letters.doc", &quokka, Cat({nul, "\x82", q}), 2},  // all letters: compared as 8-bit
      {"text.doc", &nihon, Cat({"\x82", wide}), 1},        // UTF-16: as before
      {"nul.doc", &nihon, Cat({nul, "\x82", wide}), 2},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name, c.bytes);
    for (size_t block : {Scanner::kDefaultBlockSize, size_t{4096}, size_t{61}}) {
      EXPECT_EQ(Scan(path, *c.content, block), c.hit) << c.name << " block " << block;
    }
  }
}

TEST(ScannerFileTest, OffsetsBeyondTwoGibibytesAreKept) {
  TempFolder dir;
  const std::string path = dir.path() + "/sparse.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const off_t at = (off_t{1} << 31) + 10;
  ASSERT_EQ(::pwrite(fd, "needle", 6, at), 6);
  ::close(fd);
  // Read from just before the 2 GiB mark, so that the test does not read 2 GiB of zeros.
  const int in = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  ASSERT_EQ(::lseek(in, at - 100, SEEK_SET), at - 100);
  const Compiled needle = Compile("needle", Boxes(false, false, true, false));
  Scanner scanner(64);
  const Searcher searcher = Searcher::ForFile(needle.pattern, needle.options, "bin");
  EXPECT_EQ(scanner.ScanDescriptor(in, at - 100, 1000, searcher, false, nullptr).offset,
            static_cast<int64_t>(at));
  ::close(in);
}

TEST(ScannerFileTest, NonRegularFilesAreNeverOpened) {
  TempFolder dir;
  // An empty pattern hits at 0 in a file that has any bytes, so a missing hit below cannot be put
  // down to the content.
  const Compiled any = Compile("", Boxes(false, false, true, false), "x");
  EXPECT_EQ(Scan(dir.path(), any), std::nullopt);
  EXPECT_EQ(Scan(dir.path() + "/missing", any), std::nullopt);

  // A writer opening a FIFO blocks until a reader opens it: it must stay blocked.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    writerOpened = true;
    if (fd >= 0) ::close(fd);
  });
  EXPECT_EQ(Scan(fifo, any), std::nullopt);
  // Gives the writer time to get through its open and set the flag, had the scan opened the other
  // end.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(writerOpened.load());
  // O_NONBLOCK lets this open return at once whether or not a writer is there. Without a reader
  // the writer would stay blocked and the join below would never return.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // release the writer
  writer.join();
  // The reading end stays open until the writer has ended, so that a writer thread reaching its
  // open late still finds a reader.
  if (reader >= 0) ::close(reader);
}

TEST(ScannerFileTest, AStopRequestEndsTheScanWithoutAHit) {
  TempFolder dir;
  const std::string path = dir.File("a.txt", std::string(10000, 'x') + "abc");
  const Compiled abc = Compile("abc", Boxes(false, false, true, false));
  Scanner scanner(1024);
  std::atomic<bool> stop{true};
  EXPECT_EQ(scanner.ScanCandidate(path, abc.pattern, abc.options, &stop).offset, std::nullopt);
  stop = false;
  EXPECT_EQ(scanner.ScanCandidate(path, abc.pattern, abc.options, &stop).offset, 10000);
}

TEST(ScannerFileTest, OneScannerPerThreadGivesTheSameResults) {
  TempFolder dir;
  std::vector<std::string> paths;
  std::vector<std::optional<int64_t>> expected;
  for (int i = 0; i < 40; ++i) {
    std::string content(3000 + i * 97, 'y');
    if (i % 3 != 0) content.replace(static_cast<size_t>(i) * 61, 5, "KANJI");
    paths.push_back(dir.File(Cat({"f", std::to_string(i), ".txt"}), content));
    expected.push_back(i % 3 != 0 ? std::optional<int64_t>(i * 61) : std::nullopt);
  }
  const Compiled c = Compile("kanji", Boxes(false, false, true, false));
  std::vector<std::vector<std::optional<int64_t>>> got(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      Scanner scanner(256);
      for (const std::string& p : paths) {
        got[t].push_back(scanner.ScanCandidate(p, c.pattern, c.options).offset);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(got[1], expected);
}

TEST(LowerExtensionTest, TakesThePartAfterTheLastDotOfTheName) {
  EXPECT_EQ(LowerExtension("/a/b/Report.DOC"), "doc");
  EXPECT_EQ(LowerExtension("/a/b.rtf/plain"), "");
  EXPECT_EQ(LowerExtension("x.tar.Gz"), "gz");
  // A leading dot counts like any other dot, so the whole rest of a hidden file's name is its
  // extension. A name that ends in a dot has an empty one.
  EXPECT_EQ(LowerExtension("/a/.bashrc"), "bashrc");
  EXPECT_EQ(LowerExtension("/a/name."), "");
}

// ---- agreement with the reference on generated data ------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest size_t; callers
  // check for emptiness first where it can occur.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }

  // A CP932 text made of pieces that fold into one another in many ways.
  std::string Text(size_t pieces) {
    static const char* const kPieces[] = {
        "a",  "b",  "c",  "A",  "B",    "Z",    "9",  "1",  " ",  "!",  "カ", "ナ", "か",
        "な", "ｶ",  "ﾅ",  "ａ", "ｂ",   "Ａ",   "Ｂ", "１", "　", "！", "ー", "ｰ",  "日",
        "本", "表", "ア", "ヂ", "\r\n", "\r\n", "\r", "\n", "ﾞ",  "ガ", "が", "xyz"};
    // Bytes that fold in other ways: the two codes of one character (ⅰ, Ⅰ, ＇, ＂, 髙, ≒),
    // Greek and Cyrillic capitals and small letters, a half-width kana with its voiced mark,
    // and characters whose second byte is a letter or a lead byte (形, ｂ).
    static const char* const kBytes[] = {"FA 40", "EE EF", "87 54", "FA 4A", "FA 56", "EE FB",
                                         "FA 57", "EE FC", "FB FC", "EE E0", "81 E0", "87 90",
                                         "83 B6", "83 D6", "84 60", "84 91", "C4 DE", "CA DF",
                                         "8C 60", "82 82", "27",    "22",    "DE"};
    std::string out;
    for (size_t i = 0; i < pieces; ++i) {
      // The second list holds raw codes because a conversion from Unicode gives one code per
      // character and could not supply both codes of the same one.
      out += Chance(75) ? Sjis(kPieces[Below(std::size(kPieces))])
                        : Hex(kBytes[Below(std::size(kBytes))]);
    }
    return out;
  }

  // The bytes with some letters' case changed, some double-byte characters written in their
  // other code or as capitals, and line breaks put between some of them.
  std::string Disguise(const std::string& form, bool wide) {
    // Pairs of codes that fold together: one character's two codes, small and capital letters.
    static const std::pair<const char*, const char*> kOther[] = {
        {"FA 40", "EE EF"}, {"87 54", "FA 4A"}, {"FA 56", "EE FB"}, {"FA 57", "EE FC"},
        {"FB FC", "EE E0"}, {"81 E0", "87 90"}, {"83 D6", "83 B6"}, {"84 91", "84 60"},
        {"FA 40", "87 54"}, {"83 BF", "83 9F"}};
    std::string out;
    for (size_t i = 0; i < form.size();) {
      const size_t len = wide ? 1 : CharLengthAt(form, i);
      std::string ch = form.substr(i, len);
      if (len == 2 && Chance(40)) {
        for (const auto& [a, b] : kOther) {
          if (ch == Hex(a))
            ch = Hex(b);
          else if (ch == Hex(b))
            ch = Hex(a);
        }
      }
      for (char& c : ch) {
        if (len == 1 && c >= 'a' && c <= 'z' && Chance(30))
          c = static_cast<char>(c - 0x20);
        else if (len == 1 && c >= 'A' && c <= 'Z' && Chance(30))
          c = static_cast<char>(c + 0x20);
      }
      if (i > 0 && Chance(15)) {
        static const char* const kBreaks[] = {"\r\n", "\n", "\r"};
        out += wide ? Hex("0D 00") : kBreaks[Below(std::size(kBreaks))];
      }
      out += ch;
      i += len;
    }
    return out;
  }

  // A full-width variant with some letters, digits and symbols in their half-width forms, and
  // some small letters as capitals.
  std::string Narrow(const std::string& variant) {
    std::string out;
    for (size_t i = 0; i < variant.size();) {
      const size_t len = CharLengthAt(variant, i);
      const std::string ch = variant.substr(i, len);
      const unsigned char c = static_cast<unsigned char>(ch[0]);
      const unsigned char c2 = len == 2 ? static_cast<unsigned char>(ch[1]) : 0;
      // 82 81 to 82 9A are the full-width small letters. Subtracting 0x20 gives the half-width
      // small letter and 0x40 the capital: 82 81 becomes 0x61 "a" or 0x41 "A". About half the
      // letters go this way; the next branch turns 15 in 100 into full-width capitals (82 81 to 82
      // 60), and the rest stay.
      if (c == 0x82 && c2 >= 0x81 && c2 <= 0x9A && Chance(50)) {
        out.push_back(static_cast<char>(Chance(50) ? c2 - 0x20 : c2 - 0x40));
      } else if (c == 0x82 && c2 >= 0x81 && c2 <= 0x9A && Chance(30)) {
        out += std::string{static_cast<char>(0x82), static_cast<char>(c2 - 0x21)};
      } else if (c == 0x82 && c2 >= 0x4F && c2 <= 0x58 && Chance(50)) {
        // Full-width digits: 82 4F less 0x1F is 0x30, "0", and 82 58 becomes 0x39, "9".
        out.push_back(static_cast<char>(c2 - 0x1F));
      } else if (c == 0x81 && c2 >= 0x40 && c2 <= 0x97 && Chance(50)) {
        const int e = SymbolHalfWidthByte(c2);
        // A negative value means that the symbol has no half-width form; it is then kept as it is.
        out += e >= 0 ? std::string(1, static_cast<char>(e)) : ch;
      } else if (c == 0xFA && (c2 == 0x56 || c2 == 0x57) && Chance(50)) {
        out += c2 == 0x56 ? "'" : "\"";  // ＇ ＂
      } else {
        out += ch;
      }
      i += len;
    }
    return out;
  }

  // Data holding near and true matches of the pattern's forms among random text.
  std::string Data(const CompiledPattern& p, bool wide, size_t approxSize) {
    std::vector<std::string> forms = {p.PrimaryPattern,          p.HiraganaVariant,
                                      p.KatakanaVariant,         Narrow(p.HiraganaVariant),
                                      Narrow(p.KatakanaVariant), p.ExactPattern};
    if (wide) {
      forms = {p.WidePrimary, p.WideHiraganaVariant, p.WideKatakanaVariant, p.WideExactPattern};
    }
    std::string out;
    // The result has at least approxSize bytes and may run over by part of a piece. A form can be
    // empty and add nothing, so it is the random text that brings the loop to its end.
    while (out.size() < approxSize) {
      std::string piece;
      if (Chance(25)) {
        std::string form = forms[Below(forms.size())];
        form = Disguise(form, wide);
        // The cut form is always shorter than the whole and may be empty. The check for an empty
        // form keeps Below from being called with 0.
        if (Chance(30) && !form.empty()) form.resize(Below(form.size()));     // a near miss
        if (!wide && Chance(20)) form += Chance(50) ? Hex("DE") : Hex("DF");  // a voiced mark
        piece = form;
      } else {
        piece = Text(1 + Below(6));
        if (wide) piece = ToWide(piece).value_or(std::string());
        // In wide data a single zero byte moves all that follows by one, so later UTF-16 units
        // start at odd offsets.
        if (Chance(3)) piece.push_back('\0');
      }
      out += piece;
    }
    return out;
  }

  // RTF whose plain text is `text`: bytes escaped, control words and groups put between them,
  // and some double-byte characters written as \uN with a fallback byte.
  std::string Rtf(const std::string& text) {
    static const char* const kWords[] = {"\\par ", "{\\b ", "}", "\\rtf1 ", "{", "\\'"};
    std::string out = "{\\rtf1 ";
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (CharLengthAt(text, i) == 2 && Chance(30)) {
        const auto unit = Cp932ToUtf16(text.substr(i, 2));
        // Only where the code is the one the codec writes: the plain text holds that one.
        if (unit && unit->size() == 1 && Utf16ToCp932(*unit) == text.substr(i, 2)) {
          const int n = (*unit)[0];
          out += Cat({"\\u", std::to_string(n >= 0x8000 ? n - 0x10000 : n), "?"});
          ++i;
          continue;
        }
      }
      if (Chance(5)) out += kWords[Below(std::size(kWords) - (Chance(90) ? 1 : 0))];
      if (c >= 0x80 || c == '\\' || c == '{' || c == '}' || c == 0 || Chance(10)) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\'";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
    return out + "}";
  }

  OptionBoxes RandomBoxes() {
    OptionBoxes b;
    b.optionsOn = Chance(70);
    b.caseSensitive = Chance(40);
    b.distinguishWidthKana = Chance(35);
    b.skipLineBreaks = Chance(50);
    b.commaIsText = Chance(50);
    b.searchUtf16 = Chance(5);
    return b;
  }

  std::string Content() {
    if (Chance(10)) {
      static const char* const kLists[] = {",0x0D,0x0A", ",0x82,0x60", ",97,98",
                                           ",0x00",      ",0x5C,0x82", ","};
      return kLists[Below(std::size(kLists))];
    }
    std::string text = Text(1 + Below(4));
    // Stops at one byte, so the content never becomes empty: a lone CR LF is cut to LF.
    while (text.size() > 1 && (text[0] == '\r' || text[0] == '\n' || text[0] == ' ')) {
      text.erase(0, 1);
    }
    return text;
  }

 private:
  std::mt19937 rng_;
};

// The scanners a test compares with the reference: several small blocks, each read, searched
// through a map (files of any size mapped) and cut into pieces that other threads scan too, kept
// from case to case as a run keeps them.
class AgreementScanners {
 public:
  static constexpr size_t kBlocks[] = {1, 2, 3, 8, 61, 4096, Scanner::kDefaultBlockSize};
  // Pieces of one byte, of a few and of many blocks (the look back is at most a block).
  static constexpr uint64_t kPieces[] = {1, 7, 97};

  AgreementScanners() : helpers_(3) {
    Scanner::MapPolicy always;
    always.minBytes = 1;
    for (size_t block : kBlocks) {
      read_.push_back(std::make_unique<Scanner>(block));
      mapped_.push_back(std::make_unique<Scanner>(block));
      mapped_.back()->SetMapPolicy(always);
      split_.push_back(testing_support::SplittingScanner(
          block, kPieces[split_.size() % std::size(kPieces)], helpers_));
    }
  }
  Scanner& Read(size_t i) { return *read_[i]; }
  Scanner& Mapped(size_t i) { return *mapped_[i]; }
  Scanner& Split(size_t i) { return *split_[i]; }

 private:
  const MapFaultGuard guard_;
  testing_support::PieceHelpers helpers_;
  std::vector<std::unique_ptr<Scanner>> read_;
  std::vector<std::unique_ptr<Scanner>> mapped_;
  std::vector<std::unique_ptr<Scanner>> split_;
};

// Every generated case runs the scanner with several small blocks against the reference.
void ExpectAgreement(AgreementScanners& scanners, const std::string& path,
                     const std::string& content, const Compiled& c, const std::string& what) {
  const std::optional<int64_t> expected =
      reference::ScanContent(content, path, c.pattern, c.options);
  // Every hit, each search going on from the end of the last hit, as the reference finds them.
  const std::vector<reference::RefHit> all =
      reference::ScanAllContent(content, path, c.pattern, c.options);
  ASSERT_EQ(all.empty(), !expected.has_value()) << what;
  // The default block tells a binary file from the bytes it reads; smaller ones probe ahead.
  for (size_t i = 0; i < std::size(AgreementScanners::kBlocks); ++i) {
    for (int how = 0; how < 3; ++how) {
      Scanner& scanner =
          how == 0 ? scanners.Read(i) : (how == 1 ? scanners.Mapped(i) : scanners.Split(i));
      const char* const way = how == 0 ? " read" : (how == 1 ? " mapped" : " in pieces");
      const ScanOutcome first = scanner.ScanCandidate(path, c.pattern, c.options);
      ASSERT_EQ(first.offset, expected)
          << what << " block " << AgreementScanners::kBlocks[i] << way << " pattern "
          << ::testing::PrintToString(c.pattern.PrimaryPattern);
      // The outcome tells the first hit whole: the bytes it covers and its form.
      if (expected) {
        ASSERT_EQ((reference::RefHit{*first.offset, first.length, first.form}), all[0])
            << what << " block " << AgreementScanners::kBlocks[i] << way;
      }
    }
  }
  for (size_t block : {size_t{1}, size_t{3}, size_t{61}, Scanner::kDefaultBlockSize}) {
    ASSERT_EQ(AllHits(path, c, block), all) << what << " every hit, block " << block << " pattern "
                                            << ::testing::PrintToString(c.pattern.PrimaryPattern);
  }
  // Their lines, counted as the blocks pass, as the reference finds them in the whole data.
  const std::vector<reference::RefLine> lines =
      reference::ScanAllLines(content, path, c.pattern, c.options, HitLine::kLineWindow);
  for (size_t block : {size_t{1}, size_t{3}, Scanner::kDefaultBlockSize}) {
    ASSERT_EQ(AllLines(path, c, block), lines) << what << " lines, block " << block;
  }
}

TEST(ScannerAgreementTest, RandomBytesAndPlantedMatchesInText) {
  Generator gen(1);
  TempFolder dir;
  AgreementScanners scanners;
  for (int round = 0; round < 400; ++round) {
    const OptionBoxes boxes = gen.RandomBoxes();
    const auto compiled = testing_support::CompileAsRun(gen.Content(), boxes);
    if (!compiled) continue;
    const Compiled& c = *compiled;
    std::string data = gen.Data(c.pattern, false, 50 + gen.Below(400));
    if (gen.Chance(20)) {
      for (int i = 0; i < 30; ++i) data[gen.Below(data.size())] = static_cast<char>(gen.Below(256));
    }
    const std::string path = dir.File("r.txt", data);
    ExpectAgreement(scanners, path, data, c, Cat({"round ", std::to_string(round)}));
  }
}

TEST(ScannerAgreementTest, Utf16DocText) {
  Generator gen(2);
  TempFolder dir;
  AgreementScanners scanners;
  for (int round = 0; round < 250; ++round) {
    const OptionBoxes boxes = gen.RandomBoxes();
    const auto compiled = testing_support::CompileAsRun(gen.Content(), boxes);
    if (!compiled) continue;
    const Compiled& c = *compiled;
    const bool wide = c.pattern.HasWide && !c.pattern.ByteListMode && gen.Chance(80);
    const std::string data = gen.Data(c.pattern, wide, 50 + gen.Below(400));
    const std::string path = dir.File(gen.Chance(50) ? "w.doc" : "w.DOC", data);
    ExpectAgreement(scanners, path, data, c, Cat({"round ", std::to_string(round)}));
  }
}

TEST(ScannerAgreementTest, RtfText) {
  Generator gen(3);
  TempFolder dir;
  AgreementScanners scanners;
  for (int round = 0; round < 250; ++round) {
    const OptionBoxes boxes = gen.RandomBoxes();
    const auto compiled = testing_support::CompileAsRun(gen.Content(), boxes);
    if (!compiled) continue;
    const Compiled& c = *compiled;
    const std::string rtf = gen.Rtf(gen.Data(c.pattern, false, 50 + gen.Below(300)));
    const std::string path = dir.File("t.rtf", rtf);
    ExpectAgreement(scanners, path, rtf, c, Cat({"round ", std::to_string(round)}));
  }
}

// Hand-made patterns that a compile would not produce: odd variants, trail bytes, lone lead
// bytes and every combination of the flags.
TEST(ScannerAgreementTest, HandMadePatternsOverAllOptionCombinations) {
  Generator gen(4);
  TempFolder dir;
  AgreementScanners scanners;
  const std::string pieces[] = {
      Hex("82"),    Hex("82 60"), Hex("82 81"), Hex("81 5B"), Hex("0D"),    Hex("0A"),
      Hex("00"),    "a",          "B",          Hex("83 41"), Hex("81 40"), Hex("82 50"),
      Hex("B0"),    " ",          Hex("C4"),    Hex("DE"),    Hex("FA 40"), Hex("EE EF"),
      Hex("83 B6"), Hex("83 D6"), Hex("FA 56"), "'"};
  auto randomBytes = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += pieces[gen.Below(std::size(pieces))];
    return s;
  };
  for (int round = 0; round < 64 * 4; ++round) {
    const int flags = round % 64;
    Compiled c;
    c.pattern.ByteListMode = flags & 1;
    c.pattern.VariantsBuilt = flags & 32;
    c.pattern.PrimaryPattern = randomBytes(gen.Below(4));
    c.pattern.HiraganaVariant = randomBytes(1 + gen.Below(3));
    c.pattern.KatakanaVariant = randomBytes(1 + gen.Below(3));
    c.pattern.ExactPattern = randomBytes(1 + gen.Below(3));
    c.pattern.AllAlnum = gen.Chance(20);
    c.pattern.HasWide = gen.Chance(70);
    c.pattern.WidePrimary = randomBytes(1 + gen.Below(4));
    c.pattern.WideHiraganaVariant = randomBytes(1 + gen.Below(3));
    c.pattern.WideKatakanaVariant = randomBytes(1 + gen.Below(3));
    c.pattern.WideExactPattern = randomBytes(1 + gen.Below(3));
    c.options = testing_support::Options(flags & 2, flags & 4, flags & 8, flags & 16, flags & 1,
                                         flags & 32);
    std::string data;
    const std::string planted[] = {c.pattern.PrimaryPattern, gen.Narrow(c.pattern.HiraganaVariant),
                                   gen.Narrow(c.pattern.KatakanaVariant), c.pattern.ExactPattern};
    for (int i = 0; i < 40; ++i) {
      if (gen.Chance(70)) {
        data += randomBytes(1);
      } else {
        data += gen.Disguise(planted[gen.Below(std::size(planted))], false);
        if (gen.Chance(20)) data += Hex("DE");
      }
    }
    const char* names[] = {"h.txt", "h.doc", "h.rtf"};
    const std::string name = names[gen.Below(3)];
    const std::string content = name == "h.rtf" ? gen.Rtf(data) : data;
    ExpectAgreement(scanners, dir.File(name, content), content, c,
                    Cat({"round ", std::to_string(round)}));
  }
}

// Long buffers, so that the vector filters run over long stretches and switch from the first
// byte alone to the byte pair where candidates prove common.
TEST(ScannerAgreementTest, LongBuffersInMemory) {
  Generator gen(5);
  for (int round = 0; round < 60; ++round) {
    const OptionBoxes boxes = gen.RandomBoxes();
    const auto compiled = testing_support::CompileAsRun(gen.Content(), boxes);
    if (!compiled) continue;
    const Compiled& c = *compiled;
    std::string data;
    // Mostly text without the pattern's forms, so that the scan runs long before a hit.
    while (data.size() < 20000) data += gen.Text(1 + gen.Below(6));
    data += gen.Data(c.pattern, false, 200);
    const std::string ext = gen.Chance(20) ? "doc" : "txt";
    // Searches memory directly, without a Scanner and its blocks, so the whole buffer is one
    // stretch.
    Searcher searcher = Searcher::ForFile(c.pattern, c.options, ext);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::optional<int64_t> expected = reference::ScanData(data, c.pattern, c.options, ext);
    for (bool vector : {true, false}) {
      // The vector kernels are switched off on the same searcher, so the pass that uses them has
      // to come first. Both passes are held to the same expected offset.
      if (!vector) searcher.DisableVectorKernels();
      const std::optional<size_t> got = searcher.Find(bytes, data.size(), 0, data.size());
      ASSERT_EQ(got ? std::optional<int64_t>(static_cast<int64_t>(*got)) : std::nullopt, expected)
          << "round " << round << (vector ? "" : " without vector kernels");
    }
  }
}

}  // namespace
}  // namespace corvela
