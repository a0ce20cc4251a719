/*
 * Checks that text pulled out of Office, OpenDocument and PDF files is searched correctly,
 * labelled with its place, and given the right reason when it cannot be read. Tests build their
 * files in a temporary folder and read them along up to three paths: WholeText for the extracted
 * text, Scanner for one file, and SearchFolder for a whole run. The text from WholeText often
 * supplies the offsets the scanner must report. The last group hands PDFs to a separate helper
 * process, often a shell script whose process id is checked afterwards to prove that it was killed
 * and reaped.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "DocumentFixtures.h"
#include "RunSupport.h"
#include "engine/Cp932.h"
#include "engine/DocumentText.h"
#include "engine/FileHandles.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/Scanner.h"
#include "engine/ScannerFactory.h"
#include "engine/SearchRun.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::Docx;
using testing_support::Odf;
using testing_support::Paragraph;
using testing_support::Pdf;
using testing_support::Pptx;
using testing_support::TempFolder;
using testing_support::WriteZip;
using testing_support::Xlsx;
using testing_support::ZipMember;

// Literals here are UTF-8, while extracted text is CP932, so expectations are converted before
// they are compared or measured. The result is unwrapped without a check: pass only text that has
// a CP932 form.
std::string Sjis(const std::string& utf8) {
  return Utf8ToCp932(utf8).value();
}

// The options are derived from the pattern they sit beside, so keep the two together; a test that
// needs other boxes compiles again rather than mixing halves.
struct Search {
  CompiledPattern pattern;
  MatchOptions options;
};

// Takes UTF-8 and compiles its CP932 bytes. A failure is recorded with EXPECT, not ASSERT, because
// ASSERT can only leave a function that returns void; the caller therefore carries on with
// whatever pattern came back.
Search Compile(const std::string& utf8, OptionBoxes boxes = {}) {
  Search s;
  const CompileOutcome c = CompileSearchContent(Sjis(utf8), {}, boxes, {}, s.pattern);
  EXPECT_TRUE(c.ok()) << c.error();
  SearchOptions search;
  search.boxes = boxes;
  s.options = MakeMatchOptions(s.pattern, search);
  return s;
}

// Reads a file straight through the extractor, with no scanner involved. The extension goes in
// without its dot ("b.xlsx" gives "xlsx") and as an empty string where there is none, which leaves
// only the content to tell the format.
DocumentWhole WholeText(const std::string& path, const DocumentLimits& limits = {}) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(bool(fd)) << path;
  const size_t dot = path.rfind('.');
  return ReadDocumentText(fd.Get(), dot == std::string::npos ? "" : path.substr(dot + 1), limits,
                          true);
}

// ---- every format, the phrase whole and split ---------------------------------------------------

struct FormatCase {
  // Becomes part of the test's name once every character other than a letter or digit is turned
  // into an underscore, so names must still differ after that.
  const char* name;
  const char* file;  // named so that only the content tells the format (but for ".pdf" below)
  std::function<void(const std::string& path)> write;
  // The test reads this only to tell the PDF case from the zipped ones; it is not compared with
  // the kind the reader detects.
  DocumentKind kind;
};

std::vector<FormatCase> FormatCases() {
  auto zip = [](std::vector<ZipMember> members) {
    // The members are captured by value because the writer runs later, inside the test, when the
    // vector passed to zip is long gone.
    return [members](const std::string& path) { WriteZip(path, members); };
  };
  return {
      {"docx", "word.bin",
       zip(Docx(Paragraph({"前置きの段落"}) + Paragraph({"本文に極秘資料があります"}))),
       DocumentKind::Word},
      {"docx runs", "runs.dat",
       zip(Docx(Paragraph({"前置き"}) + Paragraph({"本文に極", "秘資", "料があります"}))),
       DocumentKind::Word},
      {"docm", "macro.docm",
       zip(Docx(Paragraph({"極秘資料"}), "application/vnd.ms-word.document.macroEnabled.main+xml")),
       DocumentKind::Word},
      {"xlsx shared strings split in runs", "book",
       zip(Xlsx(
           {{"一覧", {{"A1", "見出し"}}}, {"集計", {{"A1", "数値"}, {"B1", "極秘資料の表"}}}})),
       DocumentKind::Sheet},
      {"xlsx inline string", "inline.xlsm", zip(Xlsx({{"Sheet1", {{"C3", "=ここに極秘資料"}}}})),
       DocumentKind::Sheet},
      {"pptx notes", "slides.zip",
       zip(Pptx({{"表紙", "話すこと"}, {"二枚目", "ノートの極秘資料"}})), DocumentKind::Slides},
      {"odt", "text.odt",
       zip(Odf("text",
               "<office:text><text:p>前置き</text:p><text:p>極<text:span>秘資</text:span>"
               "料</text:p></office:text>")),
       DocumentKind::OdfText},
      {"ods", "sheet.ods",
       zip(Odf("spreadsheet",
               "<office:spreadsheet><table:table table:name=\"表1\"><table:table-row>"
               "<table:table-cell><text:p>前</text:p></table:table-cell><table:table-cell "
               "table:number-columns-repeated=\"2\"/><table:table-cell><text:p>極秘資料"
               "</text:p></table:table-cell></table:table-row></table:table>"
               "</office:spreadsheet>")),
       DocumentKind::OdfSheet},
      {"odp", "talk.odp",
       zip(Odf("presentation",
               "<office:presentation><draw:page draw:name=\"p1\"><text:p>一枚目</text:p>"
               "</draw:page><draw:page draw:name=\"p2\"><text:p>極秘資料</text:p></draw:page>"
               "</office:presentation>")),
       DocumentKind::OdfSlides},
      {"pdf in text objects", "paper",
       [](const std::string& path) {
         // The phrase is spread over two strings of the second page, so it is found only if the
         // reader joins them with nothing in between.
         testing_support::WriteFile(path, Pdf({{u"表紙"}, {u"本文に極秘", u"資料", u"です"}}));
       },
       DocumentKind::Pdf},
  };
}

// A search of `dir` for 極秘資料 with the files it could not read as documents kept.
struct FolderSearch {
  HitList hits;
  std::vector<ReadProblem> problems;
};
// Runs a complete search over the folder, as opposed to scanning a single file. The order matters:
// the run is started, driven to its end, and only then asked for its problems, so that the list
// covers every file. The boxes stay at their defaults.
FolderSearch SearchFolder(const TempFolder& dir, unsigned threads,
                          const DocumentLimits& limits = {}) {
  const Search s = Compile("極秘資料");
  SearchOptions search;
  search.content = Sjis("極秘資料");
  RunOptions o;
  o.threads = threads;
  o.keepProblems = true;
  SearchRun run(search, SearchRoots{{}, dir.path()}, MakeScannerFactory(s.pattern, search, limits),
                o);
  run.StartSearch();
  FolderSearch out;
  out.hits = testing_support::RunToEnd(run);
  run.TakeProblems(out.problems);
  return out;
}

class Formats : public ::testing::TestWithParam<FormatCase> {};

// The offset found by a plain string search in the extracted text is the yardstick, and the
// scanner has to arrive at the same one. Hits in a document therefore count CP932 bytes of its
// text, not bytes of the file.
TEST_P(Formats, PhraseFoundAtItsOffsetInTheText) {
  TempFolder dir;
  const FormatCase& c = GetParam();
  const std::string path = dir / c.file;
  c.write(path);
  const DocumentWhole whole = WholeText(path);
  ASSERT_TRUE(whole.document);
  EXPECT_EQ(whole.problem, DocumentProblem::None);
  const size_t at = whole.text.find(Sjis("極秘資料"));
  ASSERT_NE(at, std::string::npos) << Cp932ToUtf8Lossy(whole.text);

  Scanner scanner;
  const Search s = Compile("極秘資料");
  const ScanOutcome found = scanner.ScanCandidate(path, s.pattern, s.options);
  EXPECT_EQ(found.offset, std::optional<int64_t>(at));
  EXPECT_EQ(found.length, Sjis("極秘資料").size());
  EXPECT_EQ(found.error, 0);
  // The same with a read block smaller than the text (a phrase across the pieces' ends).
  Scanner small(7);
  // The phrase is four double-byte characters, eight bytes, so it can never fit into one block of
  // seven and a match has to be carried from block to block.
  EXPECT_EQ(small.ScanCandidate(path, s.pattern, s.options).offset, std::optional<int64_t>(at));
  // Without the documents, the compressed bytes hold no such phrase.
  Search off = s;
  // Only the option changes and the pattern is reused. PDF is left out of the check below, since
  // it is not a zip archive and the argument about compressed bytes does not cover it.
  off.options.documents = false;
  if (c.kind != DocumentKind::Pdf) {
    EXPECT_EQ(scanner.ScanCandidate(path, off.pattern, off.options).offset, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, Formats, ::testing::ValuesIn(FormatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& p) {
                           // Test names may hold only letters, digits and underscores, so "pdf in
                           // text objects" becomes "pdf_in_text_objects".
                           std::string n = p.param.name;
                           std::replace_if(
                               n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return n;
                         });

// ---- the text as a preview would label it -------------------------------------------------------

TEST(DocumentText, LabelsNameTheSheetCellSlideAndPage) {
  TempFolder dir;
  // Gives the last label that starts at or before the offset, which is the nearest one as long as
  // labels are in ascending order. The pointer leads into the document's own list, so the document
  // must outlive it. In the workbook below, 見出し and its line break take seven bytes, so 極秘 lies at
  // offset 7 and gets the second cell's label, not the first's.
  auto labelAt = [](const DocumentWhole& w, size_t offset) {
    const TextLabel* found = nullptr;
    for (const TextLabel& l : w.labels) {
      if (l.offset <= offset) found = &l;
    }
    return found;
  };
  WriteZip(dir / "b.xlsx", Xlsx({{"一覧", {{"A1", "見出し"}}}, {"集計", {{"B7", "極秘資料"}}}}));
  DocumentWhole sheet = WholeText(dir / "b.xlsx");
  // Sheets in the workbook's order, each cell on its own line, the phonetic reading left out.
  EXPECT_EQ(Cp932ToUtf8Lossy(sheet.text), "見出し\n極秘資料\n");
  const TextLabel* cell = labelAt(sheet, sheet.text.find(Sjis("極秘")));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->kind, TextLabel::Kind::Cell);
  // Sheets count from one in the workbook's order, so the second sheet is 2.
  EXPECT_EQ(cell->number, 2u);
  EXPECT_EQ(cell->sheet, "集計");
  EXPECT_EQ(cell->cell, "B7");

  WriteZip(dir / "s.pptx", Pptx({{"一枚目", "メモ一"}, {"二枚目", "メモ二"}}));
  DocumentWhole slides = WholeText(dir / "s.pptx");
  // Slides in order, then their notes.
  EXPECT_EQ(Cp932ToUtf8Lossy(slides.text), "一枚目\n二枚目\nメモ一\nメモ二\n");
  const TextLabel* note = labelAt(slides, slides.text.find(Sjis("メモ二")));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->kind, TextLabel::Kind::Notes);
  // A note carries the number of its slide. This is the fourth piece of text in the file, but it
  // belongs to slide 2.
  EXPECT_EQ(note->number, 2u);

  testing_support::WriteFile(dir / "p.pdf", Pdf({{u"一頁"}, {u"二頁"}, {u"三頁"}}));
  DocumentWhole pdf = WholeText(dir / "p.pdf");
  const TextLabel* page = labelAt(pdf, pdf.text.find(Sjis("三頁")));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->kind, TextLabel::Kind::Page);
  EXPECT_EQ(page->number, 3u);

  WriteZip(dir / "t.ods",
           Odf("spreadsheet",
               "<office:spreadsheet><table:table table:name=\"表1\"><table:table-row "
               "table:number-rows-repeated=\"4\"/><table:table-row><table:table-cell "
               "table:number-columns-repeated=\"27\"/><table:table-cell><text:p>値</text:p>"
               "</table:table-cell></table:table-row></table:table></office:spreadsheet>"));
  DocumentWhole ods = WholeText(dir / "t.ods");
  // The repeated empty rows and cells must move the position on without making labels of their
  // own, so a single label is left.
  ASSERT_EQ(ods.labels.size(), 1u);
  EXPECT_EQ(ods.labels[0].sheet, "表1");
  // Four repeated rows put the value in row 5. Twenty-seven repeated cells put it in column 28: Z
  // is 26, AA is 27, AB is 28.
  EXPECT_EQ(ods.labels[0].cell, "AB5");
}

TEST(DocumentText, EveryHitNamesItsLabelAndItsLineInTheText) {
  TempFolder dir;
  WriteZip(dir / "b.xlsx",
           Xlsx({{"一覧", {{"A1", "見出し"}, {"C3", "極秘"}}}, {"集計", {{"B7", "前の極秘と"}}}}));
  const std::string text = WholeText(dir / "b.xlsx").text;
  const Search s = Compile("極秘");
  // The small block makes lines and labels straddle block ends; the default one takes this short
  // text in one go. Both must give identical hits.
  for (size_t block : {size_t{7}, Scanner::kDefaultBlockSize}) {
    Scanner scanner(block);
    std::vector<FileHit> hits;
    scanner.ScanAllHits(dir / "b.xlsx", s.pattern, s.options,
                        [&hits](const FileHit& hit) { hits.push_back(hit); });
    // An ASSERT, because the loop below indexes hits by position.
    ASSERT_EQ(hits.size(), 2u) << block;
    struct Want {
      uint32_t sheetNumber;
      const char* sheet;
      const char* cell;
      int64_t line;
      const char* lineText;
    };
    const Want want[] = {{1, "一覧", "C3", 2, "極秘"}, {2, "集計", "B7", 3, "前の極秘と"}};
    for (size_t i = 0; i < 2; ++i) {
      const FileHit& hit = hits[i];
      EXPECT_TRUE(hit.inText);
      ASSERT_TRUE(hit.label.has_value()) << i;
      EXPECT_EQ(hit.label->kind, TextLabel::Kind::Cell);
      EXPECT_EQ(hit.label->number, want[i].sheetNumber);
      EXPECT_EQ(hit.label->sheet, want[i].sheet);
      EXPECT_EQ(hit.label->cell, want[i].cell);
      EXPECT_EQ(hit.line.number, want[i].line) << i;
      // The line's bounds are offsets into the extracted text, with the line break left out. For
      // the second hit the earlier lines take 7 and 5 bytes, so the line runs from 12 to 22, the
      // ten bytes of 前の極秘と.
      EXPECT_EQ(Cp932ToUtf8Lossy(text.substr(static_cast<size_t>(hit.line.start),
                                             static_cast<size_t>(hit.line.end - hit.line.start))),
                want[i].lineText)
          << i << " block " << block;
    }
  }
}

// ---- the options act on the text ----------------------------------------------------------------

TEST(DocumentText, FoldingAndSkippedLineBreaksApplyToTheText) {
  TempFolder dir;
  // Widths and kana as a user mixes them, and a phrase broken over two paragraphs.
  WriteZip(dir / "a.docx",
           Docx(Paragraph({"前置き ＡＢＣかな"}) + Paragraph({"極秘"}) + Paragraph({"資料"})));
  Scanner scanner;
  const std::string path = dir / "a.docx";
  const std::string text = WholeText(path).text;

  OptionBoxes fold;
  fold.optionsOn = true;
  // With widths and kana folded, abcカナ has to match ＡＢＣかな. The offset still refers to the text as
  // extracted: three double-byte characters and a space come first, so it is 7.
  fold.distinguishWidthKana = false;
  const Search folded = Compile("abcカナ", fold);
  EXPECT_EQ(scanner.ScanCandidate(path, folded.pattern, folded.options).offset,
            std::optional<int64_t>(text.find(Sjis("ＡＢＣ"))));
  // Leaves the width and kana box at its default, which must tell them apart for the same phrase
  // to be missed here.
  OptionBoxes exact;
  exact.optionsOn = true;
  const Search told = Compile("abcカナ", exact);
  EXPECT_EQ(scanner.ScanCandidate(path, told.pattern, told.options).offset, std::nullopt);

  // The line break between the two paragraphs keeps the phrase apart until the box below lets the
  // match pass over it; the hit then starts at 極秘, in the first of the two.
  const Search plain = Compile("極秘資料");
  EXPECT_EQ(scanner.ScanCandidate(path, plain.pattern, plain.options).offset, std::nullopt);
  OptionBoxes skip;
  skip.skipLineBreaks = true;
  const Search skipping = Compile("極秘資料", skip);
  EXPECT_EQ(scanner.ScanCandidate(path, skipping.pattern, skipping.options).offset,
            std::optional<int64_t>(text.find(Sjis("極秘"))));
}

TEST(DocumentText, BoxOffSearchesTheBytesAsBefore) {
  TempFolder dir;
  // Stored, not compressed: the XML's UTF-8 bytes lie in the file as they are.
  std::vector<ZipMember> members = Docx(Paragraph({"極秘資料"}));
  for (ZipMember& m : members) m.store = true;
  WriteZip(dir / "s.docx", members);
  const std::string bytes = testing_support::ReadFile(dir / "s.docx");
  const size_t inFile = bytes.find("極秘資料");  // UTF-8, as the file holds it
  ASSERT_NE(inFile, std::string::npos);
  Scanner scanner;
  OptionBoxes boxes;
  // The XML in the archive is UTF-8, so a byte search must try more than CP932 to find the phrase
  // there.
  boxes.textForms = kAllTextForms;
  boxes.searchDocuments = false;
  const Search off = Compile("極秘資料", boxes);
  const ScanOutcome asBytes = scanner.ScanCandidate(dir / "s.docx", off.pattern, off.options);
  EXPECT_EQ(asBytes.offset, std::optional<int64_t>(inFile));
  EXPECT_EQ(asBytes.form, TextForm::Utf8);
  // Changing the box has no effect on a search already compiled, hence the second Compile. The
  // same file now answers with offset 0, since its only paragraph opens the extracted text, and
  // with CP932 as the form, since that is what the text is held in.
  boxes.searchDocuments = true;
  const Search on = Compile("極秘資料", boxes);
  const ScanOutcome asText = scanner.ScanCandidate(dir / "s.docx", on.pattern, on.options);
  EXPECT_EQ(asText.offset, std::optional<int64_t>(0));
  EXPECT_EQ(asText.form, TextForm::Cp932);

  // An archive that is no document is searched as bytes with the box ticked too.
  WriteZip(dir / "plain.zip", {{"notes.txt", "極秘資料", false, true}});
  const std::string zipBytes = testing_support::ReadFile(dir / "plain.zip");
  EXPECT_EQ(scanner.ScanCandidate(dir / "plain.zip", on.pattern, on.options).offset,
            std::optional<int64_t>(zipBytes.find("極秘資料")));
}

// ---- hostile and broken documents ---------------------------------------------------------------

std::string Bomb() {
  // 64 MiB of one paragraph's spaces: a few tens of kilobytes compressed.
  return testing_support::XmlHead() +
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body><w:p><w:r><w:t>" +
         std::string(size_t{64} << 20, ' ') + "</w:t></w:r></w:p></w:body></w:document>";
}

// Each entity from b to k is ten references to the one before it. With a holding eight characters,
// ten levels make &k; stand for 8 × 10^10 characters, while the XML itself stays tiny. The reader
// has to give up without expanding it in full.
std::string EntityBomb() {
  std::string x = "<?xml version=\"1.0\"?>\n<!DOCTYPE w [\n<!ENTITY a \"極秘資料極秘資料\">\n";
  char prev = 'a';
  for (char e = 'b'; e <= 'k'; ++e) {
    x += std::string("<!ENTITY ") + e + " \"";
    for (int i = 0; i < 10; ++i) x += std::string("&") + prev + ";";
    x += "\">\n";
    prev = e;
  }
  return x +
         "]>\n<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
         "main\"><w:body><w:p><w:r><w:t>&k;</w:t></w:r></w:p></w:body></w:document>";
}

TEST(DocumentText, APdfIsReadOnlyWhenItsEndMarkerIsInItsLastKilobyte) {
  TempFolder dir;
  const std::string pdf = Pdf({{u"極秘資料"}});
  // Cut before its end-of-file marker; bytes after the marker (as some writers add); a marker
  // pushed out of the last 1024 bytes.
  testing_support::WriteFile(dir / "cut.pdf", pdf.substr(0, pdf.size() - 8));
  // 900 blanks still leave room for the marker within the last 1024 bytes, while the 1100 in the
  // next file push it out completely.
  testing_support::WriteFile(dir / "tail.pdf", pdf + std::string(900, ' '));
  testing_support::WriteFile(dir / "far.pdf", pdf + std::string(1100, ' '));
  EXPECT_EQ(WholeText(dir / "cut.pdf").problem, DocumentProblem::Damaged);
  EXPECT_EQ(WholeText(dir / "far.pdf").problem, DocumentProblem::Damaged);
  const DocumentWhole tail = WholeText(dir / "tail.pdf");
  EXPECT_EQ(tail.problem, DocumentProblem::None);
  EXPECT_NE(tail.text.find(Sjis("極秘資料")), std::string::npos);
}

TEST(DocumentText, HostileAndBrokenDocumentsArePassedOverAndToldApart) {
  TempFolder dir;
  WriteZip(dir / "good.docx", Docx(Paragraph({"極秘資料"})));
  testing_support::WriteFile(dir / "plain.txt", "text " + Sjis("極秘資料"));
  std::vector<ZipMember> locked = Docx(Paragraph({"極秘資料"}));
  // Member 2 of the fixture's list is the main document part, as the replacements below also
  // assume; a change of order in Docx would aim these cases at another part.
  locked[2].encrypt = true;
  WriteZip(dir / "locked.docx", locked);
  const std::string good = testing_support::ReadFile(dir / "good.docx");
  // A zip archive keeps its directory at the end, so half a file has lost it. It must still be
  // reported as a damaged document and not be taken for some other kind of file.
  testing_support::WriteFile(dir / "cut.docx", good.substr(0, good.size() / 2));
  // Starting from an empty but complete document leaves its other parts as they were, so only the
  // replaced one can be the cause of the verdict.
  std::vector<ZipMember> bomb = Docx("");
  bomb[2].data = Bomb();
  WriteZip(dir / "bomb.docx", bomb);
  std::vector<ZipMember> laughs = Docx("");
  laughs[2].data = EntityBomb();
  WriteZip(dir / "laughs.docx", laughs);
  testing_support::WriteFile(dir / "broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n");

  EXPECT_EQ(WholeText(dir / "locked.docx").problem, DocumentProblem::Encrypted);
  EXPECT_EQ(WholeText(dir / "cut.docx").problem, DocumentProblem::Damaged);
  EXPECT_EQ(WholeText(dir / "bomb.docx").problem, DocumentProblem::TooLarge);
  EXPECT_EQ(WholeText(dir / "laughs.docx").problem, DocumentProblem::Damaged);
  EXPECT_EQ(WholeText(dir / "broken.pdf").problem, DocumentProblem::Damaged);
  // A text cap: what lies beyond it is not read.
  DocumentLimits tiny;
  // The cap counts bytes of CP932 text: four bytes are two characters, so 極秘 is kept and 資料 is
  // cut. What was read up to the cap is still handed back along with the problem.
  tiny.maxText = 4;
  const DocumentWhole capped = WholeText(dir / "good.docx", tiny);
  EXPECT_EQ(capped.problem, DocumentProblem::TooLarge);
  EXPECT_EQ(capped.text, Sjis("極秘"));

  // A whole search: the good files are found, each bad one is named with its reason.
  auto [hits, problems] = SearchFolder(dir, 2);
  std::vector<std::string> found;
  for (const Hit& h : hits) found.push_back(h.path.substr(dir.path().size() + 1));
  // Two threads finish files in no fixed order, so hits are sorted before the comparison; the
  // problems go into a map for the same reason.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"good.docx", "plain.txt"}));
  std::map<std::string, DocumentProblem> told;
  for (const ReadProblem& p : problems) {
    told[p.path.substr(dir.path().size() + 1)] = DocumentProblemOf(p.error);
  }
  EXPECT_EQ(told,
            (std::map<std::string, DocumentProblem>{{"bomb.docx", DocumentProblem::TooLarge},
                                                    {"broken.pdf", DocumentProblem::Damaged},
                                                    {"cut.docx", DocumentProblem::Damaged},
                                                    {"laughs.docx", DocumentProblem::Damaged},
                                                    {"locked.docx", DocumentProblem::Encrypted}}));
  // A user sees only the text for the error number, so the two reasons must not share one.
  EXPECT_NE(ReadErrorText(DocumentErrorNumber(DocumentProblem::Encrypted)),
            ReadErrorText(DocumentErrorNumber(DocumentProblem::Damaged)));
}

// A password-protected Office file is an OLE2 compound file holding an encrypted package: told
// apart as encrypted, its bytes searched as before. Other compound files (a Word 97 file) are no
// document: their bytes are searched as any file's (a .doc's text in UTF-16), nothing said.
TEST(DocumentText, APasswordProtectedOfficeFileIsToldEncryptedAndItsBytesSearched) {
  using testing_support::EncryptedPackage;
  using testing_support::WriteCompoundFile;
  TempFolder dir;
  WriteCompoundFile(dir / "locked.docx", EncryptedPackage(""));
  WriteCompoundFile(dir / "locked-hit.xlsx", EncryptedPackage(Sjis("極秘資料")));
  // No extension: known by its content.
  WriteCompoundFile(dir / "locked", EncryptedPackage(""));
  std::string wide;
  // Lays the text out as UTF-16 with the low byte first: 前, U+524D, becomes 4D 52.
  for (char16_t u : std::u16string(u"前置き極秘資料")) wide += {char(u & 0xFF), char(u >> 8)};
  WriteCompoundFile(dir / "word97.doc", {{"WordDocument", wide}, {"1Table", "table"}});
  WriteCompoundFile(dir / "package-only.bin",
                    {{"EncryptedPackage", EncryptedPackage("")[1].second}});
  const std::string locked = testing_support::ReadFile(dir / "locked.docx");
  // Keeps the 512-byte header of the compound file and little more. The signature alone must not
  // make it an encrypted document, and no damage is reported either.
  testing_support::WriteFile(dir / "cut.docx", locked.substr(0, 600));

  const DocumentWhole whole = WholeText(dir / "locked.docx");
  EXPECT_TRUE(whole.document);
  EXPECT_EQ(whole.problem, DocumentProblem::Encrypted);
  EXPECT_TRUE(whole.text.empty());
  for (const char* name : {"word97.doc", "package-only.bin", "cut.docx"}) {
    const DocumentWhole none = WholeText(dir / name);
    EXPECT_FALSE(none.document) << name;
    EXPECT_EQ(none.problem, DocumentProblem::None) << name;
  }

  auto [hits, problems] = SearchFolder(dir, 2);
  std::map<std::string, int64_t> found;
  for (const Hit& h : hits) found[h.path.substr(dir.path().size() + 1)] = h.offset;
  const std::string hitBytes = testing_support::ReadFile(dir / "locked-hit.xlsx");
  const std::string doc = testing_support::ReadFile(dir / "word97.doc");
  std::string wideHit;
  for (char16_t u : std::u16string(u"極秘資料")) wideHit += {char(u & 0xFF), char(u >> 8)};
  // These are offsets in the files' raw bytes, as there is no extracted text here. The Word 97
  // file is found through UTF-16 although SearchFolder ticks no box for it, so that form has to be
  // part of the default search.
  EXPECT_EQ(found, (std::map<std::string, int64_t>{
                       {"locked-hit.xlsx", int64_t(hitBytes.find(Sjis("極秘資料")))},
                       {"word97.doc", int64_t(doc.find(wideHit))}}));
  std::map<std::string, DocumentProblem> told;
  for (const ReadProblem& p : problems) {
    told[p.path.substr(dir.path().size() + 1)] = DocumentProblemOf(p.error);
  }
  // locked-hit.xlsx is absent on purpose: its bytes gave a hit, so it is listed as found and not
  // as a problem. Only encrypted files without a hit are named here.
  EXPECT_EQ(told,
            (std::map<std::string, DocumentProblem>{{"locked", DocumentProblem::Encrypted},
                                                    {"locked.docx", DocumentProblem::Encrypted}}));
}

TEST(DocumentText, PdfBudgetStopsBetweenPages) {
  TempFolder dir;
  testing_support::WriteFile(dir / "long.pdf", Pdf({{u"一頁"}, {u"二頁の極秘資料"}}));
  DocumentLimits none;
  // A budget below zero is used up before the first page, so the outcome does not depend on the
  // machine's speed. Only the second page is asserted to be missing; nothing is said about the
  // first.
  none.pdfBudget = std::chrono::milliseconds(-1);
  const DocumentWhole cut = WholeText(dir / "long.pdf", none);
  EXPECT_EQ(cut.problem, DocumentProblem::TimedOut);
  EXPECT_EQ(cut.text.find(Sjis("二頁")), std::string::npos);
  Scanner scanner;
  scanner.SetDocumentLimits(none);
  const Search s = Compile("極秘資料");
  const ScanOutcome timedOut = scanner.ScanCandidate(dir / "long.pdf", s.pattern, s.options);
  EXPECT_EQ(timedOut.offset, std::nullopt);
  EXPECT_EQ(DocumentProblemOf(timedOut.error), DocumentProblem::TimedOut);
}

// ---- PDF text through the helper process --------------------------------------------------------

DocumentLimits Helped(const std::string& helper = CORVELA_TEST_PDF_HELPER) {
  DocumentLimits limits;
  limits.pdfHelper = helper;
  return limits;
}

// A stand-in for the helper: a shell script that writes its process id to `pidFile` first.
std::string FakeHelper(const TempFolder& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  // The id is written before the body runs, and a body that uses exec keeps the same id, so the
  // file names the sleeping process as well as the shell.
  testing_support::WriteFile(path, "#!/bin/sh\necho $$ > '" + path + ".pid'\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The process id the fake wrote, once it has (a bounded wait on the file, not on a time).
pid_t FakePid(const std::string& helper) {
  // Up to 100000 tries with a millisecond's sleep between them: a slow machine gets well over a
  // minute, yet a helper that never starts cannot hang the test.
  for (int tries = 0; tries < 100000; ++tries) {
    const std::string text = testing_support::ReadFile(helper + ".pid");
    // The file can be seen while still empty or half written; the closing line break shows that
    // the whole number is there.
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    ::usleep(1000);
  }
  ADD_FAILURE() << "the fake helper never started";
  return -1;
}

// A process that was reaped is gone (its id is not reused this soon on a test machine).
bool Gone(pid_t pid) {
  // Signal 0 only asks whether the process exists. A killed child that nobody has waited for still
  // does, so ESRCH proves that it was reaped too. The check for a positive id keeps out the -1 of
  // a failed FakePid, which kill would take to mean every process it may signal.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(PdfHelper, ReadsEveryPdfAsPopplerDoesInProcess) {
  TempFolder dir;
  const std::string pdf = Pdf({{u"一頁の極秘資料"}, {u"二頁"}, {u"三頁は全角ＡＢＣ"}});
  // Unlike the broken PDF of the earlier test, the one here does end in %%EOF, so it is not the
  // missing marker that gets it refused.
  const std::map<std::string, std::string> files = {
      {"pages.pdf", pdf},
      {"tail.pdf", pdf + std::string(900, ' ')},
      {"cut.pdf", pdf.substr(0, pdf.size() - 8)},
      {"far.pdf", pdf + std::string(1100, ' ')},
      {"broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n%%EOF\n"},
  };
  DocumentLimits tiny;
  // The first page of pages.pdf is seven characters, 14 bytes, so a cap of 12 falls inside it and
  // both ways of reading must cut at the same place.
  tiny.maxText = 12;
  DocumentLimits tinyHelped = Helped();
  tinyHelped.maxText = tiny.maxText;
  for (const auto& [name, bytes] : files) {
    testing_support::WriteFile(dir / name, bytes);
    for (const auto& [here, helped] : {std::pair{DocumentLimits{}, Helped()}, {tiny, tinyHelped}}) {
      SCOPED_TRACE(name + " cap " + std::to_string(here.maxText));
      const DocumentWhole want = WholeText(dir / name, here);
      // Opened here and not through WholeText, because the file position is checked once the
      // reading is done.
      UniqueFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
      const DocumentWhole got = ReadDocumentText(fd.Get(), "pdf", helped, true);
      EXPECT_EQ(got.document, want.document);
      EXPECT_EQ(got.problem, want.problem);
      EXPECT_EQ(got.text, want.text);
      ASSERT_EQ(got.labels.size(), want.labels.size());
      for (size_t i = 0; i < got.labels.size(); ++i) {
        EXPECT_EQ(got.labels[i].offset, want.labels[i].offset);
        EXPECT_EQ(got.labels[i].number, want.labels[i].number);
      }
      // The helper shares the descriptor: its own reading leaves the position alone.
      EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 0);
    }
  }
  const DocumentWhole read = WholeText(dir / "pages.pdf", Helped());
  EXPECT_EQ(read.problem, DocumentProblem::None);
  EXPECT_NE(read.text.find(Sjis("三頁は全角ＡＢＣ")), std::string::npos);
}

TEST(PdfHelper, AHelperThatNeverAnswersIsKilledAtTheBudgetAndTheRunGoesOn) {
  TempFolder dir;
  testing_support::WriteFile(dir / "spins.pdf", Pdf({{u"極秘資料"}}));
  testing_support::WriteFile(dir / "plain.txt", "text " + Sjis("極秘資料"));
  // A separate folder, so that the scripts and their id files are not among the files that
  // SearchFolder goes through.
  TempFolder tools;
  // Silent from the start, and silent after the first page.
  for (const std::string& body : {std::string("exec /bin/sleep 600"),
                                  std::string("printf 'OP\\001\\000\\000\\000\\000\\000\\000\\000'"
                                              "\nexec /bin/sleep 600")}) {
    SCOPED_TRACE(body);
    const std::string helper = FakeHelper(tools, "spins", body);
    ::unlink((helper + ".pid").c_str());
    DocumentLimits limits = Helped(helper);
    limits.pdfBudget = std::chrono::milliseconds(100);
    const DocumentWhole cut = WholeText(dir / "spins.pdf", limits);
    EXPECT_EQ(cut.problem, DocumentProblem::TimedOut);
    // Checked right after the read returns: both the kill and the wait for the child must be over
    // by then, not left for later.
    EXPECT_TRUE(Gone(FakePid(helper)));

    // A whole search: the other file is found, the PDF told timed out.
    ::unlink((helper + ".pid").c_str());
    // The id file was removed just before, so the FakePid below can only read the process started
    // by this run and not the one already gone.
    const auto [hits, problems] = SearchFolder(dir, RunOptions{}.threads, limits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, dir / "plain.txt");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path, dir / "spins.pdf");
    EXPECT_EQ(DocumentProblemOf(problems[0].error), DocumentProblem::TimedOut);
    EXPECT_TRUE(Gone(FakePid(helper)));
  }
}

TEST(PdfHelper, AHelperThatDiesOrWritesGarbageMakesTheDocumentDamaged) {
  TempFolder dir;
  testing_support::WriteFile(dir / "p.pdf", Pdf({{u"極秘資料"}}));
  TempFolder tools;
  struct Case {
    const char* name;
    std::string body;
    DocumentProblem problem;
  };
  // Most bodies break off or spoil the answer at a different point. The page beyond the cap
  // announces a huge size and then sleeps, so TooLarge must follow from the size alone; waiting
  // for the bytes would end as TimedOut. A lone L is a proper answer meaning the PDF is locked,
  // not damage.
  const Case cases[] = {
      {"dies at once", "exit 1", DocumentProblem::Damaged},
      {"killed mid page", "printf 'OP\\001\\000\\000\\000\\040\\000\\000\\000ab'\nkill -9 $$",
       DocumentProblem::Damaged},
      {"ends mid head", "printf 'OP\\001\\000'", DocumentProblem::Damaged},
      {"no end frame", "printf 'OP\\001\\000\\000\\000\\001\\000\\000\\000a\\000'",
       DocumentProblem::Damaged},
      {"garbage", "printf 'garbage'", DocumentProblem::Damaged},
      {"garbage after open", "printf 'Oxyz'", DocumentProblem::Damaged},
      {"a page beyond the cap",
       "printf 'OP\\001\\000\\000\\000\\377\\377\\377\\377'\nexec /bin/sleep 600",
       DocumentProblem::TooLarge},
      {"locked", "printf 'L'", DocumentProblem::Encrypted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string helper = FakeHelper(tools, "fake", c.body);
    ::unlink((helper + ".pid").c_str());
    const DocumentWhole got = WholeText(dir / "p.pdf", Helped(helper));
    EXPECT_TRUE(got.document);
    EXPECT_EQ(got.problem, c.problem);
    EXPECT_TRUE(Gone(FakePid(helper)));
  }
  // No helper there, or one not named by an absolute path (never looked up in PATH).
  for (const std::string& helper : {tools / "missing", std::string("corvela-pdf-text")}) {
    // The PDF itself is good, so Damaged also shows that a helper that cannot be started is not
    // quietly replaced by reading in process.
    EXPECT_EQ(WholeText(dir / "p.pdf", Helped(helper)).problem, DocumentProblem::Damaged);
  }
}

TEST(PdfHelper, TheRunsStopEndsAWaitingExtraction) {
  TempFolder dir;
  testing_support::WriteFile(dir / "spins.pdf", Pdf({{u"極秘資料"}}));
  TempFolder tools;
  const std::string helper = FakeHelper(tools, "spins", "exec /bin/sleep 600");
  Scanner scanner;
  scanner.SetDocumentLimits(Helped(helper));  // the 15 s budget: only the stop can end it
  const Search s = Compile("極秘資料");
  std::atomic<bool> stop{false};
  // The async policy is needed: a deferred task would not start until asked for its result, and
  // FakePid would wait in vain. The future is declared after the scanner and the flag, so if an
  // ASSERT leaves early, its destructor waits for the scan while both still exist.
  auto scan = std::async(std::launch::async, [&] {
    return scanner.ScanCandidate(dir / "spins.pdf", s.pattern, s.options, &stop);
  });
  // Waiting for the id makes sure the stop arrives while the helper is running, not before the
  // scan has begun.
  const pid_t pid = FakePid(helper);
  stop.store(true);
  // Ten seconds is less than the budget of 15, so a scan that is ready by now was ended by the
  // stop and not by the timeout.
  ASSERT_EQ(scan.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const ScanOutcome stopped = scan.get();
  EXPECT_EQ(stopped.offset, std::nullopt);
  // Being stopped is no fault of the file, so no error is reported for it, unlike a timeout.
  EXPECT_EQ(stopped.error, 0);
  EXPECT_TRUE(Gone(pid));
}

}  // namespace
}  // namespace corvela
