// Reading pages and finding the content on them: one page, forward across a file, and the view
// state that find-next, the saved positions and the clicks move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <thread>

#include "binaryview/BinaryViewModel.h"
#include "binaryview/DocumentPages.h"
#include "binaryview/PageLayout.h"
#include "binaryview/PageSearch.h"
#include "binaryview/PagedFile.h"
#include "engine/Cp932.h"
#include "engine/DocumentFixtures.h"
#include "engine/Scanner.h"
#include "engine/TestTextSupport.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::Sjis;
using testing_support::TempFolder;
using testing_support::WriteBytes;

OptionBoxes Boxes(bool options = false, bool caseBox = false, bool widthsApart = true,
                  bool skipBreaks = false) {
  OptionBoxes b;
  b.optionsOn = options;
  b.caseSensitive = caseBox;
  b.distinguishWidthKana = widthsApart;
  b.skipLineBreaks = skipBreaks;
  return b;
}

// The forms a view searches with for a CP932 content compiled with these boxes.
PageForms Forms(const std::string& content, const OptionBoxes& boxes = Boxes(),
                const std::string& path = "f.bin") {
  CompiledPattern pattern;
  const CompileOutcome r = CompileSearchContent(content, "", boxes, ConverterState{}, pattern);
  EXPECT_TRUE(r.ok()) << r.error();
  SearchOptions run;
  run.boxes = boxes;
  return MakePageForms(pattern, run, boxes, path);
}

class PageSearchTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    WriteBytes(path, bytes);
    return path;
  }

  TempFolder dir_;
};

TEST_F(PageSearchTest, PagesAreZeroFilledPastTheEnd) {
  std::string bytes(1000, 'x');
  PagedFile file;
  ASSERT_TRUE(file.Open(File("a.bin", bytes)));
  EXPECT_EQ(LastPageOf(file.Size()), 3);
  PageBuffer page;
  ReadPage(file, 3, 64, false, page);
  EXPECT_EQ(page.status, PageStatus::Ok);
  EXPECT_EQ(page.held, 232u);
  EXPECT_EQ(page.bytes[231], 'x');
  EXPECT_EQ(page.bytes[232], 0);
  EXPECT_EQ(page.size(), 256u + 64u);

  // Exactly 256 bytes: page 1 is all zeros. No bytes: page 0 is.
  PagedFile exact;
  ASSERT_TRUE(exact.Open(File("b.bin", std::string(256, 'y'))));
  EXPECT_EQ(LastPageOf(exact.Size()), 1);
  ReadPage(exact, 1, 64, false, page);
  EXPECT_EQ(page.held, 0u);
  EXPECT_EQ(page.status, PageStatus::Ok);
  PagedFile empty;
  ASSERT_TRUE(empty.Open(File("c.bin", "")));
  ReadPage(empty, 0, 64, false, page);
  EXPECT_EQ(page.held, 0u);
  EXPECT_EQ(std::count(page.bytes.begin(), page.bytes.end(), 0), 320);

  // With the extra rows a 300-byte file's page 0 holds bytes 256 to 287 after the page.
  std::string counted(300, 0);
  for (int i = 0; i < 300; ++i) counted[i] = static_cast<char>(i & 0xFF);
  PagedFile three;
  ASSERT_TRUE(three.Open(File("d.bin", counted)));
  ReadPage(three, 0, 64, false, page);
  const std::string hex = HexColumnText(page.data(), RowsShown(true));
  EXPECT_EQ(hex.substr(hex.rfind('\n') + 1, 5), "10 11");  // bytes 272, 273
}

TEST_F(PageSearchTest, AFileThatCannotBeReadGivesAnEmptyPageAndAReason) {
  PagedFile missing;
  EXPECT_FALSE(missing.Open(dir_ / "none"));
  EXPECT_EQ(missing.Error(), ENOENT);
  PageBuffer page;
  ReadPage(missing, 0, 64, false, page);
  EXPECT_EQ(page.status, PageStatus::NotOpen);
  EXPECT_EQ(page.held, 0u);

  PagedFile folder;
  EXPECT_FALSE(folder.Open(dir_.path()));
  EXPECT_EQ(folder.Error(), EINVAL);

  // Shrinking while shown: the rest of the page is zeros and the read says so.
  const std::string path = File("s.bin", std::string(2000, 'z'));
  PagedFile file;
  ASSERT_TRUE(file.Open(path));
  ASSERT_EQ(::truncate(path.c_str(), 300), 0);
  ReadPage(file, 1, 64, false, page);
  EXPECT_EQ(page.status, PageStatus::Shrunk);
  EXPECT_EQ(page.held, 44u);
  ReadPage(file, 5, 64, false, page);
  EXPECT_EQ(page.status, PageStatus::Shrunk);
  EXPECT_EQ(page.held, 0u);

  // And a find over the missing pages ends without a hit, past the bytes that remain.
  BinaryViewModel model(path, 0);
  ASSERT_TRUE(model.Open());
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  EXPECT_EQ(model.FindNext(Forms("zz"), false).kind, FindOutcome::Kind::Found);
  EXPECT_EQ(model.FindNext(Forms("zq"), false).kind, FindOutcome::Kind::NotFound);
}

// A read tells its own error beside its bytes, so that the find's thread and the window's thread
// reading one file at once each hear of their own read. The process's memory is a file whose
// reads fail where nothing is mapped (address 0) and succeed where something is.
TEST_F(PageSearchTest, EachReadTellsItsOwnErrorWhileAnotherReadsTheSameFile) {
  PagedFile memory;
  if (!memory.Open("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  EXPECT_EQ(memory.Error(), 0);
  static const unsigned char kMapped[64] = {1, 2, 3};
  const auto mappedAt = reinterpret_cast<uint64_t>(&kMapped[0]);

  PageBuffer page;
  ReadPage(memory, 0, 64, false, page);
  EXPECT_EQ(page.status, PageStatus::ReadFailed);
  EXPECT_EQ(page.error, EIO);
  EXPECT_EQ(memory.Error(), 0);  // the open's, untouched by the read

  std::atomic<int> wrong{0};
  auto reader = [&](bool failing) {
    unsigned char out[64];
    for (int i = 0; i < 2000; ++i) {
      const FileRead read = memory.ReadAt(failing ? 0 : mappedAt, out, sizeof out);
      const bool right = failing ? read.error == EIO && read.bytes == 0 && out[0] == 0
                                 : read.error == 0 && read.bytes == sizeof out && out[2] == 3;
      if (!right) ++wrong;
    }
  };
  std::thread failing(reader, true);
  std::thread succeeding(reader, false);
  failing.join();
  succeeding.join();
  EXPECT_EQ(wrong, 0);

  PagedFile closed;
  unsigned char out[4] = {9, 9, 9, 9};
  const FileRead none = closed.ReadAt(0, out, sizeof out);
  EXPECT_EQ(none.error, EBADF);
  EXPECT_EQ(none.bytes, 0u);
  EXPECT_EQ(out[0], 0);
}

TEST_F(PageSearchTest, RtfPagesShowTheirPlainText) {
  PagedFile file;
  ASSERT_TRUE(file.Open(File("a.rtf", "{\\rtf1 \\'93\\'fa\\'96\\'7b}")));
  PageBuffer page;
  ReadPage(file, 0, 64, true, page);
  EXPECT_EQ(std::string(TextModeBytes(page.data(), page.size())), " " + Sjis("日本"));
  const auto hit = FindOnPage(page, 0, Forms(Sjis("日本")));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, 1);
  ReadPage(file, 0, 64, false, page);
  EXPECT_EQ(page.bytes[0], '{');
}

TEST_F(PageSearchTest, TheHitRunsIntoTheLookAheadButStartsOnThePage) {
  std::string bytes(600, '.');
  bytes.replace(250, 10, "0123456789");
  bytes.replace(300, 3, "abc");
  PagedFile file;
  ASSERT_TRUE(file.Open(File("a.bin", bytes)));
  PageBuffer page;
  ReadPage(file, 0, 64, false, page);
  const auto hit = FindOnPage(page, 0, Forms("0123456789"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, 250);
  EXPECT_EQ(hit->length, 10);
  EXPECT_FALSE(FindOnPage(page, 0, Forms("abc")));  // starts on page 1
  EXPECT_FALSE(FindOnPage(page, 251, Forms("0123456789")));

  // A content longer than the usual look-ahead is still compared whole at a page's end.
  std::string longer(300, 'q');
  for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<char>('a' + i % 26);
  bytes.replace(200, longer.size(), longer);
  ASSERT_TRUE(file.Open(File("b.bin", bytes)));
  const PageForms forms = Forms(longer);
  ASSERT_GE(LookAheadFor(forms), longer.size() - 1);
  ReadPage(file, 0, LookAheadFor(forms), false, page);
  const auto whole = FindOnPage(page, 0, forms);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->index, 200);
}

TEST_F(PageSearchTest, SkippedLineBreaksLengthenTheHit) {
  PagedFile file;
  ASSERT_TRUE(file.Open(File("a.txt", "xxabc\r\ndef")));
  PageBuffer page;
  ReadPage(file, 0, 64, false, page);
  const auto hit = FindOnPage(page, 0, Forms("abcdef", Boxes(false, false, true, true)));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, 2);
  EXPECT_EQ(hit->length, 8);
}

TEST_F(PageSearchTest, FormsFollowTheFileAndTheBoxesNow) {
  CompiledPattern pattern;
  const OptionBoxes folding = Boxes(true, false, false);
  ASSERT_TRUE(CompileSearchContent(Sjis("日本"), "", Boxes(), {}, pattern).ok());
  EXPECT_TRUE(DocWideSearchFor("/x/A.DOC", pattern));
  EXPECT_FALSE(DocWideSearchFor("/x/a.txt", pattern));
  PageForms wide = MakePageForms(pattern, SearchOptions{}, Boxes(), "a.doc");
  EXPECT_EQ(wide.primary, std::string("\xE5\x65\x2C\x67", 4));
  EXPECT_TRUE(wide.wideData);

  ASSERT_TRUE(CompileSearchContent("abc", "", Boxes(), {}, pattern).ok());
  EXPECT_FALSE(DocWideSearchFor("a.doc", pattern));  // only letters and digits: 8-bit
  ASSERT_TRUE(CompileSearchContent(",0x41", "", Boxes(), {}, pattern).ok());
  EXPECT_FALSE(DocWideSearchFor("a.doc", pattern));  // a byte list stays plain bytes

  // The alternatives count while the options box is ticked now, whatever the last run had.
  ASSERT_TRUE(CompileSearchContent(Sjis("カナ"), "", folding, {}, pattern).ok());
  EXPECT_EQ(MakePageForms(pattern, SearchOptions{}, folding, "a.txt").variantCount, 2);
  EXPECT_EQ(
      MakePageForms(pattern, SearchOptions{}, Boxes(false, false, false), "a.txt").variantCount, 0);
  // Alternatives that were never built are never tried (they would match everywhere).
  ASSERT_TRUE(CompileSearchContent(Sjis("カナ"), "", Boxes(), {}, pattern).ok());
  EXPECT_EQ(MakePageForms(pattern, SearchOptions{}, folding, "a.txt").variantCount, 0);
}

TEST_F(PageSearchTest, OverlappingHitsAreFoundOneByteApart) {
  std::string bytes(600, '-');
  bytes.replace(10, 3, "aaa");  // "aa" at 10 and at 11
  BinaryViewModel model(File("a.bin", bytes), 0);
  ASSERT_TRUE(model.Open());
  const PageForms forms = Forms("aa");
  ASSERT_TRUE(model.LocateStartHit(forms, false));
  EXPECT_EQ(model.FoundPage(), 0);
  EXPECT_EQ(model.FoundIndex(), 10);
  EXPECT_EQ(model.HitLength(), 2);
  EXPECT_EQ(model.SearchIndex(), 11);

  FindOutcome next = model.FindNext(forms, false);
  EXPECT_EQ(next.kind, FindOutcome::Kind::Found);
  EXPECT_EQ(model.FoundIndex(), 11);
  next = model.FindNext(forms, false);
  EXPECT_EQ(next.kind, FindOutcome::Kind::NotFound);
  EXPECT_EQ(model.SearchPage(), model.LastPage());
  EXPECT_EQ(model.FoundIndex(), 11);  // the last hit stays the found one
}

TEST_F(PageSearchTest, AStartPageWithoutAHitSendsTheNextFindToTheNextPage) {
  std::string bytes(1000, '-');
  bytes.replace(700, 3, "xyz");
  BinaryViewModel model(File("a.bin", bytes), 256);
  ASSERT_TRUE(model.Open());
  const PageForms forms = Forms("xyz");
  EXPECT_FALSE(model.LocateStartHit(forms, false));
  EXPECT_EQ(model.SearchPage(), 2);
  EXPECT_EQ(model.SearchIndex(), 0);
  EXPECT_EQ(model.FoundPage(), 1);
  ASSERT_EQ(model.FindNext(forms, false).kind, FindOutcome::Kind::Found);
  EXPECT_EQ(model.FoundPage(), 2);
  EXPECT_EQ(model.FoundIndex(), 700 - 512);

  // A negative start page (a row without a position) opens page 0.
  BinaryViewModel none(File("b.bin", bytes), -1);
  EXPECT_EQ(none.SearchPage(), 0);
  int64_t negative = -1;
  none.SetHitLength(5);
  EXPECT_FALSE(none.FindOnPage(negative, forms, false));
  EXPECT_EQ(none.HitLength(), 0);
}

TEST_F(PageSearchTest, TheZeroFillPastTheEndIsNoHit) {
  // A byte list of the single value 0, in a file without zero bytes whose last page is short.
  BinaryViewModel model(File("a.bin", std::string(300, 'x')), 0);
  ASSERT_TRUE(model.Open());
  const PageForms zero = Forms(",0");
  EXPECT_FALSE(model.LocateStartHit(zero, false));
  const FindOutcome outcome = model.FindNext(zero, false);
  EXPECT_EQ(outcome.kind, FindOutcome::Kind::PastEnd);
  EXPECT_EQ(outcome.page, 1);
  EXPECT_EQ(outcome.index, 300 - 256);
  EXPECT_EQ(model.SearchPage(), 1);
  // A further find looks at the last page again and gives the same answer.
  EXPECT_EQ(model.FindNext(zero, false).kind, FindOutcome::Kind::PastEnd);

  // A hit that starts inside the file and runs into the zeros is a hit.
  BinaryViewModel tail(File("b.bin", std::string(300, 'x')), 0);
  ASSERT_TRUE(tail.Open());
  EXPECT_EQ(tail.FindNext(Forms(",0x78,0"), false).kind, FindOutcome::Kind::Found);
  EXPECT_EQ(tail.FoundPage(), 1);
  EXPECT_EQ(tail.FoundIndex(), 299 - 256);
}

TEST_F(PageSearchTest, FindNextCrossesPagesAndChunks) {
  // Hits spread over many pages, some across page ends and chunk ends of the fast search.
  std::string bytes(300000, 'x');
  const std::vector<size_t> at = {5, 255, 4095, 4096 + 200, 70000, 299990};
  for (size_t a : at) bytes.replace(a, 3, "HIT");
  BinaryViewModel model(File("a.bin", bytes), 0);
  ASSERT_TRUE(model.Open());
  const PageForms forms = Forms("hit");  // letters folded
  for (uint64_t chunk : {uint64_t{4096}, uint64_t{1} << 25}) {
    SCOPED_TRACE(chunk);
    model.StartSearchAtPage(0);
    for (size_t a : at) {
      FindJob job = model.PrepareFind(forms, false);
      job.chunkBytes = chunk;
      const FindOutcome outcome = RunFind(model.File(), job, nullptr, {});
      ASSERT_EQ(outcome.kind, FindOutcome::Kind::Found);
      EXPECT_EQ(outcome.page * 256 + outcome.index, int64_t(a));
      EXPECT_EQ(outcome.length, 3);
      model.ApplyFind(outcome);
    }
    EXPECT_EQ(model.FindNext(forms, false).kind, FindOutcome::Kind::NotFound);
  }
}

// A regular expression is found page after page like a text, a Shift-JIS trail byte 0x5C
// never taken for its backslash, with each hit's length the match's.
TEST_F(PageSearchTest, FindNextFollowsARegularExpression) {
  std::string bytes(20000, 'x');
  const std::vector<std::pair<size_t, std::string>> at = {
      {10, Sjis("表12")}, {255, Sjis("表3")}, {4094, Sjis("表456")}, {19990, Sjis("表7")}};
  for (const auto& [a, text] : at) bytes.replace(a, text.size(), text);
  bytes.replace(9000, 3, Sjis("ソ") + "9");  // ソ ends in 0x5C: no "\\d" here
  BinaryViewModel model(File("r.bin", bytes), 0);
  ASSERT_TRUE(model.Open());
  OptionBoxes boxes = Boxes();
  boxes.regex = true;
  const PageForms forms = Forms(Sjis("表\\d+"), boxes);
  for (uint64_t chunk : {uint64_t{4096}, uint64_t{1} << 25}) {
    SCOPED_TRACE(chunk);
    model.StartSearchAtPage(0);
    for (const auto& [a, text] : at) {
      FindJob job = model.PrepareFind(forms, false);
      job.chunkBytes = chunk;
      const FindOutcome outcome = RunFind(model.File(), job, nullptr, {});
      ASSERT_EQ(outcome.kind, FindOutcome::Kind::Found);
      EXPECT_EQ(outcome.page * 256 + outcome.index, int64_t(a));
      EXPECT_EQ(outcome.length, int64_t(text.size()));
      model.ApplyFind(outcome);
    }
    EXPECT_EQ(model.FindNext(forms, false).kind, FindOutcome::Kind::NotFound);
  }
}

TEST_F(PageSearchTest, TheFastFindAgreesWithThePageByPageSearch) {
  // The page-by-page search as the view describes it, comparison by comparison, with a text hit
  // never starting on a character's second byte (`trail`, worked out over the whole file).
  auto pageByPage = [](const PagedFile& file, const std::vector<bool>& trail,
                       const PageForms& forms, int64_t page,
                       int index) -> std::optional<std::pair<int64_t, int>> {
    PageBuffer buffer;
    for (; page <= LastPageOf(file.Size()); ++page, index = 0) {
      ReadPage(file, page, LookAheadFor(forms), false, buffer);
      for (int i = index; i < kPageSize; ++i) {
        const uint64_t at = uint64_t(page) * kPageSize + uint64_t(i);
        if (at < trail.size() && trail[at]) continue;
        bool matched = CompareAt(buffer.data(), buffer.size(), size_t(i), forms.primary,
                                 forms.wideData, forms.options)
                           .matched;
        for (int f = 0; f < forms.variantCount && !matched; ++f) {
          matched = CompareVariantAt(buffer.data(), buffer.size(), size_t(i), forms.variants[f],
                                     forms.wideData, forms.options)
                        .matched;
        }
        if (!matched && forms.hasExact) {
          matched = CompareAt(buffer.data(), buffer.size(), size_t(i), forms.exact, forms.wideData,
                              forms.options.ExactWidthRules())
                        .matched;
        }
        if (matched) return std::pair{page, i};
      }
    }
    return std::nullopt;
  };
  std::mt19937 random(7);
  const std::string alphabet("ab\r\n\0A\x8C`", 8);
  const OptionBoxes boxes[] = {Boxes(), Boxes(true, true, true, false),
                               Boxes(false, false, true, true), Boxes(true, false, false, false)};
  for (int round = 0; round < 80; ++round) {
    std::string bytes(200 + random() % 3000, 'a');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    // Half the files are text (no NUL byte); the others are binary, searched byte for byte.
    if (round % 2 == 1) std::replace(bytes.begin(), bytes.end(), '\0', 'b');
    const bool binary = bytes.find('\0') != std::string::npos;
    std::vector<bool> trail(bytes.size(), false);
    for (size_t k = 1, run = 0; k < bytes.size() && !binary; ++k) {
      run = IsLeadByte(static_cast<unsigned char>(bytes[k - 1])) ? run + 1 : 0;
      trail[k] = run % 2 == 1;
    }
    std::string content(1 + random() % 6, 'a');
    for (char& c : content) c = "abAB`"[random() % 5];
    const PageForms forms = Forms(content, boxes[round % 4]);
    PagedFile file;
    ASSERT_TRUE(file.Open(File("r.bin", bytes)));
    const int64_t startPage = random() % (LastPageOf(file.Size()) + 1);
    const int startIndex = random() % 256;
    FindJob job;
    job.page = startPage;
    job.index = startIndex;
    job.lastPage = LastPageOf(file.Size());
    job.fileSize = file.Size();
    job.forms = forms;
    job.chunkBytes = 1 + random() % 700;
    const FindOutcome fast = RunFind(file, job, nullptr, {});
    const auto slow = pageByPage(file, trail, forms, startPage, startIndex);
    SCOPED_TRACE(::testing::Message() << "round " << round << " content " << content);
    if (!slow) {
      EXPECT_EQ(fast.kind, FindOutcome::Kind::NotFound);
    } else {
      EXPECT_NE(fast.kind, FindOutcome::Kind::NotFound);
      EXPECT_EQ(fast.page, slow->first);
      EXPECT_EQ(fast.index, slow->second);
    }
  }
}

TEST_F(PageSearchTest, NoTextHitOnACharactersSecondByteAcrossPages) {
  // 8C 60 is 形: its second byte is "`". One such character straddles pages 0 and 1.
  std::string bytes(255, 'x');
  bytes += "\x8C`";
  bytes += std::string(100, 'x') + "`" + std::string(2000, 'x');
  PagedFile file;
  ASSERT_TRUE(file.Open(File("a.txt", bytes)));
  EXPECT_TRUE(TrailByteAt(file, 256));
  EXPECT_FALSE(TrailByteAt(file, 255));
  EXPECT_FALSE(TrailByteAt(file, 0));
  PageBuffer page;
  ReadPage(file, 1, 64, false, page);
  EXPECT_TRUE(page.firstIsTrail);
  const auto hit = FindOnPage(page, 0, Forms("`"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, 101);
  // The fast search, a chunk starting on the second byte, agrees.
  FindJob job;
  job.lastPage = LastPageOf(file.Size());
  job.fileSize = file.Size();
  job.forms = Forms("`");
  job.index = 200;
  job.chunkBytes = 56;  // the second chunk starts at 256
  const FindOutcome outcome = RunFind(file, job, nullptr, {});
  EXPECT_EQ(outcome.kind, FindOutcome::Kind::Found);
  EXPECT_EQ(outcome.page * 256 + outcome.index, 357);
  // A byte list is a plain byte search: it finds the second byte.
  job.forms = Forms(",0x60");
  EXPECT_EQ(RunFind(file, job, nullptr, {}).index, 0);
  // 81 81 across the pages is one character: the "`" after it starts one and is found.
  bytes[255] = '\x81';
  bytes[256] = '\x81';
  bytes[257] = '`';
  PagedFile second;
  ASSERT_TRUE(second.Open(File("c.txt", bytes)));
  job.forms = Forms("`");
  const FindOutcome after = RunFind(second, job, nullptr, {});
  EXPECT_EQ(after.page * 256 + after.index, 257);
  // A run of lead-range bytes decides by its length: 81 81 81 41 holds 81 81 | 81 41.
  PagedFile run;
  ASSERT_TRUE(run.Open(File("b.txt",
                            "x\x81\x81\x81"
                            "A")));
  EXPECT_TRUE(TrailByteAt(run, 4));
  EXPECT_TRUE(TrailByteAt(run, 2));
  EXPECT_FALSE(TrailByteAt(run, 3));
}

TEST_F(PageSearchTest, BinaryFilesHaveNoSecondBytesToAvoid) {
  // The same bytes as a text file and with a NUL byte first: an odd run of lead-range bytes
  // straddles pages 0 and 1 before a "`", which the search finds only in the binary file.
  const std::string tail = std::string(252, 'x') + "\x81\x82\x83`" + std::string(2000, 'x');
  PagedFile text;
  PagedFile binary;
  ASSERT_TRUE(text.Open(File("t.txt", "x" + tail)));
  ASSERT_TRUE(binary.Open(File("b.bin", std::string(1, '\0') + tail)));
  EXPECT_FALSE(text.Binary());
  EXPECT_TRUE(binary.Binary());
  for (const PagedFile* file : {&text, &binary}) {
    SCOPED_TRACE(file == &binary ? "binary" : "text");
    PageBuffer page;
    ReadPage(*file, 1, 64, false, page);
    EXPECT_EQ(page.firstIsTrail, file == &text);
    const auto hit = FindOnPage(page, 0, Forms("`"));
    EXPECT_EQ(hit.has_value(), file == &binary);
    for (uint64_t chunk : {uint64_t{1}, uint64_t{56}, uint64_t{1} << 25}) {
      FindJob job;
      job.lastPage = LastPageOf(file->Size());
      job.fileSize = file->Size();
      job.forms = Forms("`");
      job.chunkBytes = chunk;
      const FindOutcome outcome = RunFind(*file, job, nullptr, {});
      if (file == &binary) {
        ASSERT_EQ(outcome.kind, FindOutcome::Kind::Found) << chunk;
        EXPECT_EQ(outcome.page * 256 + outcome.index, 256) << chunk;
      } else {
        EXPECT_EQ(outcome.kind, FindOutcome::Kind::NotFound) << chunk;
      }
    }
  }
}

// The same text in the six encodings, as Python's codecs write it (cp932, utf-8, utf-16-le,
// utf-16-be, euc_jp, iso2022_jp_ext): 130 × あ, then ファイルを閉じる、ABCﾌｧｲﾙｦ開く CR LF, and
// 600 hyphens so that the hits lie where the find reads ahead in large reads. Page 1 starts
// inside the run of あ: in ISO-2022-JP inside the kanji run the escape on page 0 opened, in EUC-JP
// and UTF-16 at an even distance from the run's start.
struct SixForms {
  TextForm form;
  std::string head;
  std::string pair;  // あ
  std::string rest;
  std::string Bytes() const {
    std::string bytes = head;
    for (int i = 0; i < 130; ++i) bytes += pair;
    bytes += rest;
    for (int i = 0; i < 600; ++i) {
      if (form == TextForm::Utf16Le) bytes += std::string("-\0", 2);
      if (form == TextForm::Utf16Be) bytes += std::string("\0-", 2);
      if (form != TextForm::Utf16Le && form != TextForm::Utf16Be) bytes += '-';
    }
    return bytes;
  }
};
const SixForms kSixForms[] = {
    {TextForm::Cp932, "", "\x82\xA0",
     "\x83t\x83@"
     "\x83\x43\x83\x8B\x82\xF0\x95\xC2\x82\xB6\x82\xE9\x81\x41\x41\x42\x43\xCC\xA7\xB2\xD9"
     "\xA6\x8AJ\x82\xAD\r\n"},
    {TextForm::Utf8, "", "\xE3\x81\x82",
     "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE9\x96\x89\xE3\x81\x98\xE3\x82"
     "\x8B\xE3\x80\x81\x41\x42\x43\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xEF\xBD\xA6\xE9"
     "\x96\x8B\xE3\x81\x8F\r\n"},
    {TextForm::Utf16Le, "", "B0",
     std::string("\xD5\x30\xA1\x30\xA4\x30\xEB\x30\x92\x30\x89\x95X0\x8B\x30\x01\x30\x41\x00\x42"
                 "\x00\x43\x00\x8C\xFFg\xFFr\xFF\x99\xFF\x66\xFF\x8B\x95O0\r\x00\n\x00",
                 42)},
    {TextForm::Utf16Be, "", "0B",
     std::string("0\xD5\x30\xA1\x30\xA4\x30\xEB\x30\x92\x95\x89\x30X0\x8B\x30\x01\x00\x41\x00\x42"
                 "\x00\x43\xFF\x8C\xFFg\xFFr\xFF\x99\xFF\x66\x95\x8B\x30O\x00\r\x00\n",
                 42)},
    {TextForm::EucJp, "", "\xA4\xA2",
     "\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\xA4\xF2\xCA\xC4\xA4\xB8\xA4\xEB\xA1\xA2\x41\x42\x43\x8E\xCC"
     "\x8E\xA7\x8E\xB2\x8E\xD9\x8E\xA6\xB3\xAB\xA4\xAF\r\n"},
    {TextForm::Iso2022Jp, "\x1B$B", "$\"",
     "%U%!%$%k$rJD$8$k!\"\x1B(BABC\x1B(IL'2Y&\x1B$B3+$/\x1B(B\r\n"},
};

// What the search finds in each file, and where (from Python's codecs): the binary view finds
// and marks the same hits, in their own forms, whether it opens at one or finds it by find-next.
TEST_F(PageSearchTest, EachEncodingsHitIsFoundAndMarkedInItsOwnForm) {
  struct Hit {
    int64_t offset;
    int length;
  };
  struct Row {
    const char* content;
    bool fold;
    // Per form, in the order of kSixForms.
    std::vector<std::vector<Hit>> hits;
  };
  const Row rows[] = {
      {"ファイルを",
       false,
       {{{260, 10}}, {{390, 15}}, {{260, 10}}, {{260, 10}}, {{260, 10}}, {{263, 10}}}},
      {"ﾌｧｲﾙｦ",
       false,
       {{{281, 5}}, {{420, 15}}, {{284, 10}}, {{284, 10}}, {{281, 10}}, {{290, 5}}}},
      // Across the escapes between a kanji, an ASCII run in ISO-2022-JP.
      {"閉じる、ABC",
       false,
       {{{270, 11}}, {{405, 15}}, {{270, 14}}, {{270, 14}}, {{270, 11}}, {{273, 14}}}},
      // Folded: the katakana and the half-width forms, each with its own length.
      {"ふぁいる",
       true,
       {{{260, 8}, {281, 4}},
        {{390, 12}, {420, 12}},
        {{260, 8}, {284, 8}},
        {{260, 8}, {284, 8}},
        {{260, 8}, {281, 8}},
        {{263, 8}, {290, 4}}}},
      // A2 A4 lies inside ああ (A4 A2 A4 A2) in EUC-JP, always from a pair's second byte.
      {"△", false, {{}, {}, {}, {}, {}, {}}},
  };
  for (const Row& row : rows) {
    OptionBoxes boxes = row.fold ? Boxes(true, false, false) : Boxes();
    boxes.textForms = kAllTextForms;
    CompiledPattern pattern;
    ASSERT_TRUE(CompileSearchContent(Sjis(row.content), "", boxes, {}, pattern).ok());
    const PageForms forms = Forms(Sjis(row.content), boxes);
    for (size_t f = 0; f < std::size(kSixForms); ++f) {
      const SixForms& six = kSixForms[f];
      SCOPED_TRACE(::testing::Message() << row.content << " in " << TextFormName(six.form));
      const std::string path = File("six.txt", six.Bytes());
      const std::vector<Hit>& want = row.hits[f];
      // The content scanner's hits, for the record.
      std::vector<std::pair<int64_t, int>> scanned;
      Scanner scanner;
      scanner.ScanAllHits(path, pattern, forms.options, [&scanned](const FileHit& hit) {
        scanned.emplace_back(hit.offset, int(hit.length));
      });
      std::vector<std::pair<int64_t, int>> wanted;
      for (const Hit& hit : want) wanted.emplace_back(hit.offset, hit.length);
      EXPECT_EQ(scanned, wanted);

      // Opened at a hit, the view marks that hit, read from the page's own start.
      for (const Hit& hit : want) {
        BinaryViewModel model(path, hit.offset);
        ASSERT_TRUE(model.Open());
        ASSERT_TRUE(model.LocateStartHit(forms, false));
        EXPECT_EQ(model.FoundPage() * 256 + model.FoundIndex(), hit.offset);
        EXPECT_EQ(model.HitLength(), hit.length);
        EXPECT_EQ(model.HitForm(), six.form);
      }
      // Find-next from the start meets every hit in turn, in reads of every size.
      for (uint64_t chunk : {uint64_t{1}, uint64_t{7}, uint64_t{300}, FindJob{}.chunkBytes}) {
        SCOPED_TRACE(chunk);
        BinaryViewModel model(path, 0);
        ASSERT_TRUE(model.Open());
        for (const Hit& hit : want) {
          FindJob job = model.PrepareFind(forms, false);
          job.chunkBytes = chunk;
          const FindOutcome outcome = RunFind(model.File(), job, nullptr, {});
          ASSERT_EQ(outcome.kind, FindOutcome::Kind::Found);
          EXPECT_EQ(outcome.page * 256 + outcome.index, hit.offset);
          EXPECT_EQ(outcome.length, hit.length);
          EXPECT_EQ(outcome.form, six.form);
          model.ApplyFind(outcome);
        }
        FindJob job = model.PrepareFind(forms, false);
        job.chunkBytes = chunk;
        EXPECT_EQ(RunFind(model.File(), job, nullptr, {}).kind, FindOutcome::Kind::NotFound);
      }
    }
  }
}

TEST_F(PageSearchTest, AnEucJpPageStartingInsideAPairFindsNoHitOnItsSecondByte) {
  // "x" then ああ… in EUC-JP (A4 A2 each): page 1 starts on an A2, a pair's second byte, and
  // A2 A4 there reads as △ one byte off. The one △ (A2 A4 after a line break) is at 402.
  std::string bytes = "x";
  for (int i = 0; i < 200; ++i) bytes += "\xA4\xA2";
  bytes += "\n\xA2\xA4" + std::string(600, '-');
  OptionBoxes boxes = Boxes();
  boxes.textForms = FormBit(TextForm::EucJp);
  const PageForms forms = Forms(Sjis("△"), boxes);
  BinaryViewModel model(File("euc.txt", bytes), 256);
  ASSERT_TRUE(model.Open());
  ASSERT_TRUE(model.LocateStartHit(forms, false));
  EXPECT_EQ(model.FoundIndex(), 402 - 256);
  for (uint64_t chunk : {uint64_t{1}, uint64_t{3}, FindJob{}.chunkBytes}) {
    FindJob job = model.PrepareFind(forms, false);
    job.page = 1;
    job.index = 0;
    job.chunkBytes = chunk;
    const FindOutcome outcome = RunFind(model.File(), job, nullptr, {});
    ASSERT_EQ(outcome.kind, FindOutcome::Kind::Found) << chunk;
    EXPECT_EQ(outcome.page * 256 + outcome.index, 402) << chunk;
    EXPECT_EQ(outcome.form, TextForm::EucJp);
  }
}

// A document's text, as the scanner searches it: read whole, then paged through, found and
// marked at the offsets the scanner gives; the file's bytes come back when asked.
TEST_F(PageSearchTest, ADocumentsTextIsPagedThroughAtTheScannersOffsets) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += testing_support::Paragraph({"本文の段落です。"});
  body += testing_support::Paragraph({"ここに極", "秘資料があり、"}) +
          testing_support::Paragraph({"また極秘資料。"});
  const std::string path = dir_ / "report.bin";  // known by its content, not its name
  testing_support::WriteZip(path, testing_support::Docx(body));

  const OptionBoxes boxes = Boxes();
  CompiledPattern pattern;
  ASSERT_TRUE(CompileSearchContent(Sjis("極秘資料"), "", boxes, {}, pattern).ok());
  SearchOptions run;
  run.boxes = boxes;
  std::vector<int64_t> scanned;
  Scanner scanner;
  scanner.ScanAllHits(path, pattern, MakeMatchOptions(pattern, run),
                      [&scanned](const FileHit& hit) { scanned.push_back(hit.offset); });
  ASSERT_EQ(scanned.size(), 2u);
  ASSERT_GT(scanned[0], 256);

  BinaryViewModel model(path, scanned[0]);
  ASSERT_TRUE(model.Open());
  ASSERT_TRUE(LooksLikeDocument(model.Bytes(), path));
  std::vector<uint64_t> told;
  DocumentPages pages = ReadDocumentPages(model.Bytes(), path, {}, nullptr,
                                          [&told](uint64_t read) { told.push_back(read); });
  ASSERT_EQ(pages.outcome, DocumentPages::Outcome::Text);
  const int fd = model.Bytes().Descriptor();
  EXPECT_EQ(pages.text, ReadDocumentText(fd, "bin").text);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), pages.text.size());

  const uint64_t textSize = pages.text.size();
  model.TakeDocumentText(std::move(pages.text));
  EXPECT_FALSE(model.ShowingText());  // held, not yet shown
  model.ShowText(true);
  EXPECT_EQ(model.FileSize(), textSize);
  EXPECT_EQ(model.LastPage(), LastPageOf(textSize));
  const PageForms forms = Forms(Sjis("極秘資料"), boxes, "");
  ASSERT_TRUE(model.LocateStartHit(forms, false));
  EXPECT_EQ(model.FoundPage() * 256 + model.FoundIndex(), scanned[0]);
  EXPECT_EQ(model.HitLength(), 8);
  ASSERT_EQ(model.FindNext(forms, false).kind, FindOutcome::Kind::Found);
  EXPECT_EQ(model.FoundPage() * 256 + model.FoundIndex(), scanned[1]);

  // The bytes again, from the start offset: the ZIP's own first bytes on page 0.
  model.ShowText(false);
  EXPECT_EQ(model.FileSize(), model.Bytes().Size());
  EXPECT_EQ(model.SearchPage(), scanned[0] / 256);
  EXPECT_EQ(model.HitLength(), 0);
  EXPECT_EQ(model.ReadShownPage(0, forms, false).bytes[0], 'P');
}

TEST_F(PageSearchTest, ADocumentWhoseTextCannotBeReadIsToldApart) {
  using Outcome = DocumentPages::Outcome;
  const std::vector<testing_support::ZipMember> good =
      testing_support::Docx(testing_support::Paragraph({"本文"}));
  std::vector<testing_support::ZipMember> locked = good;
  locked[2].encrypt = true;
  testing_support::WriteZip(dir_ / "locked.docx", locked);
  testing_support::WriteZip(dir_ / "good.docx", good);
  const std::string whole = testing_support::ReadFile(dir_ / "good.docx");
  File("cut.docx", whole.substr(0, whole.size() / 2));
  testing_support::WriteZip(dir_ / "plain.zip", {{"a.txt", "本文"}});
  File("text.txt", "PK\3\4 is where a ZIP begins");  // a text that only starts like one
  File("doc.rtf", whole);                            // an RTF file has a plain text of its own
  struct Row {
    const char* name;
    DocumentLimits limits;
    Outcome outcome;
    DocumentProblem problem;
  };
  DocumentLimits tiny;
  tiny.maxText = 2;
  const Row rows[] = {
      {"good.docx", {}, Outcome::Text, DocumentProblem::None},
      {"locked.docx", {}, Outcome::Unreadable, DocumentProblem::Encrypted},
      {"cut.docx", {}, Outcome::Unreadable, DocumentProblem::Damaged},
      {"good.docx", tiny, Outcome::Unreadable, DocumentProblem::TooLarge},
      {"plain.zip", {}, Outcome::NoDocument, DocumentProblem::None},
      {"text.txt", {}, Outcome::NoDocument, DocumentProblem::None},
      {"doc.rtf", {}, Outcome::NoDocument, DocumentProblem::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PagedFile file;
    ASSERT_TRUE(file.Open(dir_ / row.name));
    const DocumentPages pages = ReadDocumentPages(file, dir_ / row.name, row.limits, nullptr, {});
    EXPECT_EQ(pages.outcome, row.outcome);
    EXPECT_EQ(pages.problem, row.problem);
    EXPECT_EQ(pages.text.empty(), row.outcome != Outcome::Text);
  }
  // A stop asked for ends the read with nothing.
  PagedFile file;
  ASSERT_TRUE(file.Open(dir_ / "good.docx"));
  const std::atomic<bool> stop{true};
  const DocumentPages stopped = ReadDocumentPages(file, dir_ / "good.docx", {}, &stop, {});
  EXPECT_EQ(stopped.outcome, Outcome::Stopped);
  EXPECT_TRUE(stopped.text.empty());
}

TEST_F(PageSearchTest, AStopEndsTheFindWhereItWas) {
  BinaryViewModel model(File("a.bin", std::string(100000, 'x')), 0);
  ASSERT_TRUE(model.Open());
  std::atomic<bool> stop{true};
  const FindOutcome outcome = model.FindNext(Forms("nothere"), false, &stop);
  EXPECT_EQ(outcome.kind, FindOutcome::Kind::Stopped);
  EXPECT_EQ(model.SearchPage(), 0);
}

TEST_F(PageSearchTest, ClicksAndSavedPositionsMoveTheSearch) {
  BinaryViewModel model(File("a.bin", std::string(5000, 'x')), 0);
  ASSERT_TRUE(model.Open());
  model.ClickHexColumn(49 * 2 + 7, 4, false);
  EXPECT_EQ(model.SearchPage(), 4);
  EXPECT_EQ(model.SearchIndex(), 34);
  model.ClickHexColumn(17, 9, true);  // text mode: the page stays
  EXPECT_EQ(model.SearchPage(), 4);
  EXPECT_EQ(model.SearchIndex(), 17);
  model.ClickCharColumn(18 + 3, 6);
  EXPECT_EQ(model.SearchPage(), 6);
  EXPECT_EQ(model.SearchIndex(), 19);

  model.ApplySavedKey("3/1A%4=abc=def");
  EXPECT_EQ(model.FoundPage(), 3);
  EXPECT_EQ(model.FoundIndex(), 0x1A);
  EXPECT_EQ(model.HitLength(), 4);
  EXPECT_EQ(model.GoToFound(), 3);
  EXPECT_EQ(model.SearchPage(), 3);
  EXPECT_EQ(model.SearchIndex(), 0x1B);
  model.StartSearchAtPage(12);
  EXPECT_EQ(model.SearchPage(), 12);
  EXPECT_EQ(model.SearchIndex(), 0);
}

}  // namespace
}  // namespace corvela
