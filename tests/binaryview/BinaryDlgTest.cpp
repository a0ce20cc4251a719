// The binary view as a user meets it: opening at a hit, paging, find-next, saved positions, the
// text mode, the options menu, the content change and the number converter.
#include <unistd.h>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <fstream>

#include "binaryview/BinaryUnit.h"
#include "binaryview/BinaryViewOpener.h"
#include "binaryview/FindRunner.h"
#include "controls/InputUnit.h"
#include "controls/MyTrackBar.h"
#include "controls/SwitchButton.h"
#include "engine/Cp932.h"
#include "engine/DocumentFixtures.h"
#include "engine/DocumentText.h"
#include "help/HelpKeys.h"
#include "history/HistoryFile.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewParts.h"
#include "resultview/ViewUnit.h"
#include "support/FifoProbe.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

class BinaryDlgTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<ContextHarness> harness_;
  bool running_ = false;  // what the host says about a search run

  Session& State() { return harness_->session; }

  // The temporary stream is closed at the end of its statement, so the file is complete on disk
  // before the path is returned.
  std::string File(const QString& name, const std::string& bytes) {
    const std::string path = sandbox_->Bytes(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Compiles a content as the Start button would, with the boxes as they are.
  static void Compile(Session& session, const std::string& content) {
    session.ContentText = Cp932ToUtf8Lossy(content);
    QVERIFY(session.Compile(content, "").ok());
    session.ContentList = {content};
  }
  void Compile(const std::string& content) { Compile(State(), content); }

  std::unique_ptr<TBinaryDlg> Open(const std::string& path, int64_t offset) {
    BinaryViewHost host{harness_->Context()};
    host.runInProgress = [this] { return running_; };
    auto view = std::make_unique<TBinaryDlg>(host, path, offset);
    view->show();
    return view;
  }

  // Qt separates the lines of a selection by U+2029; turning that into a newline lets the expected
  // texts be plain strings.
  static QString Selected(QPlainTextEdit* column) {
    return column->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
  }

  // A sparse file of 5 GiB with "a" at 4 GiB + 0x10 and "z" as its last byte, shown active.
  std::unique_ptr<TBinaryDlg> OpenBigFile() {
    const std::string path = sandbox_->Bytes(QStringLiteral("big.bin"));
    {
      std::ofstream(path, std::ios::binary).close();
      QFile file(QString::fromStdString(path));
      if (!file.open(QIODevice::ReadWrite) || !file.resize(qint64(5) << 30)) return nullptr;
      file.seek((qint64(4) << 30) + 0x10);
      file.write("a");
      file.seek((qint64(5) << 30) - 1);
      file.write("z");
    }
    Compile("zzz");
    auto view = Open(path, 0);
    view->activateWindow();
    if (!QTest::qWaitForWindowActive(view.get())) return nullptr;
    return view;
  }

  // Finds end later through the event loop, so a test must wait here before it reads the result.
  static void WaitForFind(TBinaryDlg& view) {
    QTRY_VERIFY_WITH_TIMEOUT(!view.FindRunning(), 10000);
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<ContextHarness>();
    running_ = false;
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
  }

  void opensAtTheHitsPageWithTheHitSelected() {
    std::string bytes(1000, '.');
    bytes.replace(300, 3, "abc");
    Compile("abc");
    auto view = Open(File(QStringLiteral("hit.bin"), bytes), 300);
    QCOMPARE(view->windowTitle(), QStringLiteral("バイナリビュー  [ hit.bin ]"));
    QCOMPARE(view->MyTrackBar1->Position(), int64_t(1));
    QCOMPARE(view->StaticText1->text(), QStringLiteral("1／2C"));
    QCOMPARE(view->StaticText2->text(), QStringLiteral("1／3"));
    QCOMPARE(Selected(view->Memo16), QStringLiteral("61 62 63"));
    QCOMPARE(Selected(view->Memo3), QStringLiteral("abc"));
    QCOMPARE(view->Memo16->toolTip(), QStringLiteral("abc"));
    QCOMPARE(view->Memo1->document()->firstBlock().text(), QStringLiteral(" 000000000100"));
    QCOMPARE(harness_->sound.beeps, 1);
    QCOMPARE(view->Model().SearchIndex(), 0x2C + 1);
  }

  // With a choice of encodings each hit is found, marked and told in the form it was found in.
  void aHitIsMarkedInItsOwnEncoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int64_t>("offset");
    QTest::addColumn<QString>("hex");
    // "0123456789abcdef閉じる、ABC" as Python's codecs write it.
    QTest::newRow("UTF-8") << QByteArray(
                                  "0123456789abcdef\xE9\x96\x89\xE3\x81\x98\xE3\x82\x8B\xE3"
                                  "\x80\x81"
                                  "ABC")
                           << int64_t(16)
                           << QStringLiteral("E9 96 89 E3 81 98 E3 82 8B E3 80 81 41 42 43");
    QTest::newRow("ISO-2022-JP, across an escape")
        << QByteArray("0123456789abcdef\x1B$BJD$8$k!\"\x1B(BABC") << int64_t(19)
        << QStringLiteral("4A 44 24 38 24 6B 21 22 1B 28 42 41 42\n43");
    QByteArray wide;
    for (char c : std::string("0123456789abcdef")) wide.append('\0').append(c);
    wide.append("\x95\x89\x30\x58\x30\x8B\x30\x01", 8).append("\0A\0B\0C", 6);
    QTest::newRow("UTF-16BE") << wide << int64_t(32)
                              << QStringLiteral("95 89 30 58 30 8B 30 01 00 41 00 42 00 43");
  }
  void aHitIsMarkedInItsOwnEncoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(int64_t, offset);
    QFETCH(QString, hex);
    State().Boxes.textForms = kAllTextForms;
    Compile(*Utf8ToCp932("閉じる、ABC"));
    auto view = Open(File(QStringLiteral("form.txt"), bytes.toStdString()), offset);
    QCOMPARE(view->StaticText1->text(),
             QStringLiteral("0／%1").arg(offset, 2, 16, QChar(u'0')).toUpper());
    QCOMPARE(Selected(view->Memo16), hex);
    QCOMPARE(view->Memo16->toolTip(), QStringLiteral("閉じる、ABC"));
  }

  void pageTextsOfSmallFiles_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int64_t>("page");
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<QString>("lastRow");
    QTest::newRow("1000 bytes, last page")
        << 1000 << int64_t(3) << QStringLiteral("3／3")
        << QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("256 bytes, page 1")
        << 256 << int64_t(1) << QStringLiteral("1／1")
        << QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("empty") << 0 << int64_t(-1) << QStringLiteral("0／0")
                           << QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  }
  void pageTextsOfSmallFiles() {
    QFETCH(int, size);
    QFETCH(int64_t, page);
    QFETCH(QString, pageText);
    QFETCH(QString, lastRow);
    Compile("zzz");
    auto view = Open(File(QStringLiteral("f.bin"), std::string(size_t(size), 'A')), page * 256);
    QCOMPARE(view->StaticText2->text(), pageText);
    QCOMPARE(view->Memo16->document()->blockCount(), 16);
    QCOMPARE(view->Memo16->document()->lastBlock().text(), lastRow);
    QCOMPARE(view->StaticText1->text(),
             QStringLiteral("%1／00").arg(std::max<int64_t>(page, 0)));  // no hit
  }

  void findNextCrossesPagesThenReportsNotFound() {
    std::string bytes(2000, '-');
    // Byte 250 is offset FA on page 0; six of the ten bytes, 250 to 255, still fit there, which is
    // the "needle" expected below.
    bytes.replace(250, 10, "needle-xyz");  // runs over the end of page 0
    // 600 = 2 x 256 + 88, offset 0x58. That is column 8 of row 5, so eight characters fit on the
    // row and "yz" falls on the next.
    bytes.replace(600, 10, "needle-xyz");
    Compile("needle-xyz");
    auto view = Open(File(QStringLiteral("two.bin"), bytes), 0);
    QCOMPARE(view->StaticText1->text(), QStringLiteral("0／FA"));
    // Without the extra rows the page shows only the part of the hit on it.
    QCOMPARE(Selected(view->Memo3), QStringLiteral("needle"));

    // The key is handled as a shortcut of the window, so the window must be active before F3 is
    // sent.
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_F3);
    WaitForFind(*view);
    QCOMPARE(view->MyTrackBar1->Position(), int64_t(2));
    QCOMPARE(view->StaticText1->text(), QStringLiteral("2／58"));
    QCOMPARE(view->StaticText2->text(), QStringLiteral("2／7"));
    QCOMPARE(Selected(view->Memo3), QStringLiteral("needle-x\nyz"));
    QCOMPARE(harness_->messages.entries.size(), size_t(0));

    // No third hit exists. The view ends on the last page, 2000 / 256 = 7, with selection and
    // tooltip cleared.
    view->SpeedButton1->click();
    WaitForFind(*view);
    QCOMPARE(harness_->messages.entries.size(), size_t(1));
    QCOMPARE(harness_->messages.entries.back().text, QStringLiteral("見つかりません！"));
    QCOMPARE(view->MyTrackBar1->Position(), int64_t(7));
    QVERIFY(!view->Memo16->textCursor().hasSelection());
    QVERIFY(view->Memo16->toolTip().isEmpty());
    // The found position stays, and the switch button brings it back.
    view->SwitchButton2->click();
    QCOMPARE(view->MyTrackBar1->Position(), int64_t(2));
    QCOMPARE(Selected(view->Memo3), QStringLiteral("needle-x\nyz"));
  }

  void overlappingHitsAndTheExtraRows() {
    std::string bytes(600, '-');
    bytes.replace(10, 3, "aaa");
    State().Display.extraRows = true;
    Compile("aa");
    auto view = Open(File(QStringLiteral("o.bin"), bytes), 0);
    QCOMPARE(view->height(), 541 + TBinaryDlg::kExtraRowsHeight);
    QCOMPARE(view->Memo16->document()->blockCount(), 18);
    QCOMPARE(view->StaticText1->text(), QStringLiteral("0／0A"));
    view->FindNext();
    WaitForFind(*view);
    QCOMPARE(view->StaticText1->text(), QStringLiteral("0／0B"));
    view->FindNext();
    WaitForFind(*view);
    QCOMPARE(harness_->messages.entries.back().text, QStringLiteral("見つかりません！"));
  }

  void trackBarMovesPagesAndTheNextFindStartsThere() {
    std::string bytes(5000, '-');
    bytes.replace(100, 3, "abc");
    // 4000 = 15 x 256 + 160, so this hit is expected at page 15, offset A0.
    bytes.replace(4000, 3, "abc");
    Compile("abc");
    auto view = Open(File(QStringLiteral("t.bin"), bytes), 0);
    // A saved position is written as page, hex offset, length and text: offset 0x64 is byte 100,
    // the first hit.
    view->AddSavedPosition("0/64%3=abc");
    view->ComboBox1->setCurrentIndex(0);
    TMyTrackBar* bar = view->MyTrackBar1;
    bar->SetPosition(5);
    QCOMPARE(view->StaticText2->text(), QStringLiteral("5／19"));
    // Page 5 starts at 5 x 256 = 1280, which is 0x500.
    QCOMPARE(view->Memo1->document()->firstBlock().text(), QStringLiteral(" 000000000500"));
    QCOMPARE(view->ComboBox1->currentIndex(), -1);  // moving clears the saved box's choice
    // Releasing the bar makes the next find start at the page shown.
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QCOMPARE(view->Model().SearchPage(), int64_t(5));
    QCOMPARE(view->Model().SearchIndex(), 0);
    view->FindNext();
    WaitForFind(*view);
    QCOMPARE(view->StaticText1->text(), QStringLiteral("15／A0"));
    // A click in the character column moves the next find's start.
    QTextCursor at(view->Memo3->document());
    // A row of the character column is 16 characters and a line break, 17 positions. Position 37
    // is therefore byte 2 x 16 + 3 = 35.
    at.setPosition(17 * 2 + 3);  // row 2, column 3 of the widget text
    view->Memo3->setTextCursor(at);
    // Only the release is sent; a press would first put the cursor under the mouse and lose the
    // position set above.
    QTest::mouseRelease(view->Memo3->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QCOMPARE(view->Model().SearchIndex(), 35);
  }

  void f3MovesOnWhileTheSliderHasTheFocus() {
    std::string bytes(2000, '-');
    for (size_t at : {256 + 0x10, 256 + 0x80, 3 * 256 + 5}) bytes.replace(at, 3, "abc");
    Compile("abc");
    auto view = Open(File(QStringLiteral("f3.bin"), bytes), 0);
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    TMyTrackBar* bar = view->MyTrackBar1;
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);  // paged with the keyboard: the find starts there
    QCOMPARE(view->Model().SearchPage(), int64_t(1));
    QCOMPARE(view->Model().SearchIndex(), 0);
    // F3's release reaches the slider after the find has ended, as a person's finger lifts.
    for (const QString& found :
         {QStringLiteral("1／10"), QStringLiteral("1／80"), QStringLiteral("3／05")}) {
      QTest::keyPress(bar, Qt::Key_F3);
      WaitForFind(*view);
      QTest::keyRelease(bar, Qt::Key_F3);
      QCOMPARE(view->StaticText1->text(), found);
    }
    QVERIFY(harness_->messages.entries.empty());
  }

  void pagesAndAddressesOfABigFileCanBeReached_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int64_t>("page");
    QTest::addColumn<int>("searchIndex");
    QTest::addColumn<QString>("selected");  // in the hex column
    QTest::newRow("last page") << QStringLiteral("20971520") << int64_t(20971520) << 0 << QString();
    QTest::newRow("a page in full-width digits")
        << QStringLiteral("１２３") << int64_t(123) << 0 << QString();
    QTest::newRow("an address, from the address column")
        << QStringLiteral("0x000100000010") << int64_t(16777216) << 0x10 << QStringLiteral("61");
    QTest::newRow("the file's last byte")
        << QStringLiteral("0x13FFFFFFF") << int64_t(20971519) << 0xFF << QStringLiteral("7A");
  }
  void pagesAndAddressesOfABigFileCanBeReached() {
    QFETCH(QString, typed);
    QFETCH(int64_t, page);
    QFETCH(int, searchIndex);
    QFETCH(QString, selected);
    const auto view = OpenBigFile();
    QVERIFY(view);
    harness_->messages.inputs = {typed};
    QTest::keyClick(view.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(harness_->messages.entries.size(), size_t(1));
    QCOMPARE(harness_->messages.entries.front().title, QStringLiteral("ページ／アドレスへ移動"));
    QCOMPARE(view->MyTrackBar1->Position(), page);
    QCOMPARE(view->StaticText2->text(), QStringLiteral("%1／20971520").arg(page));
    QCOMPARE(view->Model().SearchPage(), page);
    QCOMPARE(view->Model().SearchIndex(), searchIndex);
    QCOMPARE(Selected(view->Memo16), selected);
  }

  void aBigFilesNumbersShowWholeAndAWrongEntryIsExplained() {
    const auto view = OpenBigFile();
    QVERIFY(view);
    // The whole of the widest numbers this file can show fits its box.
    for (QLabel* box : {view->StaticText1, view->StaticText2}) {
      const QString widest = box == view->StaticText2 ? QStringLiteral("20971520／20971520")
                                                      : QStringLiteral("20971520／FF");
      QVERIFY2(box->fontMetrics().horizontalAdvance(widest) <= box->contentsRect().width(),
               qPrintable(widest));
    }
    view->MyTrackBar1->setFocus();
    QTest::keyClick(view->MyTrackBar1, Qt::Key_End);
    QCOMPARE(view->StaticText2->text(), QStringLiteral("20971520／20971520"));
    QCOMPARE(view->Model().SearchPage(), int64_t(20971520));

    // A double-click on the page box asks as well; what cannot be reached is explained.
    harness_->messages.inputs = {QStringLiteral("0x140000100")};
    QTest::mouseDClick(view->StaticText2, Qt::LeftButton);
    QCOMPARE(harness_->messages.entries.size(), size_t(2));
    QCOMPARE(
        harness_->messages.entries.back().text,
        QStringLiteral("ページ番号は0から20971520まで、アドレスは0x0から0x1400000FFまでです。"));
    QCOMPARE(view->MyTrackBar1->Position(), int64_t(20971520));
    // Cancelled: nothing moves.
    QTest::keyClick(view.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(harness_->messages.entries.size(), size_t(3));
    QCOMPARE(view->MyTrackBar1->Position(), int64_t(20971520));
  }

  void savedPositionsAreOrderedChosenAndCleared() {
    std::string bytes(4000, '-');
    for (size_t at : {7 * 256 + 1, 2 * 256 + 2, 10 * 256 + 3}) bytes.replace(at, 3, "abc");
    Compile("abc");
    auto view = Open(File(QStringLiteral("s.bin"), bytes), 7 * 256);
    view->SaveFound();
    view->SaveFound();  // the same position once
    QCOMPARE(view->ComboBox1->count(), 1);
    QCOMPARE(view->Saved().Lines().front(), std::string("7/01%3=abc"));
    view->MyTrackBar1->SetPosition(0);
    QTest::mouseRelease(view->MyTrackBar1, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    for (int i = 0; i < 3; ++i) {  // pages 2, 7 (held already) and 10
      view->FindNext();
      WaitForFind(*view);
      view->SaveFound();
    }
    QCOMPARE(view->Saved().Lines(),
             (std::vector<std::string>{"2/02%3=abc", "7/01%3=abc", "10/03%3=abc"}));
    QCOMPARE(view->ComboBox1->itemText(0), QStringLiteral("2 abc"));

    // Choosing an entry shows its page with its bytes selected and keeps it chosen.
    view->ComboBox1->setCurrentIndex(1);
    emit view->ComboBox1->activated(1);
    QCOMPARE(view->MyTrackBar1->Position(), int64_t(7));
    QCOMPARE(Selected(view->Memo16), QStringLiteral("61 62 63"));
    QCOMPARE(view->StaticText1->text(), QStringLiteral("7／01"));
    QCOMPARE(view->ComboBox1->currentIndex(), 1);
    view->MyTrackBar1->SetPosition(3);
    QCOMPARE(view->ComboBox1->currentIndex(), -1);
  }

  void savingASelectionKeepsItsBytesAndText() {
    std::string bytes(1024, '-');
    bytes.replace(3 * 256 + 0x10, 3, "ABC");
    Compile("zzz");
    auto view = Open(File(QStringLiteral("sel.bin"), bytes), 3 * 256);
    // The three pairs 41 42 43 of row 1 in the hex column.
    QTextCursor pairs(view->Memo16->document());
    pairs.setPosition(48);
    pairs.setPosition(56, QTextCursor::KeepAnchor);
    view->Memo16->setTextCursor(pairs);
    view->SaveSelection(view->Memo16);
    QCOMPARE(view->Saved().Lines().back(), std::string("3/10%3=41 42 43"));
    // The same bytes in the character column.
    QTextCursor chars(view->Memo3->document());
    chars.setPosition(17);
    chars.setPosition(20, QTextCursor::KeepAnchor);
    view->Memo3->setTextCursor(chars);
    view->SaveSelection(view->Memo3);
    QCOMPARE(view->Saved().Lines().back(), std::string("3/10%3=ABC"));
    // Over a line break: the last pair of row 0 and the first of row 1.
    pairs.setPosition(45);
    pairs.setPosition(50, QTextCursor::KeepAnchor);
    view->Memo16->setTextCursor(pairs);
    view->SaveSelection(view->Memo16);
    QCOMPARE(view->Saved().Lines()[2], std::string("3/0F%2=2D\r\n41"));
  }

  void textModeShowsTheBytesUpToAZero() {
    // The zero byte is added as its own string, because a literal containing it would end there
    // when converted.
    std::string bytes = "ab" + std::string(1, '\0') + "cd" + std::string(300, 'x');
    Compile("zzz");
    auto view = Open(File(QStringLiteral("text.bin"), bytes), 0);
    const QList<int> before = view->Columns->sizes();
    view->CheckBox1->setChecked(true);
    QCOMPARE(view->Memo16->toPlainText(), QStringLiteral("ab"));
    QVERIFY(view->HexHeader->isHidden());
    // The outer columns shrink to one pixel in text mode. Their earlier widths were read before
    // the switch, since leaving the mode must restore exactly those.
    QCOMPARE(view->Columns->sizes().front(), 1);
    QCOMPARE(view->Columns->sizes().back(), 1);
    view->CheckBox1->setChecked(false);
    QVERIFY(!view->HexHeader->isHidden());
    QCOMPARE(view->Columns->sizes(), before);
    QCOMPARE(view->Memo16->document()->blockCount(), 16);

    // A Japanese hit in text mode selects its characters.
    std::string japanese = Utf8ToCp932("テスト日本語です").value();
    Compile(Utf8ToCp932("日本").value());
    auto second = Open(File(QStringLiteral("ja.txt"), japanese), 0);
    second->CheckBox1->setChecked(true);
    QCOMPARE(second->Memo16->toPlainText(), QStringLiteral("テスト日本語です"));
    QCOMPARE(Selected(second->Memo16), QStringLiteral("日本"));
  }

  void rtfPagesShowTheirTextWithTheBoxTicked() {
    State().Display.rtfPlainText = true;
    Compile(Utf8ToCp932("日本").value());
    auto view = Open(File(QStringLiteral("r.rtf"), "{\\rtf1 \\'93\\'fa\\'96\\'7b}"), 0);
    QCOMPARE(view->StaticText1->text(), QStringLiteral("0／01"));
    QCOMPARE(view->Memo16->document()->firstBlock().text().left(14),
             QStringLiteral("20 93 FA 96 7B"));
  }

  // With the plain-text box ticked a document shows its text, read off the window, at the hit
  // the search found there; unticked, the file's bytes. One whose text cannot be read shows its
  // bytes and says why.
  void aDocumentShowsItsTextWithTheBoxTicked() {
    std::string body;
    for (int i = 0; i < 40; ++i) body += Paragraph({"本文の段落です。"});
    body += Paragraph({"ここに極秘資料があります。"});
    const std::string path = sandbox_->Bytes(QStringLiteral("report.docx"));
    WriteZip(path, Docx(body));
    State().Display.rtfPlainText = true;
    Compile(Utf8ToCp932("極秘資料").value());
    const std::string text = [&path] {
      PagedFile file;
      file.Open(path);
      return ReadDocumentText(file.Descriptor(), "docx").text;
    }();
    const int64_t at = int64_t(text.find(*Utf8ToCp932("極秘資料")));
    QVERIFY(at > 256);

    BinaryViewHost host{harness_->Context()};
    TBinaryDlg view(host, path, at);
    QSignalSpy read(&view, &TBinaryDlg::textFinished);
    view.show();
    QVERIFY(read.wait(10000));
    QCOMPARE(view.MyTrackBar1->Max(), LastPageOf(text.size()));
    QCOMPARE(view.MyTrackBar1->Position(), at / 256);
    QCOMPARE(view.StaticText1->text(),
             QStringLiteral("%1／%2").arg(at / 256).arg(QString::number(at % 256, 16).toUpper()));
    QCOMPARE(Selected(view.Memo3).remove(u'\n'), QStringLiteral("........"));
    QCOMPARE(view.Memo16->toolTip(), QStringLiteral("極秘資料"));
    QCOMPARE(view.Panel2->text(), QString());
    QVERIFY(view.TextProgress->isHidden());
    QCOMPARE(harness_->sound.beeps, 1);

    // Unticked: the ZIP's bytes from page 0 on, the text kept for the next tick.
    view.N8->trigger();
    QVERIFY(!State().Display.rtfPlainText);
    QCOMPARE(view.MyTrackBar1->Max(), LastPageOf(QFileInfo(QString::fromStdString(path)).size()));
    view.MyTrackBar1->SetPosition(0);
    QCOMPARE(view.Memo16->document()->firstBlock().text().left(11), QStringLiteral("50 4B 03 04"));
    view.N8->trigger();
    QVERIFY(!view.ReadingText());
    QCOMPARE(harness_->sound.beeps, 2);  // found again in the text
    QCOMPARE(view.MyTrackBar1->Position(), at / 256);
    QCOMPARE(view.Memo16->toolTip(), QStringLiteral("極秘資料"));

    // A document cut short: its bytes, and why.
    const std::string whole = ReadFile(path);
    auto cut = std::make_unique<TBinaryDlg>(
        host, File(QStringLiteral("cut.docx"), whole.substr(0, whole.size() / 2)), at);
    QSignalSpy cutRead(cut.get(), &TBinaryDlg::textFinished);
    cut->show();
    QVERIFY(cutRead.wait(10000));
    QCOMPARE(cut->Panel2->text(),
             QStringLiteral(
                 " 文書の本文を読めません（壊れています）。ファイルのバイトを表示しています"));
    QCOMPARE(cut->MyTrackBar1->Max(), LastPageOf(whole.size() / 2));
  }

  void optionsMenuWritesTheMainWindowsBoxes() {
    std::string bytes(600, '-');
    bytes.replace(400, 3, "ABC");
    // The last run applied the options; the case box is ticked, the options box is not.
    State().Request.boxes.optionsOn = true;
    State().Boxes.caseSensitive = true;
    Compile("abc");
    auto view = Open(File(QStringLiteral("opt.bin"), bytes), 0);
    QVERIFY(!view->OptionMenu->isChecked());
    QVERIFY(!view->BigSmlMenu->isVisible());
    QCOMPARE(view->N8->text(), QStringLiteral("テキストの書式情報を無視する"));

    // Letter case is told apart: ABC is no hit.
    view->FindNext();
    WaitForFind(*view);
    QCOMPARE(harness_->messages.entries.back().text, QStringLiteral("見つかりません！"));
    view->OptionMenu->trigger();
    QVERIFY(State().Boxes.optionsOn);
    QCOMPARE(harness_->settingsShown, 1);  // the main window shows the change
    QVERIFY(view->BigSmlMenu->isVisible());
    // Case box off through the menu: compiled again, ABC is found.
    view->BigSmlMenu->trigger();
    QVERIFY(!State().Boxes.caseSensitive);
    view->MyTrackBar1->SetPosition(0);
    QTest::mouseRelease(view->MyTrackBar1, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    view->FindNext();
    WaitForFind(*view);
    QCOMPARE(view->StaticText1->text(), QStringLiteral("1／90"));

    view->N6->trigger();
    QVERIFY(State().Display.extraRows);
    QCOMPARE(view->Memo16->document()->blockCount(), 18);
    QCOMPARE(view->height(), 541 + TBinaryDlg::kExtraRowsHeight);
    view->LineDownSkipMenu->trigger();
    QVERIFY(State().Boxes.skipLineBreaks);
    QCOMPARE(harness_->settingsShown, 4);

    // While a search run goes on, nothing that compiles or writes the search boxes acts.
    running_ = true;
    emit view->Memo16->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!view->OptionMenu->isEnabled());
    QVERIFY(!view->ChangeContentMenu->isEnabled());
    QVERIFY(view->N6->isEnabled());
    view->PopupMenu1->hide();
    view->FullHalfMenu->trigger();
    QCOMPARE(State().Boxes.distinguishWidthKana, true);
    QCOMPARE(harness_->settingsShown, 4);
    QCOMPARE(view->FullHalfMenu->isChecked(), true);
  }

  // Both columns share one menu. The first request hides the entry and the second must bring it
  // back, so the order of the two checks is part of the test.
  void popupHidesSavingOnTheAddressColumn() {
    Compile("zzz");
    auto view = Open(File(QStringLiteral("p.bin"), std::string(100, '-')), 0);
    emit view->Memo1->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!view->SaveSelectionMenu->isVisible());
    view->PopupMenu1->hide();
    emit view->Memo3->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(view->SaveSelectionMenu->isVisible());
    view->PopupMenu1->hide();
  }

  void changingTheContentRecompilesForTheNextFind() {
    std::string bytes(1000, '-');
    bytes.replace(100, 3, "abc");
    bytes.replace(700, 3, "xyz");
    Compile("abc");
    BinaryViewHost host{harness_->Context()};
    std::string shown = "abc";
    host.shownContent = [&shown] { return shown; };
    host.setShownContent = [&shown](const std::string& s) { shown = s; };
    host.runInProgress = [this] { return running_; };
    TBinaryDlg view(host, File(QStringLiteral("c.bin"), bytes), 0);
    view.show();
    QTimer::singleShot(0, &view, [&view] {
      auto* dialog = view.findChild<TInputDlg*>();
      QVERIFY(dialog != nullptr);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("検索内容の変更"));
      QCOMPARE(dialog->ComboBox1->currentText(), QStringLiteral("abc"));
      QCOMPARE(dialog->ComboBox1->count(), 1);
      dialog->ComboBox1->lineEdit()->setText(QStringLiteral("xyz"));
      dialog->OKBtn->click();
    });
    view.ChangeContent();
    QCOMPARE(shown, std::string("xyz"));
    QCOMPARE(State().ContentList, (std::vector<std::string>{"abc", "xyz"}));
    QCOMPARE(State().Pattern.PrimaryPattern, std::string("xyz"));
    view.FindNext();
    WaitForFind(view);
    QCOMPARE(view.StaticText1->text(), QStringLiteral("2／BC"));

    // During a run the change does nothing.
    running_ = true;
    view.ChangeContent();
    QCOMPARE(shown, std::string("xyz"));
  }

  void converterAnswersInDecimal() {
    Compile("zzz");
    auto view = Open(File(QStringLiteral("h.bin"), std::string(10, '-')), 0);
    // Two answers for three calls: the third finds none left and counts as cancelled. That makes
    // five entries, two prompts with results and a last prompt alone.
    harness_->messages.inputs = {QStringLiteral("0x1F"), QStringLiteral("abc")};
    view->HexToDecClick();
    view->HexToDecClick();
    view->HexToDecClick();  // cancelled: nothing shown
    const auto& entries = harness_->messages.entries;
    QCOMPARE(entries.size(), size_t(5));
    QCOMPARE(entries[0].title, QStringLiteral("16進数 -> 10進数"));
    QCOMPARE(entries[0].text, QStringLiteral("16進数の入力(0x0100 -> 256)"));
    // 0x1F is 1 x 16 + 15 = 31. Text without the 0x in front is answered with 0, even when its
    // letters are hex digits.
    QCOMPARE(entries[1].text, QStringLiteral("0x1F -> 31"));
    QCOMPARE(entries[3].text, QStringLiteral("abc -> 0"));
  }

  void aFileThatCannotBeOpenedShowsWhy() {
    Compile("abc");
    auto view = Open(sandbox_->Bytes(QStringLiteral("missing.bin")), 4 * 256);
    QVERIFY(view->Memo16->toPlainText().isEmpty());
    QCOMPARE(view->StaticText2->text(), QStringLiteral("0／0"));
    QVERIFY(view->Panel2->text().startsWith(QStringLiteral(" ファイルを開けません")));
    QVERIFY(view->Panel2->text().contains(QStringLiteral("missing.bin")));
    view->FindNext();  // nothing to search: no find starts, no message
    QVERIFY(!view->FindRunning());
    QCOMPARE(harness_->messages.entries.size(), size_t(0));
  }

  // A FIFO put where the file was is never opened, not even without blocking: that alone would
  // release a writer waiting on it.
  void aFifoInPlaceOfTheFileIsNeverOpened() {
    Compile("abc");
    FifoProbe fifo(sandbox_->Bytes(QStringLiteral("pipe.bin")));
    QVERIFY(fifo.Ready());
    auto view = Open(fifo.Path(), 0);
    QVERIFY2(!fifo.Released(), "the FIFO was opened");
    QVERIFY(view->Memo16->toPlainText().isEmpty());
    QVERIFY(view->Panel2->text().startsWith(QStringLiteral(" ファイルを開けません")));
    QCOMPARE(harness_->messages.entries.size(), size_t(0));
  }

  void aLongFindRunsOffTheWindowAndStops() {
    // A sparse file of 4 GiB without the content.
    const std::string path = sandbox_->Bytes(QStringLiteral("big.bin"));
    { std::ofstream(path, std::ios::binary) << "x"; }
    // Lengthening the file by truncate makes the rest read as zeros without writing them, so the
    // search has 4 GiB to cross while the test needs hardly any disk space.
    QVERIFY(::truncate(path.c_str(), int64_t{4} << 30) == 0);
    Compile("needle");
    auto view = Open(path, 0);
    // Set up before the find starts, so the signal is recorded whenever it comes.
    QSignalSpy finished(view.get(), &TBinaryDlg::findFinished);
    view->FindNext();
    QVERIFY(view->FindRunning());  // the window is back at once
    QTest::qWait(50);
    // Stopping is only a request; the find is over when findFinished arrives. A stopped find
    // reports in the status panel and must not claim that nothing was found.
    view->StopFind();
    QVERIFY(finished.wait(10000));
    QVERIFY(!view->FindRunning());
    QCOMPARE(view->Panel2->text(), QStringLiteral(" 検索を中止しました"));
    QCOMPARE(harness_->messages.entries.size(), size_t(0));
  }

  // The find tells the window of the pages it reaches instead of being asked on a timer: every
  // notice comes on the window's thread before the find's end, and the pages only go forward.
  void aLongFindTellsTheWindowHowFarItHasGot() {
    const std::string path = sandbox_->Bytes(QStringLiteral("big.bin"));
    { std::ofstream(path, std::ios::binary) << "x"; }
    QVERIFY(::truncate(path.c_str(), int64_t{1} << 30) == 0);  // sparse, without the content
    Compile("needle");
    auto view = Open(path, 0);
    auto* runner = view->findChild<FindRunner*>();
    QVERIFY(runner != nullptr);
    std::vector<int64_t> pages;
    bool ended = false;
    bool toldAfterTheEnd = false;
    connect(runner, &FindRunner::progressed, view.get(), [&] {
      QCOMPARE(QThread::currentThread(), view->thread());
      toldAfterTheEnd = toldAfterTheEnd || ended;
      pages.push_back(runner->PageReached());
    });
    connect(runner, &FindRunner::finished, view.get(), [&] { ended = true; });
    view->FindNext();
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 60000));
    QVERIFY(!pages.empty());
    QVERIFY(!toldAfterTheEnd);
    QVERIFY(std::is_sorted(pages.begin(), pages.end()));
    QVERIFY(pages.front() > 0);
    QCOMPARE(harness_->messages.entries.size(), size_t(1));  // not found
  }

  // The box that says nothing was found holds the find's end: a progress step due meanwhile
  // must not bring the bar and the stop button back, where they would stay after the find.
  void theProgressStaysHiddenOnceTheFindHasEnded() {
    const std::string path = sandbox_->Bytes(QStringLiteral("big.bin"));
    { std::ofstream(path, std::ios::binary) << "x"; }
    QVERIFY(::truncate(path.c_str(), int64_t{1} << 30) == 0);
    Compile("needle");
    auto view = Open(path, 0);
    bool stepped = false;
    harness_->messages.whileShown = [&](const RecordingMessageSink::Entry&) {
      // The display step is due now, while the box is up.
      auto* step = view->findChild<FindRunner*>()->findChild<QTimer*>();
      QVERIFY(step != nullptr);
      step->start(0);
      QVERIFY(QTest::qWaitFor([&] { return !step->isActive(); }, 10000));
      stepped = true;
    };
    view->FindNext();
    QVERIFY(QTest::qWaitFor([&] { return !view->FindRunning(); }, 60000));
    QVERIFY(stepped);
    QVERIFY(view->FindProgress->isHidden());
    QVERIFY(view->StopButton->isHidden());
  }

  void openingFromARowCarriesTheTextBox() {
    std::string bytes(1000, '.');
    bytes.replace(300, 3, "abc");
    const std::string file = File(QStringLiteral("row.bin"), bytes);
    HistoryRecord record;
    record.name = "abc";
    record.contents = {"abc"};
    const std::string other = File(QStringLiteral("other.bin"), std::string(600, '.'));
    record.hits = {{file, 300}, {other, -1}};
    const std::string history = sandbox_->Bytes(QStringLiteral("h.txd"));
    QVERIFY(WriteHistoryFile(history, record).ok());
    Compile("abc");

    ViewServices services;
    QStringList helpAsked;
    const BinaryViewOpener opener = MakeBinaryViewOpener(
        harness_->Context(), [&helpAsked](const QString& a) { helpAsked << a; });
    // The "Text" box as the view carries it to the next binary view.
    bool textMode = false;
    services.binaryView = [&](QWidget* owner, const std::string& path, int64_t page, bool& mode) {
      opener(owner, path, page, mode);
      textMode = mode;
    };
    TViewDlg view(harness_->Context(), false, services);
    view.show();
    QVERIFY(view.OpenHistory(history, true));
    view.StartLoading();
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, 10000));
    QCOMPARE(Parts(view).Model().rowCount(), 2);
    view.SetShownContent(QStringLiteral("abc"));

    // The row with the hit: its page, the hit selected; "Text" ticked there is kept.
    Parts(view).ListView1->selectRow(0);
    // F1 in each window opens the help at the section the window names, through the one filter
    // and never through the window's own help button.
    std::vector<std::string> f1;
    const std::unique_ptr<QObject> keys(
        help::InstallHelpKeys(*qApp, [&f1](std::string_view anchor) { f1.emplace_back(anchor); }));
    QTest::keyClick(Parts(view).ListView1, Qt::Key_F1);
    bool seen = false;
    QTimer::singleShot(0, &view, [&] {
      auto* binary = view.findChild<TBinaryDlg*>();
      QVERIFY(binary != nullptr);
      seen = true;
      QCOMPARE(binary->MyTrackBar1->Position(), int64_t(1));
      QCOMPARE(Selected(binary->Memo3), QStringLiteral("abc"));
      QVERIFY(!binary->CheckBox1->isChecked());
      binary->SaveFound();  // the entry's text is the result view's content
      QCOMPARE(binary->Saved().Lines().front(), std::string("1/2C%3=abc"));
      binary->OpenHelp();
      QTest::keyClick(binary->Memo3, Qt::Key_F1);
      binary->CheckBox1->setChecked(true);
      binary->reject();
    });
    Parts(view).N1->trigger();
    QVERIFY(seen);
    QVERIFY(textMode);
    QCOMPARE(helpAsked, QStringList{QStringLiteral("#BinaryView")});
    QCOMPARE(f1, (std::vector<std::string>{"#fileview", "#BinaryView"}));

    // The row without a position opens at page 0, with the text mode carried over.
    Parts(view).ListView1->selectRow(1);
    seen = false;
    QTimer::singleShot(0, &view, [&] {
      auto* binary = view.findChild<TBinaryDlg*>();
      QVERIFY(binary != nullptr);
      seen = true;
      QCOMPARE(binary->MyTrackBar1->Position(), int64_t(0));
      QVERIFY(binary->CheckBox1->isChecked());
      QCOMPARE(binary->Memo16->toPlainText().left(3), QStringLiteral("..."));
      binary->CheckBox1->setChecked(false);
      binary->reject();
    });
    Parts(view).N1->trigger();
    QVERIFY(seen);
    QVERIFY(!textMode);
  }

  void everyControlHasAName() {
    Compile("abc");
    auto view = Open(File(QStringLiteral("n.bin"), std::string(10, '-')), 0);
    // findChildren descends through all levels, so nested controls are covered too. A failure
    // names the widget's class, as the missing name could not identify it.
    for (QWidget* w : view->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<TMyTrackBar*>(w);
      if (control) QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
    }
  }
};

}  // namespace corvela::testing_support

// The test class with Q_OBJECT is defined in this source file, so the moc output has to be
// included below, after the class is complete.
CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::BinaryDlgTest)
#include "BinaryDlgTest.moc"
