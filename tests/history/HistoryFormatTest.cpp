// The history file's bytes: the exact layout written, what is read from hand-made files, and
// round trips that must keep every entry.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "history/HistoryFile.h"
#include "support/ResultAssert.h"

namespace corvela {
namespace {

using testing_support::ValueOrFail;

// Checks FormatHistoryText and ParseHistoryText in memory, without touching the disk. Literal byte
// strings pin the layout that is written, a table of records goes through format, parse and format
// again, and a second table feeds hand-made bytes to the parser alone. Record builds both inputs
// and expectations, its arguments being the name, the contents, the option bits and the hits. The
// last test covers the conversion between option bits and boxes.
HistoryRecord Record(std::string name, std::vector<std::string> contents, int bits, HitList hits) {
  return HistoryRecord{std::move(name), std::move(contents), bits, std::move(hits)};
}

// An entry whose offset text is kept as it stood, shown from `offset`.
Hit Kept(std::string path, int64_t offset, std::string_view text) {
  return Hit{std::move(path), offset, TextForm::Cp932, KeptOffsetText(text)};
}

TEST(HistoryFormat, WritesHeaderThenFolderSectionsInFirstOccurrenceOrder) {
  HistoryRecord r = Record("abc", {"abc"}, 1,
                           {{"/home/u/docs/memo.txt", 120},
                            {"/x.bin", 0},
                            {"/home/u/docs/plan.doc", 4},
                            {"/home/u/docs/memo.txt", 7}});
  HistoryText text = ValueOrFail(FormatHistoryText(r));
  // memo.txt occurs twice: its line stays where the first hit put it but carries the last offset,
  // 7 rather than 120. plan.doc joins the section already opened for its folder, although /x.bin
  // comes between them in the record.
  EXPECT_EQ(text.bytes,
            "[abc]\r\nVelto=Ver 1.0\r\nlist=abc\\@\\\r\nfrg=1\r\n\r\n"
            "[/home/u/docs]\r\nmemo.txt=7\r\nplan.doc=4\r\n\r\n"
            "[/]\r\nx.bin=0\r\n\r\n");
  EXPECT_TRUE(text.leftOut.empty());
}

TEST(HistoryFormat, ContentListEncodingAndEmptyHeader) {
  EXPECT_EQ(ValueOrFail(FormatHistoryText(Record("", {}, 0, {}))).bytes,
            "[]\r\nVelto=Ver 1.0\r\nlist=\r\nfrg=0\r\n\r\n");
  // The separator follows each content, the last one included. Leading blanks are dropped on
  // writing, so "  abc" becomes "abc", while the trailing blanks of "x y  " stay.
  EXPECT_EQ(ValueOrFail(FormatHistoryText(Record("n", {"  abc", "x y  "}, 15, {}))).bytes,
            "[n]\r\nVelto=Ver 1.0\r\nlist=abc\\@\\x y  \\@\\\r\nfrg=15\r\n\r\n");
}

// CP932: 0x83 0x5C is katakana "so", 0x95 0x5C a kanji; their second byte is a backslash.
const std::string kSo = "\x83\x5C";
const std::string kHyo = "\x95\x5C";

TEST(HistoryFormat, Cp932SecondByteBackslashIsNeverASeparator) {
  // "so@" followed by the separator: bytes 83 5C 40 5C 40 5C. A byte-blind scan would find
  // the separator at the second byte and split the content in the wrong place.
  HistoryRecord r = Record(kSo + kHyo, {kSo + "@", kHyo + "\\"}, 2,
                           {{"/d/" + kSo + "/" + kHyo + ".txt", 3}, {"/d/" + kSo + "/b", 9}});
  HistoryText text = ValueOrFail(FormatHistoryText(r));
  // The second content ends in a real backslash, so with its separator it gives 95 5C 5C 5C 40 5C:
  // the kanji takes the first two bytes, the content's own backslash the third, and the separator
  // the last three.
  const std::string expected = "[" + kSo + kHyo + "]\r\nVelto=Ver 1.0\r\nlist=" + kSo + "@\\@\\" +
                               kHyo + "\\\\@\\\r\nfrg=2\r\n\r\n[/d/" + kSo + "]\r\n" + kHyo +
                               ".txt=3\r\nb=9\r\n\r\n";
  EXPECT_EQ(text.bytes, expected);
  EXPECT_EQ(ParseHistoryText(text.bytes), r);
}

// One record for the round trip. expectedHits is filled in only where grouping by folder changes
// the order of the hits.
struct RoundTripCase {
  const char* what;
  HistoryRecord record;
  HitList expectedHits;  // empty: the record's own hits
};

// Names the case in test listings; without it GoogleTest prints the object's bytes, pointers
// included, so the registered test names would change from build to build.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.what;
}

class HistoryRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(HistoryRoundTrip, WriteReadWriteKeepsEveryEntryAndTheBytes) {
  const RoundTripCase& c = GetParam();
  HistoryText first = ValueOrFail(FormatHistoryText(c.record));
  ASSERT_TRUE(first.leftOut.empty());
  HistoryRecord read = ParseHistoryText(first.bytes);
  HistoryRecord expected = c.record;
  // An empty list stands for "same as the input", so a case cannot use it to expect that the hits
  // are lost.
  if (!c.expectedHits.empty()) expected.hits = c.expectedHits;
  EXPECT_EQ(read, expected);
  // Grouping has to settle after one pass: a record read back is already in section order, so
  // formatting it again must not move a line.
  EXPECT_EQ(ValueOrFail(FormatHistoryText(read)).bytes, first.bytes);
}

// Several cases guard how a path is split and rejoined. An entry's offset follows the last '=', so
// "/p/=" at -1 is written "==-1" and still reads back. A section ending in '/' gets no further
// slash, so storing /a//b as b under [/a/] would return /a/b. Where the history name equals a
// folder, two sections carry the same title, and only position tells the header from the folder.
// The offset 4294967296 is 2 to the 32nd, so it needs more than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRoundTrip,
    testing::Values(
        RoundTripCase{"names differing in case only are two entries",
                      Record("q", {"q"}, 0, {{"/f/Q.txt", 1}, {"/f/q.txt", 2}}),
                      {}},
        RoundTripCase{"folders differing in case only are two sections",
                      Record("q", {"q"}, 0, {{"/A/x", 1}, {"/a/x", 2}, {"/A/y", 3}}),
                      {{"/A/x", 1}, {"/A/y", 3}, {"/a/x", 2}}},
        RoundTripCase{"file names holding '=' keep their whole name",
                      Record("e", {"e"}, 8, {{"/p/a=b.txt", 5}, {"/p/=", -1}, {"/p/x==", 0}}),
                      {}},
        RoundTripCase{"a file name that begins with ';' is an entry, not a comment",
                      Record("s", {"s"}, 0, {{"/p/;notes.txt", 12}}),
                      {}},
        RoundTripCase{"names that are not UTF-8 survive byte for byte",
                      Record("b", {"b"}, 0, {{"/t/\xff\xfe\x80.bin", 4294967296}}),
                      {}},
        RoundTripCase{
            "file in the root folder", Record("r", {"r"}, 0, {{"/vmlinuz", 0}, {"/etc/x", 1}}), {}},
        RoundTripCase{"paths holding '//' read back byte for byte",
                      Record("d", {"d"}, 0, {{"/a//b", 1}, {"//c", 2}, {"/u//", 3}, {"/a/b", 4}}),
                      {}},
        RoundTripCase{"history name equal to a folder keeps those entries",
                      Record("/home/u", {"/home/u"}, 3, {{"/home/u/a", 1}, {"/home/u/b", 2}}),
                      {}},
        RoundTripCase{"history name equal to the root folder",
                      Record("/", {"/"}, 0, {{"/a", 1}, {"/b/c", 2}}),
                      {}},
        RoundTripCase{"empty name and paths without a folder",
                      Record("", {}, 0, {{"rel.txt", 1}, {"rel2", 2}}),
                      {}},
        RoundTripCase{"header only", Record("abc", {"abc", "x y"}, 5, {}), {}},
        RoundTripCase{"entries come back grouped by folder in first-hit order",
                      Record("g", {"g"}, 0,
                             {{"/b/1", 1}, {"/a/2", 2}, {"/b/3", 3}, {"/c/4", 4}, {"/a/5", 5}}),
                      {{"/b/1", 1}, {"/b/3", 3}, {"/a/2", 2}, {"/a/5", 5}, {"/c/4", 4}}}),
    [](const testing::TestParamInfo<RoundTripCase>& tested) {
      // GoogleTest allows only letters, digits and underscores here, which rules out the
      // descriptions. The number is the position in the table, so inserting a case renames those
      // after it.
      return "case" + std::to_string(tested.index);
    });

TEST(HistoryFormat, PathWithLineBreakIsLeftOutAndReported) {
  HistoryRecord r =
      Record("n", {"n"}, 0, {{"/a/ok1", 1}, {"/a/bad\nname", 2}, {"/a\r/x", 3}, {"/a/ok2", 4}});
  HistoryText text = ValueOrFail(FormatHistoryText(r));
  // Unlike a break in the header, a bad path does not fail the call: the other entries are written
  // and the dropped paths are listed in record order. The second one has its break in the folder
  // part.
  EXPECT_EQ(text.leftOut, (std::vector<std::string>{"/a/bad\nname", "/a\r/x"}));
  EXPECT_EQ(ParseHistoryText(text.bytes).hits, (HitList{{"/a/ok1", 1}, {"/a/ok2", 4}}));
}

// An offset text that is not a plain decimal number is carried as it stands: read, shown from the
// offset it reads as (0 for no number), and written back unchanged by the next save. A new offset
// (a narrowing search found another first hit) is written as its number.
TEST(HistoryFormat, OffsetTextsThatAreNoPlainNumberAreWrittenBackAsTheyStood) {
  const struct {
    const char* text;
    int64_t shown;
  } cases[] = {
      {"abc", 0}, {"", 0},    {"007", 7}, {"+5", 0}, {"1e3", 0}, {"99999999999999999999", 0},
      {"-1", -1}, {"12", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file =
        std::string("[n]\r\nVelto=Ver 1.0\r\nlist=\r\nfrg=0\r\n\r\n[/d]\r\nx=") + c.text +
        "\r\n\r\n";
    HistoryRecord read = ParseHistoryText(file);
    ASSERT_EQ(read.hits.size(), 1u);
    EXPECT_EQ(read.hits[0].path, "/d/x");
    EXPECT_EQ(read.hits[0].offset, c.shown);
    EXPECT_EQ(FormatHitLine(read.hits[0]), std::string("/d/x=") + c.text);
    // Through the hit list a window holds, and back.
    const HitList held = read.hits.ToHitList();
    read.hits = held;
    EXPECT_EQ(ValueOrFail(FormatHistoryText(read)).bytes, file);

    HitList changed = held;
    changed[0].offset = c.shown + 5;
    read.hits = changed;
    const std::string line = "\r\nx=" + std::to_string(c.shown + 5) + "\r\n";
    EXPECT_NE(ValueOrFail(FormatHistoryText(read)).bytes.find(line), std::string::npos);
  }
}

TEST(HistoryFormat, AKeptOffsetTextNeverMakesItsEntryReadAsASection) {
  // "[a" with the kept text "b]" would be the line "[a=b]", a section of its own when read.
  HistoryRecord read = ParseHistoryText("n\r\n/d/[a=b]\r\n/d/c=b]\r\n");
  ASSERT_EQ(read.hits.size(), 2u);
  const std::string written = ValueOrFail(FormatHistoryText(read)).bytes;
  EXPECT_NE(written.find("\r\n[a=0\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\nc=b]\r\n"), std::string::npos);  // nothing to fear: kept
  const HistoryRecord again = ParseHistoryText(written);
  ASSERT_EQ(again.hits.size(), 2u);
  EXPECT_EQ(again.hits[0].path, "/d/[a");
  EXPECT_EQ(again.hits[0].offset, 0);
  EXPECT_EQ(again.hits[1].path, "/d/c");
}

// The regex box is kept beside the option bits, in a key of its own after them: the three keys
// an older reader knows stand as before, and a file without the key is no regex search.
TEST(HistoryFormat, RegexBoxIsItsOwnHeaderKeyAfterTheOptionBits) {
  HistoryRecord record = Record("表\\d+", {"表\\d+"}, 4, {{"/d/a.txt", 7}});
  record.textForms = kAllTextForms;
  record.regex = true;
  const std::string bytes = ValueOrFail(FormatHistoryText(record)).bytes;
  EXPECT_EQ(bytes,
            "[表\\d+]\r\nVelto=Ver 1.0\r\nlist=表\\d+\\@\\\r\nfrg=4\r\nencoding=auto\r\n"
            "regex=1\r\n\r\n[/d]\r\na.txt=7\r\n\r\n");
  EXPECT_EQ(ParseHistoryText(bytes), record);
  record.regex = false;
  const std::string plain = ValueOrFail(FormatHistoryText(record)).bytes;
  EXPECT_EQ(plain.find("regex"), std::string::npos);
  EXPECT_FALSE(ParseHistoryText(plain).regex);
  EXPECT_FALSE(ParseHistoryText("[n]\r\nfrg=4\r\nregex=0\r\n").regex);
}

TEST(HistoryFormat, HeaderHoldingALineBreakIsRefused) {
  // Written raw, the break would end the header early: reading back would lose the name, the
  // contents, the option bits and the first folder's entries.
  const struct {
    HistoryRecord record;
    const char* reason;
  } cases[] = {
      {Record("ab\ncd", {"x"}, 1, {{"/a/1", 1}}), "履歴名に改行コードが含まれています"},
      {Record("ab\rcd", {"x"}, 1, {{"/a/1", 1}}), "履歴名に改行コードが含まれています"},
      {Record("n", {"ok", "ab\r\ncd"}, 1, {{"/a/1", 1}}), "検索内容に改行コードが含まれています"},
  };
  // LF alone, CR alone and CRLF are all refused, and a good first content does not excuse a bad
  // second one. The message tells whether the name or a content is at fault.
  for (const auto& c : cases) {
    const Result<HistoryText> text = FormatHistoryText(c.record);
    ASSERT_FALSE(text.ok()) << c.record.name;
    EXPECT_EQ(text.error(), c.reason);
  }
}

struct ParseCase {
  const char* what;
  std::string bytes;
  HistoryRecord expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.what;
}

class HistoryParse : public testing::TestWithParam<ParseCase> {};

// ParseHistoryText returns a plain record, with no way to report an error, so damaged input shows
// up as default values or dropped lines.
TEST_P(HistoryParse, ReadsEachCase) {
  EXPECT_EQ(ParseHistoryText(GetParam().bytes), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryParse,
    testing::Values(
        ParseCase{"empty file", "", Record("", {}, 0, {})},
        ParseCase{"plain form: first line is the name",
                  "my name\r\n/a/b.txt=12\r\n/c=d=-1\n\r\n/e\r",
                  Record("my name", {}, 0, {{"/a/b.txt", 12}, {"/c=d", -1}, Kept("/e", 0, "")})},
        ParseCase{"header without any keys: options clear, list empty", "[n]\r\n[/x]\r\na=1\r\n",
                  Record("n", {}, 0, {{"/x/a", 1}})},
        ParseCase{"version marker not examined, hexadecimal frg",
                  "[n]\r\nVelto=Ver 9\r\nfrg=0xC\r\nlist=a\\@\\b\\@\\\r\n",
                  Record("n", {"a", "b"}, 12, {})},
        ParseCase{"unreadable frg reads as 0", "[n]\r\nfrg=abc\r\n", Record("n", {}, 0, {})},
        ParseCase{"first line with a key counts",
                  "[n]\r\nlist=first\\@\\\r\nlist=second\\@\\\r\nfrg=1\r\nfrg=2\r\n"
                  "[/d]\r\nk=1\r\nk=2\r\nj=3\r\n",
                  Record("n", {"first"}, 1, {{"/d/k", 1}, {"/d/k", 1}, {"/d/j", 3}})},
        ParseCase{"keys compare byte for byte", "[n]\r\nLIST=x\\@\\\r\nFrg=3\r\n",
                  Record("n", {}, 0, {})},
        ParseCase{"lines before the first section and empty lines are dropped",
                  "junk=1\r\n\r\n[n]\r\n\r\nfrg=4\r\n\r\n[/d]\r\n\r\na=5\r\n",
                  Record("n", {}, 4, {{"/d/a", 5}})},
        ParseCase{"LF-only and CR-only line ends", "[n]\nlist=a\\@\\\nfrg=2\n[/d]\ra=1\rb=2\r",
                  Record("n", {"a"}, 2, {{"/d/a", 1}, {"/d/b", 2}})},
        ParseCase{"an unreadable offset is shown from 0 and its text kept; a line without '=' too",
                  "[n]\r\n[/d]\r\na=xyz\r\nb\r\nc=\r\nd=007\r\na=1\r\n",
                  Record("n", {}, 0,
                         {Kept("/d/a", 0, "xyz"), Kept("/d/b", 0, ""), Kept("/d/c", 0, ""),
                          Kept("/d/d", 7, "007"), Kept("/d/a", 0, "xyz")})},
        ParseCase{"section named like a folder with a trailing '/' adds none",
                  "[n]\r\n[/]\r\na=1\r\n[/x/]\r\nb=2\r\n[]\r\nc=3\r\n",
                  Record("n", {}, 0, {{"/a", 1}, {"/x/b", 2}, {"c", 3}})},
        ParseCase{"a content holding the separator comes back as two; blanks trimmed",
                  "[n]\r\nlist=  a\\@\\b \\@\\  \r\n", Record("n", {"a", "b"}, 0, {})}),
    [](const testing::TestParamInfo<ParseCase>& tested) {
      return "case" + std::to_string(tested.index);
    });

TEST(HistoryOptionBits, BoxesAndBitsAgree) {
  OptionBoxes boxes;
  for (int bits = 0; bits < 16; ++bits) {
    // The same boxes are reused, so bits must be cleared as well as set: going from 7 to 8 turns
    // three boxes off and one on.
    ApplyOptionBits(bits, boxes);
    EXPECT_EQ(OptionBitsOf(boxes), bits);
  }
  // The loop leaves all four boxes on, so this call has to clear three. It also ties bit value 2
  // to one named box, which the loop would not notice if two bits were swapped in both directions.
  ApplyOptionBits(2, boxes);
  EXPECT_FALSE(boxes.caseSensitive);
  EXPECT_TRUE(boxes.distinguishWidthKana);
  EXPECT_FALSE(boxes.skipLineBreaks);
  EXPECT_FALSE(boxes.commaIsText);
}

}  // namespace
}  // namespace corvela
