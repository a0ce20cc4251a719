// The history manager over a temporary history folder: what it lists, sorting, renaming in
// place, deleting, and OK opening the chosen history.
#include <sys/stat.h>

#include <fcntl.h>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "engine/Cp932.h"
#include "history/FileListUnit.h"
#include "history/HistoryFile.h"
#include "platform/MessageSink.h"
#include "support/RecordingMessageSink.h"
#include "support/TempFolder.h"

namespace corvela::testing_support {

using namespace Qt::StringLiterals;
using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

namespace {

// Any failure of stat counts as absent, not only a missing file.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Each test writes history files into folder_, builds a dialog over them with Dialog(), drives it
// through its widgets or handlers, then compares the rows with the files on disk. The dialog holds
// callbacks into messages_ and opened_, so it must not outlive the test object; the tests keep it
// in a local variable for that reason.
class FileListDlgTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempFolder> folder_;
  RecordingMessageSink messages_;
  // Paths handed to the open callback, in call order; it stays empty until a dialog opens
  // something.
  std::vector<std::string> opened_;

  std::string F(const std::string& name) const { return *folder_ / name; }

  // The record holds CP932 bytes, so the UTF-8 name must be convertible. A count of 2 gives /x/f0
  // at offset 0 and /x/f1 at offset 1. A failed QVERIFY leaves only this helper, so the test is
  // marked failed but runs on.
  void History(const std::string& file, const std::string& name, int count) {
    HistoryRecord record;
    record.name = *Utf8ToCp932(name);
    record.contents = {record.name};
    for (int i = 0; i < count; ++i) record.hits.push_back({"/x/f" + std::to_string(i), i});
    QVERIFY(WriteHistoryFile(F(file), record).ok());
  }

  std::unique_ptr<TFileListDlg> Dialog() {
    return std::make_unique<TFileListDlg>(
        folder_->path(),
        [this](const std::string& path) {
          opened_.push_back(path);
          return true;
        },
        messages_, 24);
  }

  // Texts come in row order, so comparing a column also checks the sorting.
  QStringList Column(const TFileListDlg& d, int column) {
    QStringList out;
    for (int r = 0; r < d.RowCount(); ++r) out << d.Text(r, column);
    return out;
  }
  // The match is exact, and a missing caption gives -1, which topLevelItem answers with null;
  // callers must ask for a caption that is listed.
  int RowOf(const TFileListDlg& d, const QString& caption) {
    return int(Column(d, TFileListDlg::NameColumn).indexOf(caption));
  }
  // Clearing first keeps an earlier selection from joining the new one. The rows must exist, as
  // topLevelItem returns null outside the range.
  void Select(TFileListDlg& d, std::initializer_list<int> rows) {
    d.ListView1->clearSelection();
    for (int r : rows) d.ListView1->topLevelItem(r)->setSelected(true);
  }

 private slots:
  // Qt Test runs all functions and data rows on one test object, so whatever a test left in the
  // members has to be replaced here before the next.
  void init() {
    folder_ = std::make_unique<TempFolder>();
    messages_ = RecordingMessageSink{};
    opened_.clear();
  }
  void cleanup() { folder_.reset(); }

  // Seven entries go in and four rows come out: the .txt file, the dot file and the folder are
  // passed over, while "A.TXD" shows that the extension matches in capitals too.
  void listsTheHistoryFilesWithWhatCanBeRead() {
    History("b.txd", "ｂの内容", 10);
    History("A.TXD", "alpha", 9);
    // The plain form has no section header: the first line is the name and the two path lines are
    // its entries, hence the count of 2.
    WriteBytes(F("plain.txd"), "plain name\r\n/x/a=1\r\n/x/b=2\r\n");
    // The length is given because the bytes hold a NUL; without it the string would end after the
    // first byte.
    WriteBytes(F("damaged.txd"), std::string("\xff\x00\x81", 3));
    WriteBytes(F("errlog.txt"), "log");
    WriteBytes(F(".hidden.txd"), "[h]\n");
    ::mkdir(F("folder.txd").c_str(), 0700);
    // A known date, in local time.
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58));
    // Access and modification time get the same value. toSecsSinceEpoch converts from local time,
    // so the expected text holds in whatever time zone the test runs.
    const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, F("b.txd").c_str(), times, 0), 0);

    auto d = Dialog();
    QCOMPARE(d->windowTitle(), QStringLiteral("検索履歴の管理"));
    QCOMPARE(Column(*d, TFileListDlg::NameColumn),
             (QStringList{u"A"_s, u"b"_s, u"damaged"_s, u"plain"_s}));
    QCOMPARE(Column(*d, TFileListDlg::HistoryColumn)[0], QStringLiteral("alpha"));
    QCOMPARE(Column(*d, TFileListDlg::HistoryColumn)[1], QStringLiteral("ｂの内容"));
    QCOMPARE(Column(*d, TFileListDlg::HistoryColumn)[3], QStringLiteral("plain name"));
    // The damaged file's count is compared with itself, which leaves that cell open while the
    // other three are fixed.
    QCOMPARE(Column(*d, TFileListDlg::CountColumn),
             (QStringList{u"9"_s, u"10"_s, d->Text(2, TFileListDlg::CountColumn), u"2"_s}));
    QCOMPARE(d->Text(1, TFileListDlg::DateColumn), QStringLiteral("2024/02/29 23:59:58"));
    // The caption drops the extension, but the path keeps the file's own spelling.
    QCOMPARE(d->PathAt(0), F("A.TXD"));
  }

  // The direction is asked of the class, not of a dialog, and each click turns it round, so the
  // test reads the starting direction instead of assuming one. Starting ascending, the first click
  // gives 9, 10, 100 and the second 100, 10, 9.
  void sortsEachColumnWithItsOwnDirection() {
    History("a.txd", "x", 10);
    History("b.txd", "y", 9);
    History("c.txd", "z", 100);
    auto d = Dialog();
    // Must be read before the click, which flips it.
    const bool countAscending = TFileListDlg::NextSortAscending(TFileListDlg::CountColumn);
    // Emitting the header's signal also proves the connection to the handler; the second click
    // below calls the handler directly.
    emit d->ListView1->header()->sectionClicked(TFileListDlg::CountColumn);
    // Compared as text these would run 10, 100, 9, so this order shows that counts sort by value.
    const QStringList numeric{u"9"_s, u"10"_s, u"100"_s};
    QStringList reversed = numeric;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(Column(*d, TFileListDlg::CountColumn), countAscending ? numeric : reversed);
    d->ListView1ColumnClick(TFileListDlg::CountColumn);
    QCOMPARE(Column(*d, TFileListDlg::CountColumn), countAscending ? reversed : numeric);
    QCOMPARE(TFileListDlg::NextSortAscending(TFileListDlg::CountColumn), countAscending);

    const bool nameAscending = TFileListDlg::NextSortAscending(TFileListDlg::NameColumn);
    d->ListView1ColumnClick(TFileListDlg::NameColumn);
    QCOMPARE(Column(*d, TFileListDlg::NameColumn), nameAscending
                                                       ? (QStringList{u"a"_s, u"b"_s, u"c"_s})
                                                       : (QStringList{u"c"_s, u"b"_s, u"a"_s}));
    // The path has to travel with its row when the rows are reordered.
    QCOMPARE(d->PathAt(0), nameAscending ? F("a.txd") : F("c.txd"));
  }

  void safeFileNamesUseFullWidthForms_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("safe");
    QTest::newRow("colon") << u"old: test"_s << u"old： test"_s;
    // The dot is replaced as well, and the backslash turns into the full-width yen sign.
    QTest::newRow("all") << u"a.b/c\"d:e;f*g<h>i?j\\k|l"_s
                         << u"a．b／c”d：e；f＊g＜h＞i？j￥k｜l"_s;
    // In CP932 the second byte of 表 and ソ is 0x5C, the backslash, so a replacement working byte by
    // byte would damage them.
    QTest::newRow("Japanese stays") << u"表示ソ"_s << u"表示ソ"_s;
  }
  void safeFileNamesUseFullWidthForms() {
    QFETCH(QString, typed);
    QFETCH(QString, safe);
    QCOMPARE(SafeFileName(typed), safe);
  }

  void renamesTheFileInPlace_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("caption");  // after the edit
    QTest::addColumn<QString>("file");     // the file of the row afterwards
    QTest::newRow("colon") << u"old: test"_s << u"old： test"_s << u"old： test.txd"_s;
    QTest::newRow("extension typed") << u"report.txd"_s << u"report"_s << u"report.txd"_s;
    // The typed extension comes off before the dots are replaced: "a.b.txd" becomes "a.b", then
    // "a．b", and the file gets ".txd" again.
    QTest::newRow("inner dot") << u"a.b.txd"_s << u"a．b"_s << u"a．b.txd"_s;
    // A name differing only in case counts as no change: caption and file both stay as they were.
    QTest::newRow("other case only") << u"MINE"_s << u"mine"_s << u"mine.txd"_s;
    // The target exists, so the rename is refused and the caption goes back.
    QTest::newRow("onto another history") << u"other"_s << u"mine"_s << u"mine.txd"_s;
    QTest::newRow("empty") << u""_s << u"mine"_s << u"mine.txd"_s;
  }
  void renamesTheFileInPlace() {
    QFETCH(QString, typed);
    QFETCH(QString, caption);
    QFETCH(QString, file);
    History("mine.txd", "the name", 2);
    History("other.txd", "another", 1);
    const std::string otherBytes = ReadBytes(F("other.txd"));
    auto d = Dialog();
    // The row found before the edit is used after it, so a rename must not move the row: "report"
    // would sort after "other" but stays where "mine" was.
    const int row = RowOf(*d, u"mine"_s);
    // Setting the item's text stands in for a finished edit. The checks follow without running the
    // event loop, so the rename must be complete when this returns.
    d->ListView1->topLevelItem(row)->setText(TFileListDlg::NameColumn, typed);
    QCOMPARE(d->Text(row, TFileListDlg::NameColumn), caption);
    const std::string path = F(QFile::encodeName(file).toStdString());
    QCOMPARE(d->PathAt(row), path);
    QVERIFY(Exists(path));
    // The old file must be gone, except in the cases where the name was kept.
    QVERIFY(path == F("mine.txd") || !Exists(F("mine.txd")));
    // The history name inside is not touched, nor the other file.
    QCOMPARE(ReadHistoryFile(path)->value().name, std::string("the name"));
    QCOMPARE(ReadBytes(F("other.txd")), otherBytes);
  }

  void theEditMenuEditsTheFileName() {
    History("mine.txd", "n", 1);
    auto d = Dialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    Select(*d, {0});
    d->Edit1->trigger();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, u"new*name"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over once the key has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(d->Text(0, TFileListDlg::NameColumn), QStringLiteral("new＊name"),
                              10000);
    QVERIFY(Exists(F(QFile::encodeName(u"new＊name.txd"_s).toStdString())));
    QCOMPARE(d->Delete1->statusTip(), QStringLiteral("選択した検索履歴を削除する"));
    QCOMPARE(d->Edit1->statusTip(), QStringLiteral("ファイル名"));
  }

  void onlyTheFileNameHasAnEditor_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("editable");
    QTest::newRow("ファイル名") << int(TFileListDlg::NameColumn) << true;
    QTest::newRow("検索内容") << int(TFileListDlg::HistoryColumn) << false;
    QTest::newRow("ファイル数") << int(TFileListDlg::CountColumn) << false;
    QTest::newRow("日付") << int(TFileListDlg::DateColumn) << false;
  }
  void onlyTheFileNameHasAnEditor() {
    QFETCH(int, column);
    QFETCH(bool, editable);
    History("mine.txd", "the name", 2);
    auto d = Dialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const QString before = d->Text(0, column);
    // What a slow second click or any other trigger asks for.
    const QModelIndex cell = d->ListView1->model()->index(0, column);
    // Asks the view itself, past the Edit1 action, so the refusal for the other columns cannot
    // depend on the menu.
    d->ListView1->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(d->ListView1->indexWidget(cell));
    QCOMPARE(editor != nullptr, editable);
    if (editor != nullptr) d->ListView1->closePersistentEditor(d->ListView1->topLevelItem(0));
    QCOMPARE(d->Text(0, column), before);
  }

  void f2EditsTheFileNameFromAnyColumn() {
    History("mine.txd", "n", 1);
    History("other.txd", "m", 1);
    auto d = Dialog();
    d->show();
    d->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    const int row = RowOf(*d, u"other"_s);
    // The user clicked the row's date: the current cell is in that column.
    d->ListView1->setFocus();
    // By itself an item view opens F2's editor on the current cell, here one that has none; the
    // key must lead to the name column instead.
    d->ListView1->setCurrentItem(d->ListView1->topLevelItem(row), TFileListDlg::DateColumn);
    QTest::keyClick(d->ListView1, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), u"other"_s);
    editor->selectAll();
    QTest::keyClicks(editor, u"renamed"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(d->Text(row, TFileListDlg::NameColumn), u"renamed"_s, 10000);
    QVERIFY(Exists(F("renamed.txd")));
    QCOMPARE(d->Edit1->shortcut(), QKeySequence(Qt::Key_F2));
  }

  void thePopUpMenusHintsReachTheStatusPanel() {
    History("mine.txd", "n", 1);
    auto d = Dialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    Select(*d, {0});
    // popup returns at once, whereas exec would block until the menu closed.
    d->PopupMenu1->popup(d->mapToGlobal(QPoint(40, 60)));
    QVERIFY(QTest::qWaitForWindowExposed(d->PopupMenu1));
    for (QAction* item : {d->Edit1, d->Delete1}) {
      QTest::mouseMove(d->PopupMenu1, d->PopupMenu1->actionGeometry(item).center());
      // The panel shows the hint after one leading space. Visiting two items proves that the
      // second hint replaces the first.
      QTRY_COMPARE_WITH_TIMEOUT(d->StatusBar1->text(), u' ' + item->statusTip(), 10000);
    }
    d->PopupMenu1->hide();
  }

  void deletesTheSelectedFilesAndTellsWhatFailed() {
    for (const char* name : {"1.txd", "2.txd", "3.txd", "4.txd", "5.txd"}) History(name, name, 1);
    // On POSIX, removing a file needs write permission on its folder, not on the file, so unlink
    // alone would succeed here; the dialog has to honour the read-only mode itself.
    QCOMPARE(::chmod(F("4.txd").c_str(), 0444), 0);  // read-only
    auto d = Dialog();
    // The gaps matter: once row 0 is gone, index 2 means "4" rather than "3", so deleting by
    // outdated indexes would hit the wrong files.
    Select(*d, {0, 2, 4});
    d->Delete1->trigger();
    QCOMPARE(Column(*d, TFileListDlg::NameColumn), (QStringList{u"2"_s, u"4"_s}));
    QVERIFY(!Exists(F("1.txd")) && !Exists(F("3.txd")) && !Exists(F("5.txd")));
    QVERIFY(messages_.entries.empty());

    // The rows are now "2" and "4". The first is deleted, and the failure of the second is
    // reported once and keeps its row.
    Select(*d, {0, 1});
    d->Delete1Click();
    QCOMPARE(Column(*d, TFileListDlg::NameColumn), (QStringList{u"4"_s}));
    QVERIFY(Exists(F("4.txd")));
    QCOMPARE(messages_.entries.size(), size_t(1));
    QCOMPARE(messages_.entries[0].text, QString::fromStdString(F("4.txd")) +
                                            QStringLiteral("\nファイルの削除に失敗しました。"));
  }

  void okOpensTheFirstSelectedHistory() {
    History("a.txd", "a", 1);
    History("b.txd", "b", 1);
    History("c.txd", "c", 1);
    auto d = Dialog();
    // Row 2 is selected before row 1, yet "b" is opened: the topmost selected row counts, not the
    // one selected first.
    Select(*d, {2, 1});
    d->OKBtn->click();
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(d->Opened());
    QCOMPARE(opened_, std::vector<std::string>{F("b.txd")});

    // With nothing selected OK still accepts the dialog but opens nothing, so opened_ keeps its
    // single entry from the first dialog.
    auto none = Dialog();
    none->ListView1->clearSelection();
    none->OKBtnClick();
    QCOMPARE(none->result(), int(QDialog::Accepted));
    QVERIFY(!none->Opened());
    QCOMPARE(opened_.size(), size_t(1));
  }

  void everyControlHasAnAccessibleName() {
    auto d = Dialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    for (QWidget* w : {static_cast<QWidget*>(d->ListView1), static_cast<QWidget*>(d->OKBtn),
                       static_cast<QWidget*>(d->CancelBtn), static_cast<QWidget*>(d->StatusBar1)}) {
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
    QCOMPARE(d->OKBtn->toolTip(), QStringLiteral("開く"));
    d->resize(678, 459);
    // QRect::right() is the last pixel inside, hence the + 1. At width 678 the middle is 339, so
    // OK ends at 331 and Cancel starts at 347, leaving 16 pixels centred between them.
    QCOMPARE(d->OKBtn->geometry().right() + 1, 678 / 2 - 8);
    QCOMPARE(d->CancelBtn->x(), 678 / 2 + 8);
  }
};

}  // namespace corvela::testing_support

int main(int argc, char** argv) {
  // QApplication chooses its platform plugin while being constructed, so the default must be set
  // before it. A value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  corvela::testing_support::FileListDlgTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "FileListDlgTest.moc"
