// The preview's reading of one file: every hit in file order with its text decoded in its own
// encoding, the bound and the rest counted, and the states of a file that is gone, unreadable or
// changed since its row was read.
#include "resultview/PreviewHits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/DocumentFixtures.h"
#include "engine/ScannerTestSupport.h"
#include "engine/SystemCodec.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::CompileAsRun;
using testing_support::Recode;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// Text content is recoded to CP932 before it is compiled, so the query starts from CP932 bytes
// whatever encoding the file under test has. A byte list such as ",100,38,0xF5" is handed on as
// written. The result is null when the content does not compile, so a test that relies on the
// query should assert it first.
std::shared_ptr<const HitQuery> QueryFor(const std::string& utf8, TextFormSet forms,
                                         bool byteList = false) {
  OptionBoxes boxes;
  boxes.textForms = forms;
  const std::string content = byteList ? utf8 : *Recode(utf8, "CP932", "UTF-8");
  auto compiled = CompileAsRun(content, boxes);
  if (!compiled) return nullptr;
  return std::make_shared<const HitQuery>(HitQuery{compiled->pattern, compiled->options});
}

struct Read {
  PreviewOutcome outcome;
  std::vector<PreviewHit> hits;
  std::vector<size_t> batches;  // the size of each delivery
};

// Runs one reading to its end, as the stop flag is never raised here. Hits from successive
// deliveries are appended in the order they come, while the size of each delivery is kept apart,
// so that a test can check both the whole list and how it was split.
Read ReadAll(const PreviewRequest& request) {
  Read out;
  std::atomic<bool> stop{false};
  out.outcome = ReadPreview(
      request,
      [&out](std::vector<PreviewHit>&& hits) {
        out.batches.push_back(hits.size());
        for (PreviewHit& h : hits) out.hits.push_back(std::move(h));
      },
      stop);
  return out;
}

// The line holds the searched word twice, after 前置き and at the very end. The three leading
// characters take 6 bytes in CP932, EUC-JP and UTF-16 but 9 in UTF-8, so the expected offset is
// measured from the recoded text and not written as a number.
TEST(PreviewHits, EveryHitIsDecodedInTheEncodingItWasFoundIn) {
  const std::string line = "前置き日本語のテキスト、もう一度日本語";
  struct Case {
    const char* name;
    const char* codec;
    const char* file;
  };
  const Case cases[] = {
      {"CP932", "CP932", "sjis.txt"},     {"UTF-8", "UTF-8", "utf8.txt"},
      {"UTF-16LE", "UTF-16LE", "le.txt"}, {"UTF-16BE", "UTF-16BE", "be.txt"},
      {"EUC-JP", "EUC-JP-MS", "euc.txt"},
  };
  TempFolder dir;
  const auto query = QueryFor("日本語", kAllTextForms);
  ASSERT_NE(query, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> bytes = Recode(line, c.codec, "UTF-8");
    ASSERT_TRUE(bytes);
    WriteBytes(dir / c.file, *bytes);
    PreviewRequest request;
    request.path = dir / c.file;
    request.query = query;
    const std::string first = *Recode("前置き", c.codec, "UTF-8");
    // The offset the row remembers is that of the first hit in the file's own bytes. It has to
    // match what the reading finds, or the outcome would be marked as changed.
    request.rowOffset = int64_t(first.size());
    const Read read = ReadAll(request);
    EXPECT_EQ(read.outcome.file, PreviewOutcome::File::Read);
    EXPECT_FALSE(read.outcome.changed);
    ASSERT_EQ(read.hits.size(), 2u);
    EXPECT_EQ(read.outcome.total, 2u);
    EXPECT_EQ(read.hits[0].offset, int64_t(first.size()));
    for (const PreviewHit& hit : read.hits) {
      // The decoded text is compared in UTF-8 whatever the file's encoding. The second hit ends
      // the line, so its tail is empty, and the search for an empty string below succeeds for it.
      EXPECT_EQ(hit.hit, "日本語");
      // The text after the hit decodes as the file's own text does.
      EXPECT_TRUE(line.find(hit.tail) != std::string::npos) << hit.tail;
    }
    EXPECT_EQ(read.hits[0].tail.substr(0, std::string("のテキスト").size()), "のテキスト");
    EXPECT_GT(read.hits[1].offset, read.hits[0].offset);
  }
}

TEST(PreviewHits, EachHitHasItsLineNumberLineAndTheLinesAroundInItsOwnForm) {
  // Lines 1 to 6: 一行目, 前の日本語の行, 間, (empty), 日本語と日本語, 最後.
  const std::vector<std::string> lines = {"一行目", "前の日本語の行", "間",
                                          "",       "日本語と日本語", "最後"};
  struct Case {
    const char* name;
    const char* codec;
    const char* lineBreak;  // UTF-8
  };
  const Case cases[] = {
      {"CP932, CR LF", "CP932", "\r\n"},
      {"CP932, CR", "CP932", "\r"},
      {"UTF-8, LF", "UTF-8", "\n"},
      {"UTF-8, U+2028", "UTF-8", "\u2028"},
      {"UTF-16LE, CR LF", "UTF-16LE", "\r\n"},
      {"UTF-16BE, U+2028", "UTF-16BE", "\u2028"},
      {"EUC-JP, LF", "EUC-JP-MS", "\n"},
  };
  struct Expected {
    int64_t line;
    const char *head, *hit, *tail;
    std::optional<std::string> before, after;
  };
  const Expected expected[] = {
      {2, "前の", "日本語", "の行", "一行目", "間"},
      {5, "", "日本語", "と日本語", "", "最後"},
      {5, "日本語と", "日本語", "", "", "最後"},
  };
  TempFolder dir;
  const auto query = QueryFor("日本語", kAllTextForms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? c.lineBreak : "") + lines[i];
    WriteBytes(dir / "f.txt", *Recode(text, c.codec, "UTF-8"));
    PreviewRequest request;
    request.path = dir / "f.txt";
    request.query = query;
    const Read read = ReadAll(request);
    ASSERT_EQ(read.hits.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const PreviewHit& hit = read.hits[i];
      EXPECT_EQ(hit.lineNumber, expected[i].line);
      EXPECT_EQ(hit.head, expected[i].head);
      EXPECT_EQ(hit.hit, expected[i].hit);
      EXPECT_EQ(hit.tail, expected[i].tail);
      EXPECT_EQ(hit.before, expected[i].before);
      EXPECT_EQ(hit.after, expected[i].after);
      EXPECT_FALSE(hit.headCut || hit.tailCut);
    }
  }
}

TEST(PreviewHits, AnAsciiHitsLineIsReadInTheEncodingOfItsText) {
  // "needle" matches as CP932 in every file; the text around it tells the line's encoding.
  const std::string line = "前の行\n日本語の needle です\n後の行";
  struct Case {
    const char* name;
    const char* codec;
    TextFormSet forms;
    bool readable;
  };
  // The same four checks serve both outcomes. With readable true, head, tail and both neighbours
  // must match; with false, at least one must differ, and the test does not fix what the misread
  // text looks like.
  const Case cases[] = {
      {"UTF-8 text, every encoding searched", "UTF-8", kAllTextForms, true},
      {"CP932 text, every encoding searched", "CP932", kAllTextForms, true},
      {"CP932 text, CP932 searched", "CP932", kNoFormChoice, true},
      // The search's own encoding only: the line is read as it was searched.
      {"UTF-8 text, CP932 searched", "UTF-8", kNoFormChoice, false},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "f.txt", *Recode(line, c.codec, "UTF-8"));
    PreviewRequest request;
    request.path = dir / "f.txt";
    request.query = QueryFor("needle", c.forms);
    const Read read = ReadAll(request);
    ASSERT_EQ(read.hits.size(), 1u);
    // The ASCII letters have the same bytes in CP932 and UTF-8, so the form of the hit stays Cp932
    // even where the line around it is read as UTF-8. The form therefore cannot be used to tell
    // the encoding of the line.
    EXPECT_EQ(read.hits[0].form, TextForm::Cp932);
    EXPECT_EQ(read.hits[0].head == "日本語の " && read.hits[0].tail == " です" &&
                  read.hits[0].before == "前の行" && read.hits[0].after == "後の行",
              c.readable)
        << read.hits[0].head << read.hits[0].tail;
  }
}

TEST(PreviewHits, ALongLineIsShownAroundItsHitAndTheFilesEdgesHaveNoLinesBeyond) {
  TempFolder dir;
  // Each side has to be longer than kPreviewSideBytes, or nothing would be cut and the two flags
  // would stay false. The file has no line break, which is why before and after are expected
  // without a value.
  WriteBytes(dir / "long.txt", std::string(5000, 'x') + "needle" + std::string(5000, 'y'));
  WriteBytes(dir / "edges.txt", "needle first\nmiddle\nlast needle");
  PreviewRequest request;
  request.query = QueryFor("needle", kNoFormChoice);
  request.path = dir / "long.txt";
  Read read = ReadAll(request);
  ASSERT_EQ(read.hits.size(), 1u);
  EXPECT_EQ(read.hits[0].head, std::string(kPreviewSideBytes, 'x'));
  EXPECT_EQ(read.hits[0].tail, std::string(kPreviewSideBytes, 'y'));
  EXPECT_TRUE(read.hits[0].headCut && read.hits[0].tailCut);
  EXPECT_FALSE(read.hits[0].before || read.hits[0].after);

  // Cut inside a character: the broken characters at the cuts are left out.
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "あ";
  WriteBytes(dir / "cut.txt", wide + "needle" + wide);
  request.path = dir / "cut.txt";
  request.query = QueryFor("needle", kAllTextForms);
  read = ReadAll(request);
  ASSERT_EQ(read.hits.size(), 1u);
  std::string side;
  // あ takes 3 bytes in UTF-8, and the division drops the remainder. A side of 1000 bytes, for
  // example, would give 333 characters or 999 bytes, and the odd byte left at the cut must not
  // appear as a broken character.
  for (size_t i = 0; i < kPreviewSideBytes / 3; ++i) side += "あ";
  EXPECT_EQ(read.hits[0].head, side);
  EXPECT_EQ(read.hits[0].tail, side);

  request.path = dir / "edges.txt";
  request.query = QueryFor("needle", kNoFormChoice);
  read = ReadAll(request);
  ASSERT_EQ(read.hits.size(), 2u);
  // The file's first line has nothing before it and its last nothing after it, so both are
  // nullopt. The line "middle" lies between the hits and serves as the after of one and the before
  // of the other.
  EXPECT_EQ(read.hits[0].before, std::nullopt);
  EXPECT_EQ(read.hits[0].after, "middle");
  EXPECT_EQ(read.hits[1].lineNumber, 3);
  EXPECT_EQ(read.hits[1].before, "middle");
  EXPECT_EQ(read.hits[1].after, std::nullopt);

  // A byte-order mark is no text of the first line, in the hit's form or before ASCII text.
  WriteBytes(dir / "le.txt", *Recode("\uFEFF前の日本語\n次", "UTF-16LE", "UTF-8"));
  // The letter after the mark must not be a hexadecimal digit, since a \x escape takes in all such
  // digits that follow. The "t" of "the" ends it at BF; a word starting with "a" to "f" would
  // change the bytes.
  WriteBytes(dir / "u8.txt", "\xEF\xBB\xBFthe needle\nnext");
  struct Marked {
    const char* file;
    const char* content;
    const char* head;
  };
  for (const Marked& m : {Marked{"le.txt", "日本語", "前の"}, Marked{"u8.txt", "needle", "the "}}) {
    SCOPED_TRACE(m.file);
    request.path = dir / m.file;
    request.query = QueryFor(m.content, kAllTextForms);
    read = ReadAll(request);
    ASSERT_EQ(read.hits.size(), 1u);
    EXPECT_EQ(read.hits[0].head, m.head);
  }
}

TEST(PreviewHits, TheFirstHitComesAloneThenTheBoundStopsBuildingAndTheRestAreCounted) {
  TempFolder dir;
  std::string text;
  // Each line is 10 bytes with the hit 3 bytes in, so hit number i, counted from 0, lies at 10 * i
  // + 3. The checks below rest on this: a bound of 1000 would put the last hit built at 9993,
  // while the total still counts all 2500.
  for (int i = 0; i < 2500; ++i) text += "xx needle\n";
  WriteBytes(dir / "many.txt", text);
  const auto query = QueryFor("needle", kNoFormChoice);
  PreviewRequest request;
  request.path = dir / "many.txt";
  request.query = query;
  request.rowOffset = 3;
  Read read = ReadAll(request);
  EXPECT_EQ(read.outcome.total, 2500u);
  ASSERT_EQ(read.hits.size(), kPreviewHitBound);
  ASSERT_FALSE(read.batches.empty());
  EXPECT_EQ(read.batches.front(), 1u);  // shown before the second is looked for
  EXPECT_EQ(read.hits.back().offset, int64_t(10 * (kPreviewHitBound - 1) + 3));
  EXPECT_FALSE(read.outcome.changed);

  // The next hits, asked for after the first thousand: the row's first hit is still the first.
  request.skip = 2000;
  read = ReadAll(request);
  EXPECT_EQ(read.outcome.total, 2500u);
  ASSERT_EQ(read.hits.size(), 500u);
  EXPECT_EQ(read.hits.front().offset, 20003);
  EXPECT_FALSE(read.outcome.changed);
}

TEST(PreviewHits, AFileGoneUnreadableOrChangedSinceItsRowWasReadIsToldSo) {
  TempFolder dir;
  WriteBytes(dir / "a.txt", "12345needle and more");
  struct stat st {};
  // Size and time are taken from the file just written, so the "as read" case matches it exactly.
  // The other cases move one value away from that.
  ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  const auto query = QueryFor("needle", kNoFormChoice);

  struct Case {
    const char* name;
    std::string path;
    std::optional<uint64_t> size;
    std::optional<int64_t> mtime;
    // Offset of the first hit as the row knows it; -1 stands for a row listed without a hit, so
    // finding one counts as a change.
    int64_t rowOffset;
    PreviewOutcome::File file;
    bool changed;
    uint64_t hits;
  };
  const uint64_t size = uint64_t(st.st_size);
  const int64_t mtime = st.st_mtim.tv_sec;
  // The hit lies at 5, after "12345". A size or time without a value is not compared, but the
  // offset still is: 5 passes, while 2 or -1 marks the file as changed. A changed file still gives
  // its hit. A missing or unreadable one gives none and is not called changed, even where the row
  // has a size and time.
  const Case cases[] = {
      {"as read", dir / "a.txt", size, mtime, 5, PreviewOutcome::File::Read, false, 1},
      {"nothing read yet", dir / "a.txt", {}, {}, 5, PreviewOutcome::File::Read, false, 1},
      {"other size", dir / "a.txt", size + 1, mtime, 5, PreviewOutcome::File::Read, true, 1},
      {"other date", dir / "a.txt", size, mtime - 60, 5, PreviewOutcome::File::Read, true, 1},
      {"first hit moved", dir / "a.txt", size, mtime, 2, PreviewOutcome::File::Read, true, 1},
      {"a hit in a file listed without",
       dir / "a.txt",
       {},
       {},
       -1,
       PreviewOutcome::File::Read,
       true,
       1},
      {"gone", dir / "gone.txt", size, mtime, 5, PreviewOutcome::File::Missing, false, 0},
      {"in a gone folder", dir / "no/a.txt", {}, {}, 5, PreviewOutcome::File::Missing, false, 0},
      // Never opened: the read would wait for a writer for good.
      {"a FIFO", dir / "fifo.txt", {}, {}, 0, PreviewOutcome::File::Unreadable, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewRequest request;
    request.path = c.path;
    request.query = query;
    request.size = c.size;
    request.mtime = c.mtime;
    request.rowOffset = c.rowOffset;
    const Read read = ReadAll(request);
    EXPECT_EQ(read.outcome.file, c.file);
    EXPECT_EQ(read.outcome.changed, c.changed);
    EXPECT_EQ(read.hits.size(), c.hits);
  }
}

TEST(PreviewHits, RtfHitsShowTheirPlainTextAndByteListsTheirBytes) {
  TempFolder dir;
  // 日本 in CP932 escapes: the hit lies in the plain text.
  WriteBytes(dir / "s.rtf", "{\\rtf1\\ansi before \\'93\\'fa\\'96\\'7b after}");
  // The length is passed because the bytes include a zero, at which a plain C string would end.
  // The 8 bytes are "xy", the three searched ones, 00 and "zz".
  WriteBytes(dir / "b.bin", std::string("xy\x64\x26\xf5\x00zz", 8));
  PreviewRequest request;
  request.path = dir / "s.rtf";
  request.query = QueryFor("日本", kNoFormChoice);
  Read read = ReadAll(request);
  ASSERT_EQ(read.hits.size(), 1u);
  // The escapes take 16 characters in the file and decode to two. The tail stops before the
  // closing brace, which is RTF markup and no part of the text.
  EXPECT_EQ(read.hits[0].hit, "日本");
  EXPECT_EQ(read.hits[0].tail, " after");

  request.path = dir / "b.bin";
  // Decimal and hexadecimal numbers may be mixed in the list: 100 is 0x64 and 38 is 0x26, so the
  // search is for 64 26 F5, found at offset 2 behind "xy".
  request.query = QueryFor(",100,38,0xF5", kNoFormChoice, true);
  ASSERT_NE(request.query, nullptr);
  request.bytesShown = true;
  request.byteDisplay = 0;
  read = ReadAll(request);
  ASSERT_EQ(read.hits.size(), 1u);
  EXPECT_EQ(read.hits[0].offset, 2);
  EXPECT_EQ(read.hits[0].hit, "64,26,F5");
  EXPECT_EQ(read.hits[0].tail, ",00,7A,7A");
  // The same hit shown as characters: 64 is "d", 26 is "&", and F5, which is not ASCII, becomes a
  // dot.
  request.byteDisplay = 1;
  read = ReadAll(request);
  ASSERT_EQ(read.hits.size(), 1u);
  EXPECT_EQ(read.hits[0].hit, "d&.");
}

// In both documents the hit lies in the second sheet or slide, so a label that named the first
// would fail. Slides count from 1. The cell B7 begins with the searched word, which leaves its
// head empty, and the text of the other sheet does not run into it.
TEST(PreviewHits, ADocumentsHitsAreReadFromItsTextWithTheirSheetOrSlide) {
  TempFolder dir;
  testing_support::WriteZip(
      dir / "b.xlsx",
      testing_support::Xlsx({{"一覧", {{"A1", "見出し"}}}, {"集計", {{"B7", "極秘資料"}}}}));
  testing_support::WriteZip(dir / "s.pptx",
                            testing_support::Pptx({{"表紙", ""}, {"二枚目の極秘資料", ""}}));
  struct Case {
    const char* file;
    std::string head;
    TextLabel::Kind kind;
    uint32_t number;
    std::string sheet, cell;
  };
  const Case cases[] = {
      {"b.xlsx", "", TextLabel::Kind::Cell, 0, "集計", "B7"},
      {"s.pptx", "二枚目の", TextLabel::Kind::Slide, 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PreviewRequest request;
    request.path = dir / c.file;
    request.query = QueryFor("極秘", kNoFormChoice);
    const Read read = ReadAll(request);
    ASSERT_EQ(read.hits.size(), 1u);
    const PreviewHit& hit = read.hits[0];
    EXPECT_EQ(hit.head, c.head);
    EXPECT_EQ(hit.hit, "極秘");
    EXPECT_EQ(hit.tail, "資料");
    // The label is optional, so its presence is asserted before it is read. The number is compared
    // for a slide, the sheet and cell names for a cell; the unused fields in the table are
    // fillers.
    ASSERT_TRUE(hit.label);
    EXPECT_EQ(hit.label->kind, c.kind);
    if (c.kind == TextLabel::Kind::Cell) {
      EXPECT_EQ(hit.label->sheet, c.sheet);
      EXPECT_EQ(hit.label->cell, c.cell);
    } else {
      EXPECT_EQ(hit.label->number, c.number);
    }
  }
}

TEST(PreviewHits, AStopEndsTheReadingAtOnce) {
  TempFolder dir;
  // The hit sits behind 4 MiB of other text, so a reading that ignored the flag would go on to
  // deliver it and fail the count below.
  WriteBytes(dir / "a.txt", std::string(4 << 20, 'a') + "needle");
  PreviewRequest request;
  request.path = dir / "a.txt";
  request.query = QueryFor("needle", kNoFormChoice);
  // The flag is up before the call, so the test needs no second thread and does not depend on
  // timing.
  std::atomic<bool> stop{true};
  size_t delivered = 0;
  const PreviewOutcome outcome = ReadPreview(
      request, [&](std::vector<PreviewHit>&& hits) { delivered += hits.size(); }, stop);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(delivered, 0u);
  EXPECT_FALSE(outcome.changed);  // a stopped count says nothing of the file
}

}  // namespace
}  // namespace corvela
