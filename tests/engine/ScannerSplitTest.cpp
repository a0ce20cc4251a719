// A large file cut into pieces that several threads scan: the first hit is the one a scan from
// the start finds, at the pieces' edges too, in every encoding.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "engine/Cp932.h"
#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"
#include "engine/SplitScan.h"

namespace corvela {
namespace {

using testing_support::Cat;
using testing_support::Hex;
using testing_support::PieceHelpers;
using testing_support::SplittingScanner;
using testing_support::TempFolder;

constexpr uint64_t kPiece = 64;

std::string Repeat(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out.append(unit);
  return out;
}

struct EdgeCase {
  const char* what;
  std::string data;
  std::string content;  // CP932
  TextFormSet forms = kNoFormChoice;
  bool skipBreaks = false;
  std::optional<int64_t> expected;
};

// 亜 (CP932 88 9F, EUC-JP B0 A1, JIS 30 21) and the characters whose runs hide it one byte off:
// CP932 9F 88 read across two 亜, EUC-JP A1 B0, JIS 21 30.
std::vector<EdgeCase> EdgeCases() {
  const std::string x(1, 'x');
  return {
      {"a hit across a piece's edge", Cat({Repeat(x, 126), "Quokka", Repeat(x, 100)}), "Quokka",
       kNoFormChoice, false, 126},
      {"a hit at a piece's first byte", Cat({Repeat(x, 128), "Quokka", Repeat(x, 100)}), "Quokka",
       kNoFormChoice, false, 128},
      {"a hit in a piece's last bytes before one in the next",
       Cat({Repeat(x, 122), "Quokka", Repeat(x, 10), "Quokka", x}), "Quokka", kNoFormChoice, false,
       122},
      {"hits in two pieces: the earlier piece's",
       Cat({Repeat(x, 70), "Quokka", Repeat(x, 224), "Quokka", Repeat(x, 50)}), "Quokka",
       kNoFormChoice, false, 70},
      {"a hit in the file's last bytes", Cat({Repeat(x, 250), "Quokka"}), "Quokka", kNoFormChoice,
       false, 250},
      {"a line break skipped inside a hit across an edge",
       Cat({Repeat(x, 125), "Quo\r\nkka", Repeat(x, 60)}), "Quokka", kNoFormChoice, true, 125},
      {"no hit in any piece", Repeat(x, 400), "Quokka", kNoFormChoice, false, std::nullopt},
      // Runs of lead bytes from an odd offset: every piece's look back guesses the second
      // bytes one off, and the pieces are searched again from the state before them.
      {"CP932 second bytes across the edges", Cat({x, Repeat(Hex("88 9F"), 100), x, Hex("9F 88")}),
       Hex("9F 88"), kNoFormChoice, false, 202},
      {"an EUC-JP character begun before the edge",
       Cat({x, Repeat(Hex("A1 B0"), 100), x, Hex("B0 A1"), x}), Hex("88 9F"),
       FormBit(TextForm::EucJp), false, 202},
      // The escape lies far behind every later piece's look back.
      {"an ISO-2022-JP escape long before the edge",
       Cat({Hex("1B 24 42"), Repeat(Hex("21 30"), 80), Hex("30 21"), Repeat(Hex("21 30"), 20)}),
       Hex("88 9F"), FormBit(TextForm::Iso2022Jp), false, 163},
      {"a binary file: a hit on any byte in a later piece",
       Cat({std::string(1, '\0'), Repeat(x, 150), Repeat(Hex("88 9F"), 40)}), Hex("9F 88"),
       kNoFormChoice, false, 152},
      {"a UTF-16LE hit at an even offset across an edge",
       Cat({Repeat(x, 126), Hex("51 00 75 00 6F 00"), Repeat(x, 60)}), "Quo",
       FormBit(TextForm::Utf16Le), false, 126},
      {"bytes that start like a document but are none",
       Cat({"%PDF-1.4 ", Repeat(x, 120), "Quokka", Repeat(x, 40)}), "Quokka", kNoFormChoice, false,
       129},
  };
}

TEST(ScannerSplitTest, HitsAtThePiecesEdgesAreTheHitsOfAScanFromTheStart) {
  TempFolder dir;
  for (const EdgeCase& c : EdgeCases()) {
    SCOPED_TRACE(c.what);
    OptionBoxes boxes;
    boxes.optionsOn = true;
    boxes.caseSensitive = true;
    boxes.skipLineBreaks = c.skipBreaks;
    boxes.textForms = c.forms;
    const auto compiled = testing_support::CompileAsRun(c.content, boxes);
    ASSERT_TRUE(compiled.has_value());
    const std::string path = dir.File("edge.txt", c.data);
    Scanner whole;
    const ScanOutcome expected = whole.ScanCandidate(path, compiled->pattern, compiled->options);
    ASSERT_EQ(expected.offset, c.expected);
    // No helper (the owner scans every piece, in order) and three racing for them; a look back
    // of a few bytes (a short block) and of the whole file before the piece.
    for (unsigned threads : {0u, 3u}) {
      PieceHelpers helpers(threads);
      for (size_t block : {size_t{5}, size_t{16}, size_t{4096}}) {
        const auto split = SplittingScanner(block, kPiece, helpers);
        const ScanOutcome got = split->ScanCandidate(path, compiled->pattern, compiled->options);
        EXPECT_EQ(got.offset, c.expected) << threads << " helpers, block " << block;
        EXPECT_EQ(got.length, expected.length) << threads << " helpers, block " << block;
        EXPECT_EQ(got.form, expected.form) << threads << " helpers, block " << block;
        EXPECT_EQ(got.error, 0);
      }
      EXPECT_EQ(helpers.Offers(), 3u) << "every scan was cut into pieces";
    }
  }
}

// Offers the pieces and asks for the stop at once, as a run stopped meanwhile would.
class StoppingHelp : public ScanHelp {
 public:
  explicit StoppingHelp(std::atomic<bool>& stop) : stop_(stop) {}
  bool Offer(SplitScan&) override {
    stop_.store(true);
    return true;
  }
  void Withdraw(SplitScan&) override {}

 private:
  std::atomic<bool>& stop_;
};

TEST(ScannerSplitTest, TheStopReachesEveryPiece) {
  TempFolder dir;
  const auto compiled = testing_support::CompileAsRun("Quokka", OptionBoxes{});
  ASSERT_TRUE(compiled.has_value());
  const std::string path = dir.File("late.txt", Cat({Repeat("x", 1000), "Quokka"}));
  std::atomic<bool> stop{false};
  StoppingHelp help(stop);
  const auto split = SplittingScanner(16, kPiece, help);
  // The hit lies in the last piece: no piece may go on to it once the stop is asked for.
  const ScanOutcome cut = split->ScanCandidate(path, compiled->pattern, compiled->options, &stop);
  EXPECT_EQ(cut.offset, std::nullopt);
  EXPECT_EQ(cut.error, 0);
  stop = false;
  PieceHelpers helpers(2);
  split->SetScanHelp(&helpers);
  EXPECT_EQ(split->ScanCandidate(path, compiled->pattern, compiled->options, &stop).offset, 1000);
}

TEST(ScannerSplitTest, OnlyFilesOfTheSizeAreCutAndNeverRtfNorForAnExpression) {
  TempFolder dir;
  const auto compiled = testing_support::CompileAsRun("Quokka", OptionBoxes{});
  ASSERT_TRUE(compiled.has_value());
  PieceHelpers helpers(2);
  const auto split = SplittingScanner(16, kPiece, helpers, 200);
  const std::string small = dir.File("small.txt", Cat({Repeat("x", 150), "Quokka"}));
  const std::string large = dir.File("large.txt", Cat({Repeat("x", 250), "Quokka"}));
  const std::string rtf = dir.File("large.rtf", Cat({"{\\rtf1 ", Repeat("x", 250), "Quokka", "}"}));
  EXPECT_EQ(split->ScanCandidate(small, compiled->pattern, compiled->options).offset, 150);
  EXPECT_EQ(helpers.Offers(), 0u);
  EXPECT_EQ(split->ScanCandidate(large, compiled->pattern, compiled->options).offset, 250);
  EXPECT_EQ(helpers.Offers(), 1u);
  // An RTF file's hit is an offset in its text, which only a scan from the start can tell.
  Scanner whole;
  const auto inText = whole.ScanCandidate(rtf, compiled->pattern, compiled->options).offset;
  ASSERT_TRUE(inText.has_value());
  EXPECT_EQ(split->ScanCandidate(rtf, compiled->pattern, compiled->options).offset, inText);
  EXPECT_EQ(helpers.Offers(), 1u);
  // An expression may look back before a piece's start.
  OptionBoxes boxes;
  boxes.regex = true;
  const auto expression = testing_support::CompileAsRun("(?<=x)Quo", boxes);
  ASSERT_TRUE(expression.has_value());
  EXPECT_EQ(split->ScanCandidate(large, expression->pattern, expression->options).offset, 250);
  EXPECT_EQ(helpers.Offers(), 1u);
}

}  // namespace
}  // namespace corvela
