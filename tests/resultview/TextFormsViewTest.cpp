// One search over Shift-JIS, UTF-8 and UTF-16 files from the window: the "文字コード自動" box's
// effect, the "文字コード" column and the content decoded in each form, a history that finds
// the forms again when reopened, and the rows exported as CSV and JSON, read back by Python.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <deque>
#include <map>

#include "controls/InputUnit.h"
#include "engine/Cp932.h"
#include "engine/Paths.h"
#include "files/WholeFile.h"
#include "history/HistoryFile.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "resultview/ViewWaits.h"
#include "searchwindows/GoThreadUnit.h"
#include "support/ModalSteps.h"
#include "support/TempFolder.h"
#include "support/TestStartHost.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

namespace {

// Drives the main window and its result view over one short text stored in four encodings, and
// compares what the rows show with values computed from the same fixture table. Before a test,
// init() builds a sandboxed form, writes the files into a temporary folder and plugs in a constant
// clock and a scripted export chooser. A test registers its checks with WhenShown and then calls
// Search(), whose click opens the result view in which those checks run. kFiles links a row's file
// name to its expected form, so the form checks need no particular row order.
constexpr int kWaitMs = 30000;

// The text of every fixture file; the content searched is its second sentence's start.
const char* const kText = "前文です。検索語の例です";
// Must stay the tail of kText after its first sentence: the content column starts at the hit, and
// these 7 characters (21 bytes in UTF-8) reach the end of the file.
const char* const kShownFromHit = "検索語の例です";

// Gives the bytes a fixture file holds, without a byte-order mark. UTF-16 is built from the low
// and high byte of each unit, so the byte order of the machine plays no part: 。 is U+3002 and
// becomes 02 30 in little-endian, 30 02 in big-endian. The Cp932 branch dereferences its result
// directly, so the text must have a code page 932 form.
std::string InForm(const std::string& utf8, TextForm form) {
  if (form == TextForm::Utf8) return utf8;
  if (form == TextForm::Cp932) return *Utf8ToCp932(utf8);
  std::string out;
  const std::u16string units = Utf8ToUtf16(utf8).value();
  for (char16_t u : units) {
    const char lo = char(u & 0xFF);
    const char hi = char(u >> 8);
    out += form == TextForm::Utf16Le ? lo : hi;
    out += form == TextForm::Utf16Le ? hi : lo;
  }
  return out;
}

// One file per form, named by it.
const std::map<std::string, TextForm> kFiles = {
    {"sjis.txt", TextForm::Cp932},
    {"utf8.txt", TextForm::Utf8},
    {"le.txt", TextForm::Utf16Le},
    {"be.txt", TextForm::Utf16Be},
};

QString Caption(TextForm form) {
  return QString::fromLatin1(TextFormCaption(form).data(), qsizetype(TextFormCaption(form).size()));
}

// The "文字コード" column is shown, after every other column, and the content column makes room
// for it.
bool FormColumnShownLast(TViewDlg& view) {
  const QHeaderView* header = Parts(view).ListView1->horizontalHeader();
  int widths = 0;
  for (int c = 0; c < header->count(); ++c) {
    if (!header->isSectionHidden(c)) widths += header->sectionSize(c);
  }
  return !header->isSectionHidden(ResultModel::FormColumn) &&
         header->visualIndex(ResultModel::FormColumn) == header->count() - 1 &&
         widths == Parts(view).ListView1->viewport()->width() &&
         Parts(view).ListView1->horizontalScrollBar()->maximum() == 0;
}

std::string FileNameOfRow(ResultModel& model, int row) {
  return model.Text(row, ResultModel::NameColumn).toStdString();
}

}  // namespace

class TextFormsViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<ContextHarness> harness_;
  std::unique_ptr<TempFolder> tree_;
  SearchServices services_;
  std::deque<QString> exportPaths_;
  QStringList exportSuggested_;  // what the export picker was offered, in order

  Session& State() { return harness_->session; }

  void Search() {
    State().ContentText = "検索語";
    SpeedButton3Click(FolderHost(harness_->Context(), tree_->path()), services_);
  }

  // Each row shows its file's form and the text from the hit decoded in it.
  static void CheckFormsAndTexts(ResultModel& model) {
    QCOMPARE(model.rowCount(), int(kFiles.size()));
    for (int r = 0; r < model.rowCount(); ++r) {
      const std::string name = FileNameOfRow(model, r);
      // Checked before kFiles.at(), which would throw for an unknown name; this way the test fails
      // with the name in its message.
      QVERIFY2(kFiles.count(name) == 1, name.c_str());
      QCOMPARE(model.Text(r, ResultModel::FormColumn), Caption(kFiles.at(name)));
      QCOMPARE(model.Text(r, ResultModel::ContentColumn), QString::fromUtf8(kShownFromHit));
    }
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<ContextHarness>();
    harness_->UseFolders(*sandbox_);
    // As a main window on a fresh settings file has it: "文字コード自動" ticked.
    State().Boxes.textForms = kAllTextForms;
    tree_ = std::make_unique<TempFolder>();
    for (const auto& [name, form] : kFiles) WriteBytes(*tree_ / name, InForm(kText, form));
    services_ = SearchServices{};
    services_.view.now = [] { return std::time_t(1765000000); };
    exportPaths_.clear();
    exportSuggested_.clear();
    services_.view.chooseExportPath = [this](QWidget*, const QString&, const QString& suggested,
                                             const QString&) {
      exportSuggested_ << suggested;
      if (exportPaths_.empty()) return QString();
      const QString next = exportPaths_.front();
      exportPaths_.pop_front();
      return next;
    };
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
    tree_.reset();
  }

  void theBoxSearchesEveryFormAndTheColumnNamesEach() {
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      ResultModel& model = Parts(view).Model();
      CheckFormsAndTexts(model);
      QVERIFY(FormColumnShownLast(view));
      // Sorted by the form: in the order Shift-JIS, UTF-8, UTF-16LE, UTF-16BE, or its reverse.
      const bool up = TViewDlg::NextSortAscending(ResultModel::FormColumn);
      Parts(view).ClickColumn(ResultModel::FormColumn);
      QVERIFY(QTest::qWaitFor([&] { return !model.Sorting(); }, kWaitMs));
      QStringList forms;
      for (int r = 0; r < model.rowCount(); ++r) forms << model.Text(r, ResultModel::FormColumn);
      QStringList want{Caption(TextForm::Cp932), Caption(TextForm::Utf8),
                       Caption(TextForm::Utf16Le), Caption(TextForm::Utf16Be)};
      if (!up) std::reverse(want.begin(), want.end());
      QCOMPARE(forms, want);
      // A rescan for another content (another history name chosen) gives each row its new hit
      // and that hit's form.
      State().ContentList.push_back(*Utf8ToCp932("例です"));
      const int chosen = int(State().ContentList.size()) - 1;
      WhenShown<TInputDlg>([chosen](TInputDlg& dialog) {
        dialog.ComboBox1->setCurrentIndex(chosen);
        QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
      });
      Parts(view).N14->trigger();
      QVERIFY(QTest::qWaitFor([&] { return !view.Rescanning(); }, kWaitMs));
      QVERIFY(Settled(view));
      for (int r = 0; r < model.rowCount(); ++r) {
        const TextForm form = kFiles.at(FileNameOfRow(model, r));
        QCOMPARE(model.Text(r, ResultModel::FormColumn), Caption(form));
        QCOMPARE(model.Text(r, ResultModel::ContentColumn), QStringLiteral("例です"));
        QCOMPARE(model.EntryAt(r).offset,
                 int64_t(InForm(kText, form).size() - InForm("例です", form).size()));
      }
      checked = true;
    });
    Search();
    QVERIFY(checked);
    QCOMPARE(State().Request.boxes.textForms, kAllTextForms);

    // Unticked: the search of before, Shift-JIS only, and no form shown.
    State().Boxes.textForms = kNoFormChoice;
    checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      ResultModel& model = Parts(view).Model();
      QCOMPARE(model.rowCount(), 1);
      QCOMPARE(FileNameOfRow(model, 0), std::string("sjis.txt"));
      QCOMPARE(model.Text(0, ResultModel::FormColumn), QString());
      QVERIFY(Parts(view).ListView1->isColumnHidden(ResultModel::FormColumn));
      QCOMPARE(model.Text(0, ResultModel::ContentColumn), QString::fromUtf8(kShownFromHit));
      checked = true;
    });
    Search();
    QVERIFY(checked);
    QCOMPARE(State().Request.boxes.textForms, kNoFormChoice);
  }

  void aHistoryFindsTheFormsAgainWhenReopened() {
    harness_->messages.answers = {platform::MessageAnswer::Yes};
    WhenShown<TViewDlg>([&](TViewDlg& view) { QVERIFY(Settled(view)); });
    Search();
    const std::vector<std::string> files = ListHistoryFiles(State().Folders.HistoryFolder);
    QCOMPARE(files.size(), size_t(1));
    const std::string path = JoinPath(State().Folders.HistoryFolder, files[0]);
    // The box is one more header key; the option bits and the entries are as they were.
    const auto bytes = ReadWholeFile(path, 1 << 20);
    QVERIFY(bytes && bytes->has_value());
    const std::string& text = **bytes;
    QVERIFY2(text.find("\r\nfrg=2\r\nencoding=auto\r\n\r\n[") != std::string::npos, text.c_str());
    QCOMPARE(ParseHistoryText(text).hits.size(), kFiles.size());

    // Reopened with the box unticked: the box follows the history, the forms are found again.
    State().Boxes.textForms = kNoFormChoice;
    {
      TViewDlg view(harness_->Context(), false, services_.view);
      view.show();
      const int shown = harness_->settingsShown;
      QVERIFY(view.OpenHistory(path, false));
      QCOMPARE(State().Boxes.textForms, kAllTextForms);
      QCOMPARE(harness_->settingsShown, shown + 1);  // the main window's box follows
      view.StartLoading();
      QVERIFY(Settled(view));
      CheckFormsAndTexts(Parts(view).Model());
      QVERIFY(FormColumnShownLast(view));
      view.close();
    }
    QCOMPARE(State().Boxes.textForms, kNoFormChoice);  // given back at the close

    // A history without the key (a search without a choice, or an older file): no forms.
    HistoryRecord older = ParseHistoryText(text);
    older.textForms = kNoFormChoice;
    const std::string olderPath = *tree_ / "older.txd";
    QVERIFY(WriteHistoryFile(olderPath, older).ok());
    const auto olderBytes = ReadWholeFile(olderPath, 1 << 20);
    QVERIFY(olderBytes && (*olderBytes)->find("encoding") == std::string::npos);
    TViewDlg view(harness_->Context(), false, services_.view);
    view.show();
    QVERIFY(view.OpenHistory(olderPath, false));
    QCOMPARE(State().Boxes.textForms, kNoFormChoice);
    view.StartLoading();
    QVERIFY(Settled(view));
    QCOMPARE(Parts(view).Model().rowCount(), int(kFiles.size()));
    for (int r = 0; r < Parts(view).Model().rowCount(); ++r) {
      QCOMPARE(Parts(view).Model().Text(r, ResultModel::FormColumn), QString());
    }
    QVERIFY(Parts(view).ListView1->isColumnHidden(ResultModel::FormColumn));
    view.close();
  }

  void theExportPickerOpensInTheFolderOfTheLastExport() {
    const QString csvPath = QString::fromStdString(*tree_ / "first.csv");
    exportPaths_ = {csvPath};
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      for (QAction* item : {Parts(view).CsvSave, Parts(view).JsonSave}) {
        item->trigger();  // the second is cancelled
        QVERIFY(QTest::qWaitFor([&] { return !view.Exporting(); }, kWaitMs));
      }
    });
    Search();
    QCOMPARE(exportSuggested_.size(), 2);
    QCOMPARE(QFileInfo(exportSuggested_[0]).absolutePath(), QDir::homePath());
    QCOMPARE(QFileInfo(exportSuggested_[1]).absolutePath(), QString::fromStdString(tree_->path()));
    QCOMPARE(State().ExportFolder, tree_->path());  // kept in the settings at close
  }

  void theRowsExportAsCsvAndJsonThatPythonReads() {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!python.isEmpty(), "python3 is installed by scripts/setup.sh");
    const QString csvPath = QString::fromStdString(*tree_ / "out.csv");
    const QString jsonPath = QString::fromStdString(*tree_ / "out.json");
    const QString badPath = QString::fromStdString(*tree_ / "no such folder/out.csv");
    exportPaths_ = {csvPath, jsonPath, badPath};
    QStringList expected;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      ResultModel& model = Parts(view).Model();
      for (int r = 0; r < model.rowCount(); ++r) {
        const std::string name = FileNameOfRow(model, r);
        struct stat st {};
        QCOMPARE(::stat((*tree_ / name).c_str(), &st), 0);
        expected << QStringList{model.Text(r, ResultModel::PathColumn),
                                QString::number(model.EntryAt(r).offset),
                                QString::fromLatin1(TextFormName(kFiles.at(name)).data()),
                                QString::number(st.st_size), model.Text(r, ResultModel::DateColumn)}
                        .join(u'\t');
      }
      for (QAction* item : {Parts(view).CsvSave, Parts(view).JsonSave, Parts(view).CsvSave}) {
        QVERIFY(item->isEnabled());
        item->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !view.Exporting(); }, kWaitMs));
      }
    });
    const size_t messagesBefore = harness_->messages.entries.size();
    Search();
    QVERIFY(!expected.isEmpty());
    // The file that could not be written is reported, naming it; the others are complete.
    bool reported = false;
    for (size_t i = 0; i < harness_->messages.entries.size(); ++i) {
      reported |= harness_->messages.entries[i].text.contains(QStringLiteral("no such folder"));
    }
    QVERIFY(reported);
    QVERIFY(harness_->messages.entries.size() > messagesBefore);

    const char* script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.DictReader(f))
with open(sys.argv[2], encoding='utf-8') as f:
    objects = json.load(f)
for r in rows:
    print('\t'.join([r['path'], r['offset'], r['encoding'], r['size'], r['modified']]))
print('--')
for o in objects:
    print('\t'.join([o['path']['text'], str(o['offset']), o['encoding'], str(o['size']),
                     o['modified']]))
)";
    QProcess read;
    read.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), csvPath, jsonPath});
    QVERIFY(read.waitForFinished(kWaitMs));
    QCOMPARE(read.exitCode(), 0);
    const QString out = QString::fromUtf8(read.readAllStandardOutput());
    const QStringList halves = out.trimmed().split(QStringLiteral("\n--\n"));
    QCOMPARE(halves.size(), 2);
    QCOMPARE(halves[0].split(u'\n'), expected);
    QCOMPARE(halves[1].split(u'\n'), expected);
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::TextFormsViewTest)
#include "TextFormsViewTest.moc"
