// The main window: enabling rules of the option controls, the size label, the lower panel and
// the window height, hints and the status line, colours, the blink, settings across starts.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "WindowTestSupport.h"
#include "controls/NumberEdit.h"
#include "controls/UpDown.h"
#include "engine/Cp932.h"
#include "help/HelpKeys.h"
#include "history/DataFolders.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/StatusLine.h"
#include "platform/SettingsStore.h"
#include "platform/Translations.h"
#include "support/FifoProbe.h"

namespace corvela::testing_support {

// Drives the real main window through clicks, key presses and direct session writes, and compares
// what the controls show with what the session holds. Before a test body runs, init makes a new
// Sandbox for the files on disk and a FormHarness that creates the window and records messages,
// picker calls and quit requests. Restart replaces the harness but keeps the sandbox, so whatever
// a close wrote is what the next window reads; tests of stored settings therefore change, close,
// restart and compare. The form belongs to the harness, so a reference taken before a Restart is
// dead after it. Tests of geometry or visibility show the window first and wait for it to be
// exposed.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the harness so that, by the reverse order of destruction, the window goes
  // while its folders still exist.
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FormHarness> harness_;

  // Valid from init to cleanup. The reference belongs to the current harness, so fetch it again
  // after Restart.
  TForm1& Form() { return *harness_->form; }
  TForm1& Restart(int colorDepth = 24) {
    // The assignment destroys the old harness, and its window with it, before Create builds the
    // next one. Recorded messages and the quit count start afresh too, while the sandbox files
    // stay as they are.
    harness_ = std::make_unique<FormHarness>();
    return harness_->Create(*sandbox_, colorDepth);
  }
  // The options a run would start with from the window as it stands.
  static SearchOptions RequestOf(TForm1& f) {
    // A refused request ends the whole test program through qFatal, because QVERIFY leaves by a
    // plain return and this helper has to return a value.
    const Result<SearchOptions> options = f.State().StartSettings();
    if (!options) qFatal("%s", options.error().c_str());
    return *options;
  }
  // The size bound a run would take from the size row as it stands, were its box ticked.
  static uint64_t SizeBoundOf(TForm1& f) {
    // Works on a copy, so the filter can be switched on here without ticking the box or touching
    // the session. The size is an optional value, which is why the flag has to be set before
    // value() is called.
    SearchLimits limits = f.State().Limits;
    limits.sizeFilterOn = true;
    return MakeSearchOptions({}, {}, {}, limits).size.value().bytes;
  }

 private slots:
  // Qt Test calls this before each test function and before each row of a data-driven one, so no
  // row sees files or settings left by another.
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    Restart();
  }
  void cleanup() {
    // The window has to go first, since it was created on the sandbox that the next line removes.
    harness_.reset();
    sandbox_.reset();
  }

  void startsWithTheDesignedDefaults() {
    TForm1& f = Form();
    QCOMPARE(f.windowTitle(), QStringLiteral("Corvela β"));
    QVERIFY(f.FullHalfChkBox->isChecked());
    // Checked beside the box itself, because a run takes its options from the session and not from
    // the controls.
    QVERIFY(f.State().Boxes.distinguishWidthKana);
    QVERIFY(!f.OptionChkBox->isChecked());
    QVERIFY(f.LowerPanel->isHidden());
    QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("KB"));
    QCOMPARE(f.ComboBox2->currentText(), QStringLiteral("以下"));
    QCOMPARE(f.NumberEdit2->text(), QStringLiteral("10"));
    QCOMPARE(f.PageControl1->currentIndex(), 0);
    QCOMPARE(f.PageControl1->tabText(0), QStringLiteral("検索ファイルビュー"));
    QCOMPARE(f.PageControl1->tabText(1), QStringLiteral("バイナリビュー"));
    QCOMPARE(f.RadioGroup1Index(), 0);
    // A fresh settings file: every encoding is searched.
    QVERIFY(f.EncodingChkBox->isChecked());
    QCOMPARE(f.State().Boxes.textForms, kAllTextForms);
    // ... and documents are searched through their text.
    QVERIFY(f.DocsChkBox->isChecked());
    QVERIFY(f.State().Boxes.searchDocuments);
    // The date and size boxes start unticked and the name box starts empty, so the controls that
    // depend on them must be off as well.
    for (QWidget* w : std::initializer_list<QWidget*>{
             f.NumberEdit1, f.DateTimePicker1, f.DateTimePicker2, f.JogaiChkBox1, f.JogaiChkBox2,
             f.NumberEdit2, f.ComboBox1, f.ComboBox2}) {
      QVERIFY2(!w->isEnabled(), w->metaObject()->className());
    }
    // Controls of the windows not built yet exist, and are off until they are given work.
    for (QWidget* w : std::initializer_list<QWidget*>{f.SpeedButton3, f.SpeedButton7,
                                                      f.SpeedButton9, f.SpeedButton2,
                                                      f.SpeedButton8, f.LogSpBtn, f.ExitChkBox}) {
      QVERIFY2(!w->isEnabled(), qPrintable(w->toolTip()));
    }
    // A normal start must not put up a message.
    QVERIFY(harness_->messages.entries.empty());
  }

  // The second column is the number of starts for one key press. The test presses two different
  // keys, so it expects double that number at the end.
  void theFirstKeysGoToTheContentBoxAndEnterStarts_data() {
    QTest::addColumn<bool>("startFree");
    QTest::addColumn<int>("starts");
    QTest::newRow("Start may be pressed") << true << 1;
    QTest::newRow("Start is off (a search runs)") << false << 0;
  }
  void theFirstKeysGoToTheContentBoxAndEnterStarts() {
    QFETCH(bool, startFree);
    QFETCH(int, starts);
    TForm1& f = Form();
    int started = 0;
    f.SetFeatureHandler(TForm1::Feature::Start, [&] { ++started; });
    // Set after the handler is installed, because installing a handler can itself enable the
    // control that belongs to it, as the power-off test shows.
    f.SpeedButton3->setEnabled(startFree);
    f.show();
    f.activateWindow();
    // The application has a focus widget only while one of its windows is active, so the check
    // below would be meaningless without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Edit1));
    // Typing goes into the box; a space does not switch the folder list's view.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab c"));
    QCOMPARE(f.Edit1->text(), QStringLiteral("ab c"));
    QVERIFY(!f.Browser().LargeIcons());
    // Keys go to whatever holds the focus rather than to the box by name, so a focus that moved
    // away while typing would show up here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(started, starts);
    // The keypad key has its own key code and needs its own check. The counter is not reset: with
    // Start enabled it goes from 1 to 2, otherwise it stays at 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(started, 2 * starts);
  }

  // F1 anywhere in the window opens the help at the top of the page, through the one filter of
  // the application; the Help button keeps its own feature.
  void f1OpensTheTopOfTheHelpPage() {
    TForm1& f = Form();
    int helpButton = 0;
    f.SetFeatureHandler(TForm1::Feature::Help, [&] { ++helpButton; });
    std::vector<std::string> shown;
    // Held by this test, so the object is destroyed on leaving. It is declared after the vector
    // its callback writes to, and therefore goes before it.
    const std::unique_ptr<QObject> keys(help::InstallHelpKeys(
        *qApp, [&shown](std::string_view anchor) { shown.emplace_back(anchor); }));
    QTest::keyClick(f.Edit1, Qt::Key_F1);
    QTest::keyClick(f.ComboBox1, Qt::Key_F1);
    // One entry for each press, from a line edit and from a combo box. The help button's counter
    // must not have moved.
    QCOMPARE(shown, (std::vector<std::string>{"", ""}));
    QCOMPARE(helpButton, 0);
    f.SpeedButton2->click();
    QCOMPARE(helpButton, 1);
    // Still two: the button runs its own handler and does not pass through the key filter.
    QCOMPARE(shown.size(), size_t(2));
  }

  // The power-off box is off until the program can power off; then the windows may offer it.
  void thePowerOffBoxIsLiveOncePowerOffIsThere() {
    TForm1& f = Form();
    QVERIFY(!f.ExitChkBox->isEnabled() && !f.State().PowerOff.offered);
    // An empty handler is enough. Its presence is what makes the feature available, and nothing is
    // powered off here.
    f.SetFeatureHandler(TForm1::Feature::PowerOff, [] {});
    QVERIFY(f.ExitChkBox->isEnabled());
    QVERIFY(f.State().PowerOff.offered);
    QCOMPARE(f.ExitChkBox->text(), QStringLiteral("完了後にコンピューターを終了する"));
    f.ExitChkBox->click();
    // The click only notes the wish in the session; the handler is not needed for that.
    QVERIFY(f.State().PowerOff.afterSearch);
  }

  void dateBoxAndYearBoxGateTheRangePickers() {
    TForm1& f = Form();
    // Ticking the date filter with an empty year box makes the year, both pickers and the
    // exclusion available.
    f.DateChkMenu->click();
    QVERIFY(f.NumberEdit1->isEnabled());
    QVERIFY(f.DateTimePicker1->isEnabled() && f.DateTimePicker2->isEnabled());
    QVERIFY(f.JogaiChkBox2->isEnabled());
    // A year and a date range exclude each other, so typing a year must switch both pickers off,
    // and clearing it must bring them back.
    QTest::keyClicks(f.NumberEdit1, QStringLiteral("2024"));
    QVERIFY(!f.DateTimePicker1->isEnabled() && !f.DateTimePicker2->isEnabled());
    QVERIFY(f.JogaiChkBox2->isEnabled());  // the year box leaves the exclusion alone
    f.NumberEdit1->clear();
    QVERIFY(f.DateTimePicker1->isEnabled() && f.DateTimePicker2->isEnabled());
    // Left in place on purpose, so that the filter is next switched off and on with a year already
    // present.
    f.NumberEdit1->setText(QStringLiteral("1999"));
    f.DateChkMenu->click();  // off: everything of the date filter is off
    QVERIFY(!f.NumberEdit1->isEnabled());
    QVERIFY(!f.DateTimePicker1->isEnabled() && !f.JogaiChkBox2->isEnabled());
    f.DateChkMenu->click();  // on again with a year: the range stays off
    QVERIFY(f.NumberEdit1->isEnabled());
    // The exclusion box stays off in this case too, although typing a year into an already ticked
    // filter leaves it on. The order of ticking and typing matters.
    QVERIFY(!f.DateTimePicker1->isEnabled() && !f.JogaiChkBox2->isEnabled());
  }

  void sizeBoxGatesItsControls() {
    TForm1& f = Form();
    f.SizeChkBox->click();
    // The arrows are listed along with the edit box, as they are a separate control that has to
    // follow the tick by itself.
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.NumberEdit2, f.UpDown1, f.ComboBox1, f.ComboBox2}) {
      QVERIFY(w->isEnabled());
    }
    f.SizeChkBox->click();
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.NumberEdit2, f.UpDown1, f.ComboBox1, f.ComboBox2}) {
      QVERIFY(!w->isEnabled());
    }
  }

  void sizeLabelFollowsCountAndUnit() {
    TForm1& f = Form();
    QCOMPARE(f.Label8->text(), QStringLiteral("10KByte"));
    // Each step of the unit list multiplies by 1024: 10 KB is 10 * 1024 = 10240 bytes, and at
    // index 2 the bound is 10 * 1024 * 1024 = 10485760.
    QCOMPARE(SizeBoundOf(f), uint64_t{10240});
    f.ComboBox1->setCurrentIndex(2);
    QCOMPARE(f.Label8->text(), QStringLiteral("10MByte"));
    QCOMPARE(SizeBoundOf(f), uint64_t{10485760});
    // The size row must be enabled before the typing below, since a disabled edit box ignores key
    // events.
    f.SizeChkBox->click();
    // Without the selection the digits would be added to the 10 already there instead of replacing
    // it.
    f.NumberEdit2->selectAll();
    QTest::keyClicks(f.NumberEdit2, QStringLiteral("1024"));
    // The label carries a full 1024 over into the next unit, so 1024 MB reads as 1 GB, while the
    // edit box and the unit list keep what the user chose.
    QCOMPARE(f.Label8->text(), QStringLiteral("1GByte"));
    f.UpDown1->stepUp();  // wraps to 1
    QCOMPARE(f.NumberEdit2->text(), QStringLiteral("1"));
    QCOMPARE(f.Label8->text(), QStringLiteral("1MByte"));
    f.ComboBox1->setCurrentIndex(3);
    f.UpDown1->setPosition(1024);
    // The largest count with the unit at index 3 gives 1024 * 2^30 = 2^40 bytes. The operand is a
    // uint64_t because the shift would not fit into 32 bits.
    QCOMPARE(SizeBoundOf(f), uint64_t{1024} << 30);
    QCOMPARE(f.Label8->text(), QStringLiteral("1TByte"));
  }

  void nameBoxBuildsFiltersAndGatesItsExclusion() {
    TForm1& f = Form();
    QTest::keyClicks(f.Edit2, QStringLiteral("txt/ doc"));
    QVERIFY(f.JogaiChkBox1->isEnabled());
    // The slash separates filters and a space does not: the one before "doc" stays part of the
    // second filter.
    QCOMPARE(BuildNameFilters(RequestOf(f).nameBox), (std::vector<std::string>{"txt", " doc"}));
    f.Edit2->setText(QStringLiteral("資料"));
    // Filters hold file name bytes in CP932, so the two characters become four bytes, two for
    // each.
    QCOMPARE(BuildNameFilters(RequestOf(f).nameBox),
             std::vector<std::string>{"\x8E\x91\x97\xBF"});  // CP932
    f.Edit2->clear();
    QVERIFY(!f.JogaiChkBox1->isEnabled());
    // An empty box must give no filter at all, not a single empty one.
    QVERIFY(BuildNameFilters(RequestOf(f).nameBox).empty());
  }

  // The rows pin down the rule: the button is off when the text starts with a lower-case 0x and
  // either ends after four characters or has a comma as its fifth. So "0x41,0x42" turns it off,
  // while "0x412,1", whose comma comes sixth, does not.
  void converterButtonRule_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("text") << QStringLiteral("abc") << true;
    QTest::newRow("one converted byte") << QStringLiteral("0x41") << false;
    QTest::newRow("converted list") << QStringLiteral("0x41,0x42") << false;
    QTest::newRow("short") << QStringLiteral("0x4") << true;
    QTest::newRow("three digits") << QStringLiteral("0x412") << true;
    QTest::newRow("comma later") << QStringLiteral("0x412,1") << true;
    QTest::newRow("upper X") << QStringLiteral("0X41") << true;
    QTest::newRow("list form") << QStringLiteral(",0x41") << true;
  }
  void converterButtonRule() {
    QFETCH(QString, content);
    QFETCH(bool, enabled);
    TForm1& f = Form();
    int opened = 0;
    f.SetFeatureHandler(TForm1::Feature::Converter, [&] { ++opened; });
    // A line edit reports a change only when its text really differs. In a box that is still empty
    // the row with empty content would otherwise set off nothing, and the rule would not run.
    f.Edit1->setText(QStringLiteral("seed"));
    f.Edit1->setText(content);
    QCOMPARE(f.SpeedButton9->isEnabled(), enabled);
    // Clicking a disabled button does nothing, so the handler count confirms the enabled state
    // from the user's side.
    f.SpeedButton9->click();
    QCOMPARE(opened, enabled ? 1 : 0);
  }

  void optionBoxesKeepTheEngineFlagsEqual() {
    TForm1& f = Form();
    // Pairs a box with the session flag it must mirror, using pointers to members so that one loop
    // can cover them all. A new box with a plain bool flag needs just another row.
    const std::vector<std::pair<QCheckBox*, bool OptionBoxes::*>> boxes = {
        {f.BigSmlChkBox, &OptionBoxes::caseSensitive},
        {f.FullHalfChkBox, &OptionBoxes::distinguishWidthKana},
        {f.CheckBox1, &OptionBoxes::commaIsText},
        {f.CheckBox2, &OptionBoxes::skipLineBreaks},
        {f.Utf16ChkBox, &OptionBoxes::searchUtf16},
        {f.SysChkBox, &OptionBoxes::includeSystem},
        {f.HideChkBox, &OptionBoxes::includeHidden},
        {f.DocsChkBox, &OptionBoxes::searchDocuments},
        {f.OptionChkBox, &OptionBoxes::optionsOn}};
    for (const auto& [box, flag] : boxes) {
      // Read from the session instead of assumed, because some of these boxes start ticked and
      // others do not.
      const bool before = f.State().Boxes.*flag;
      box->click();
      QCOMPARE(f.State().Boxes.*flag, !before);
      // The boxes are left toggled, so after the loop Utf16 is ticked and has to be unticked
      // before the encoding box can be tried.
      QCOMPARE(box->isChecked(), !before);
    }
    f.Utf16ChkBox->click();  // while it is ticked the encoding box cannot be used (below)
    // Kept out of the table because its setting is not a bool: the box switches between no choice
    // of encodings and all of them.
    f.EncodingChkBox->click();
    QCOMPARE(f.State().Boxes.textForms, kNoFormChoice);
    f.EncodingChkBox->click();
    QCOMPARE(f.State().Boxes.textForms, kAllTextForms);
  }

  void encodingBoxSitsBesideUtf16WithItsHint() {
    TForm1& f = Form();
    f.show();
    // Positions and sizes are settled by the layout when the window is shown, so geometry read
    // earlier would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.EncodingChkBox->text(), QStringLiteral("文字コード自動"));
    const QString hint = QStringLiteral(
        "Shift-JIS、UTF-8、UTF-16、EUC-JP、ISO-2022-JPのどれで書かれたファイルも検索する");
    QCOMPARE(f.EncodingChkBox->toolTip(), hint);
    QCOMPARE(f.EncodingChkBox->statusTip(), hint);
    QCOMPARE(f.EncodingChkBox->accessibleName(), QStringLiteral("文字コード自動"));
    const QRect utf16 = f.Utf16ChkBox->geometry();
    const QRect box = f.EncodingChkBox->geometry();
    QVERIFY(f.EncodingChkBox->isVisible());
    // Equal centres rather than equal tops, so boxes of different heights still count as standing
    // in one row.
    QCOMPARE(box.center().y(), utf16.center().y());
    QVERIFY(box.left() > utf16.right());
    QVERIFY(f.EncodingChkBox->sizeHint().width() <= box.width());  // the caption is not cut
    // Checks the box against its neighbours pair by pair; a failure names the one it overlaps.
    for (QWidget* other : std::initializer_list<QWidget*>{f.Utf16ChkBox, f.CheckBox2, f.SysChkBox,
                                                          f.HideChkBox, f.ExitChkBox, f.Edit1}) {
      QVERIFY2(!box.intersects(other->geometry()), qPrintable(other->accessibleName()));
    }
    // geometry() is relative to the parent widget, so the right edge is mapped into window
    // coordinates before it is compared with the window's width.
    QVERIFY(f.EncodingChkBox->mapTo(&f, QPoint(box.width(), 0)).x() <= f.width());
  }

  void documentsBoxSitsUnderTheEncodingBoxWithItsHint() {
    TForm1& f = Form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.DocsChkBox->text(), QStringLiteral("文書ファイルの本文を検索"));
    QCOMPARE(f.DocsChkBox->accessibleName(), f.DocsChkBox->text());
    const QString hint = QStringLiteral(
        "Word・Excel・PowerPoint（.docx .docm .xlsx .xlsm .pptx）、OpenDocument（.odt .ods "
        ".odp）、PDFのファイルは本文を取り出して検索する");
    QCOMPARE(f.DocsChkBox->toolTip(), hint);
    QCOMPARE(f.DocsChkBox->statusTip(), hint);
    const QRect box = f.DocsChkBox->geometry();
    QVERIFY(f.DocsChkBox->isVisible());
    // The box shares its row with the hidden-files box and its left edge with the encoding box, so
    // moving either of them moves this expectation too.
    QCOMPARE(box.center().y(), f.HideChkBox->geometry().center().y());
    QCOMPARE(box.left(), f.EncodingChkBox->geometry().left());
    QVERIFY(f.DocsChkBox->sizeHint().width() <= box.width());  // the caption is not cut
    QVERIFY(f.DocsChkBox->mapTo(&f, QPoint(box.width(), 0)).x() <= f.width());
  }

  void regexBoxTakesTheWidthBoxOutOfPlayAndSaysWhy() {
    TForm1& f = Form();
    QCOMPARE(f.RegexChkBox->text(), QStringLiteral("正規表現"));
    QCOMPARE(f.RegexChkBox->accessibleName(), QStringLiteral("正規表現"));
    QCOMPARE(f.RegexChkBox->toolTip(), QStringLiteral("検索内容を正規表現として検索する"));
    QVERIFY(!f.RegexChkBox->statusTip().isEmpty());
    QVERIFY(!f.RegexChkBox->isChecked());
    // The width box must be usable beforehand, or finding it disabled after the click would say
    // nothing about the regex box.
    QVERIFY(f.FullHalfChkBox->isEnabled());
    f.RegexChkBox->click();
    QVERIFY(f.State().Boxes.regex);
    QVERIFY(!f.FullHalfChkBox->isEnabled());
    // While the box is off its tool tip gives the reason, and the status tip tells how the search
    // behaves meanwhile.
    QCOMPARE(f.FullHalfChkBox->toolTip(), QStringLiteral("正規表現にチェックがある間は使えません"));
    QCOMPARE(f.FullHalfChkBox->statusTip(),
             QStringLiteral("「正規表現」にチェックがある間は、全角と半角、カタカナとひらがなを"
                            "区別して検索します"));
    f.RegexChkBox->click();
    QVERIFY(!f.State().Boxes.regex);
    QVERIFY(f.FullHalfChkBox->isEnabled());
    // The reason must vanish together with the restriction, or it would contradict a box that can
    // be used again.
    QVERIFY(f.FullHalfChkBox->toolTip().isEmpty());
  }

  void utf16TakesTheEncodingBoxOutOfPlayAndSaysWhy() {
    TForm1& f = Form();
    QVERIFY(f.EncodingChkBox->isChecked());
    f.Utf16ChkBox->click();
    QVERIFY(!f.EncodingChkBox->isEnabled());
    QVERIFY(f.EncodingChkBox->isChecked());  // kept for when Utf16 is unticked
    QCOMPARE(f.EncodingChkBox->toolTip(), QStringLiteral("Utf16にチェックがある間は使えません"));
    QCOMPARE(f.EncodingChkBox->statusTip(),
             QStringLiteral("「Utf16」にチェックがある間は、検索内容をUTF16に変換したバイト列だけを"
                            "検索します"));
    // The description follows the status tip in both states, so a screen reader also hears why the
    // box cannot be used.
    QCOMPARE(f.EncodingChkBox->accessibleDescription(), f.EncodingChkBox->statusTip());
    f.EncodingChkBox->click();  // a disabled box does not change
    QVERIFY(f.EncodingChkBox->isChecked());
    f.Utf16ChkBox->click();
    QVERIFY(f.EncodingChkBox->isEnabled());
    const QString hint = QStringLiteral(
        "Shift-JIS、UTF-8、UTF-16、EUC-JP、ISO-2022-JPのどれで書かれたファイルも検索する");
    // The normal hint has to come back word for word after the replacement text, and the
    // description with it.
    QCOMPARE(f.EncodingChkBox->toolTip(), hint);
    QCOMPARE(f.EncodingChkBox->accessibleDescription(), hint);
  }

  // The controls write what the user sets into the session; what another window writes there
  // shows in the controls, as a click would have left them (the options panel, the date and size
  // rows' gating), and a second show changes nothing.
  void controlsAndSessionSettingsStayEqual() {
    TForm1& f = Form();
    // A reference into the form's own session: the first half reads through it what the controls
    // wrote, the second half writes through it as another window would.
    Session& s = f.State();
    f.Edit1->setText(QStringLiteral("資料"));
    f.SizeChkBox->click();
    f.ComboBox2->setCurrentIndex(1);
    f.UpDown1->setPosition(7);
    f.DateChkMenu->click();
    QTest::keyClicks(f.NumberEdit1, QStringLiteral("2023"));
    // The typed year has just disabled this picker. A date set from code still arrives in the
    // session, and the leap day shows that it arrives unchanged.
    f.DateTimePicker2->setDate(QDate(2024, 2, 29));
    f.PrsRowChkBox->click();
    f.TextOnlyChkBox->click();
    f.SetRadioGroup1Index(1);
    QCOMPARE(s.ContentText, std::string("資料"));
    // No notification is needed in this direction; the controls have already written their values
    // by the time the calls above return.
    QVERIFY(s.Limits.sizeFilterOn && s.Limits.dateFilterOn);
    QVERIFY(s.Limits.sizeMode == SizeMode::AtLeast);
    QCOMPARE(s.Limits.sizeCount, 7);
    QCOMPARE(s.Limits.yearText, std::string("2023"));
    QCOMPARE(s.Limits.dateTo, (CivilDate{2024, 2, 29}));
    QVERIFY(s.Display.extraRows && s.Display.rtfPlainText);
    QCOMPARE(s.Display.byteDisplay, 1);

    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Plain field writes, which the controls do not follow until SettingsChanged is called below.
    // All of them are made first and shown in one go.
    s.ContentText = "abc";
    s.NameBoxText = "txt";
    s.Boxes.optionsOn = true;
    s.Boxes.caseSensitive = true;
    s.Boxes.textForms = kNoFormChoice;
    s.Limits.sizeFilterOn = false;
    s.Limits.sizeUnit = 2;
    s.Limits.yearText.clear();
    s.Display = {0, false, false};
    s.PowerOff.afterSearch = true;
    s.SettingsChanged();
    QCOMPARE(f.Edit1->text(), QStringLiteral("abc"));
    QCOMPARE(f.Edit2->text(), QStringLiteral("txt"));
    QVERIFY(f.JogaiChkBox1->isEnabled());
    QVERIFY(f.OptionChkBox->isChecked() && f.SearchOptionPanel->isVisible());
    QVERIFY(f.BigSmlChkBox->isChecked() && !f.EncodingChkBox->isChecked());
    QVERIFY(!f.SizeChkBox->isChecked() && !f.UpDown1->isEnabled());
    // The count of 7 was not rewritten and only the unit moved to index 2, so the label must
    // combine the old count with the new unit.
    QCOMPARE(f.Label8->text(), QStringLiteral("7MByte"));
    // Clearing the year frees the range pickers again, since the date filter itself was left on.
    QVERIFY(f.NumberEdit1->text().isEmpty() && f.DateTimePicker1->isEnabled());
    QVERIFY(!f.PrsRowChkBox->isChecked() && !f.TextOnlyChkBox->isChecked());
    QCOMPARE(f.RadioGroup1Index(), 0);
    QVERIFY(f.ExitChkBox->isChecked());
    // The options panel makes the window taller when it opens. Showing the same settings again
    // must not apply that growth a second time.
    const int height = f.height();
    s.SettingsChanged();
    QCOMPARE(f.height(), height);
    // The unit at index 2 stands for 2^20 bytes, so the bound is 7 * 1048576 = 7340032.
    QCOMPARE(SizeBoundOf(f), uint64_t{7} << 20);

    s.Boxes.optionsOn = false;
    s.SettingsChanged();
    // With the enlarge button up as well, nothing holds the lower part open, so the whole panel
    // goes and not just the options inside it.
    QVERIFY(!f.SearchOptionPanel->isVisible() && f.LowerPanel->isHidden());
  }

  void optionsPanelGrowsAndShrinksTheWindow() {
    TForm1& f = Form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const int compact = f.height();
    const int listCompact = f.Browser().ListView1->height();
    f.OptionChkBox->click();
    QVERIFY(f.SearchOptionPanel->isVisible());
    const int tall = f.height();
    // Half the panel's height is a loose lower bound: it proves real growth without tying the test
    // to the exact layout.
    QVERIFY2(tall > compact + f.SearchOptionPanel->height() / 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(compact).arg(tall)));
    QVERIFY(f.SearchOptionPanel->geometry().bottom() < f.centralWidget()->height());
    // The list gets its new height when the layout has been processed, so this polls instead of
    // checking once.
    QTRY_VERIFY(f.Browser().ListView1->height() > listCompact);  // the folder list grows too
    f.OptionChkBox->click();
    QVERIFY(!f.SearchOptionPanel->isVisible());
    QVERIFY(f.LowerPanel->isHidden());
    QVERIFY(f.height() < tall);
    // Allows a difference of up to 10 pixels from the starting height.
    QVERIFY2(qAbs(f.height() - compact) <= 10,
             qPrintable(QStringLiteral("%1 -> %2 -> %3").arg(compact).arg(tall).arg(f.height())));
  }

  void enlargeButtonShowsTheOptionsPageOnly() {
    TForm1& f = Form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const int compact = f.height();
    f.SpeedButton1->click();
    QVERIFY(f.SpeedButton1->isChecked());
    QVERIFY(f.PageControl1->isVisible());
    // The button opens the lower part on its page; the options panel stays closed until its own
    // box is ticked.
    QVERIFY(!f.SearchOptionPanel->isVisible());
    const int enlarged = f.height();
    QVERIFY(enlarged > compact);
    // With the button down the options box shows and hides its panel without shrinking.
    f.OptionChkBox->click();
    QVERIFY(f.SearchOptionPanel->isVisible());
    QVERIFY(!f.PageControl1->isVisible());  // the panel lies over the page
    const int withPanel = f.height();
    f.OptionChkBox->click();
    // Unticking keeps the height because the button is still down. The lower part closes only when
    // both controls have let go of it.
    QCOMPARE(f.height(), withPanel);
    QVERIFY(f.PageControl1->isVisible());
    // Coming up shrinks, unless the options box holds the panel open.
    f.OptionChkBox->click();
    f.SpeedButton1->click();
    // The reverse case: the button comes up while the options box is ticked, so the height must
    // stay until the box is unticked as well.
    QCOMPARE(f.height(), withPanel);
    f.OptionChkBox->click();
    QVERIFY(f.height() < withPanel);
    QVERIFY(f.LowerPanel->isHidden());
  }

  // Presses of "拡大" (E) and the options box (O), in order; each undone later in the sequence.
  void lowerPartGrowsByOneAmountAndUndoingReturnsToCompact_data() {
    // Each letter used in a row occurs twice, so both controls end up released and the window must
    // be back at its compact height.
    QTest::addColumn<QString>("presses");
    QTest::newRow("enlarge alone") << QStringLiteral("EE");
    QTest::newRow("options alone") << QStringLiteral("OO");
    QTest::newRow("options, enlarge, options off, enlarge up") << QStringLiteral("OEOE");
    QTest::newRow("enlarge, options, enlarge up, options off") << QStringLiteral("EOEO");
    QTest::newRow("options, enlarge, enlarge up, options off") << QStringLiteral("OEEO");
    QTest::newRow("enlarge, options, options off, enlarge up") << QStringLiteral("EOOE");
  }
  void lowerPartGrowsByOneAmountAndUndoingReturnsToCompact() {
    QFETCH(QString, presses);
    TForm1& f = Form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const int compact = f.height();
    // The height with the lower part shown is the same whichever control shows it.
    f.OptionChkBox->click();
    // Measured with the options box and then used as the expected height for both controls, which
    // is how a different amount of growth for the enlarge button would be noticed.
    const int tall = f.height();
    f.OptionChkBox->click();
    QCOMPARE(f.height(), compact);
    QVERIFY(tall > compact + f.SearchOptionPanel->height() / 2);

    QStringList heights;  // after each press, for the failure message
    auto trace = [&] {
      return QStringLiteral("compact %1, tall %2, then %3")
          .arg(compact)
          .arg(tall)
          .arg(heights.join(QStringLiteral(" ")));
    };
    // The cast gives both branches the same pointer type. For "OEOE" the first O opens the lower
    // part, E adds a second hold, the next O releases one and the height stays tall, and the last
    // E releases the other and brings the window back to compact.
    for (const QChar press : presses) {
      (press == u'E' ? static_cast<QAbstractButton*>(f.SpeedButton1) : f.OptionChkBox)->click();
      heights << QString::number(f.height());
      // The lower part is expected exactly while at least one of the two is on, worked out from
      // the controls themselves after each press.
      const bool lowerShown = f.SpeedButton1->isChecked() || f.OptionChkBox->isChecked();
      QCOMPARE(f.LowerPanel->isVisible(), lowerShown);
      if (lowerShown) QVERIFY2(f.height() == tall, qPrintable(trace()));
    }
    QVERIFY2(f.height() == compact, qPrintable(trace()));
  }

  void qtOwnTextsSpeakJapanese() {
    // Must come before the menu is made, as Qt looks up the translated texts while building it.
    QVERIFY(platform::InstallJapaneseQtTranslations());
    // Qt hands the ownership of this menu to the caller, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(Form().Edit1->createStandardContextMenu());
    QStringList texts;
    for (const QAction* a : menu->actions()) {
      // Separators carry no text, and an action's text may have its shortcut after a tab; just the
      // caption in front of the tab is compared.
      if (!a->isSeparator()) texts << a->text().section(u'\t', 0, 0);
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("元に戻す(&U)"), QStringLiteral("やり直す(&R)"),
                                 QStringLiteral("切り取り(&T)"), QStringLiteral("コピー(&C)"),
                                 QStringLiteral("貼り付け(&P)"), QStringLiteral("削除"),
                                 QStringLiteral("すべてを選択")}));
  }

  void hintsSplitIntoToolTipAndStatusLine() {
    TForm1& f = Form();
    // The tool tip and the status tip are separate texts here: a short name beside the mouse and a
    // full sentence for the status line.
    QCOMPARE(f.SpeedButton7->toolTip(), QStringLiteral("File view"));
    QCOMPARE(f.SpeedButton7->statusTip(), QStringLiteral("検索したファイルを一覧表示する"));
    QCOMPARE(f.SpeedButton9->toolTip(), QStringLiteral("バイナリ変換"));
    QCOMPARE(f.DateChkMenu->toolTip(), QStringLiteral("検索対象を日付で限定する"));
    // The power-off box names the computer, not another system.
    QCOMPARE(f.ExitChkBox->text(), QStringLiteral("完了後にコンピューターを終了する"));
    QCOMPARE(f.ExitChkBox->toolTip(),
             QStringLiteral("検索が終わった時点でコンピューターを終了する場合は、ここにチェック"));
    QCOMPARE(f.SizeChkBox->statusTip(), QStringLiteral("検索対象をサイズで限定する"));
    QCOMPARE(f.Browser().ListView1->toolTip(), QStringLiteral("検索ドライブの選択"));
    // The long hint of the control under the mouse reaches the status line.
    QStatusTipEvent tip(f.SpeedButton1->statusTip());
    // Sent directly instead of moving a real mouse. The event goes to the button, and its text has
    // to come out in the window's status bar.
    QApplication::sendEvent(f.SpeedButton1, &tip);
    QCOMPARE(f.StatusBar1->currentMessage(), QStringLiteral("ウィンドウを広げる"));
  }

  void coloursFollowTheScreenDepth() {
    TForm1& deep = Form();
    // At the default depth of 24 the window uses its own fixed colours; the lower depth further
    // down has to fall back to those of the system.
    QCOMPARE(deep.StatusColor, QColor(195, 195, 195));
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0xDD, 0xEE, 0xFF));
    deep.resize(700, deep.height());
    // Looks at a painted pixel near the corner, so a colour that is set but not drawn would fail
    // here.
    const QImage image = deep.StatusBar1->grab().toImage();
    QCOMPARE(image.pixelColor(2, 2), QColor(195, 195, 195));

    // This destroys the window behind the earlier reference, which must not be used from here on.
    TForm1& flat = Restart(8);
    const QPalette system = QApplication::style()->standardPalette();
    QCOMPARE(flat.StatusColor, system.color(QPalette::Button));
    QCOMPARE(flat.Edit1->palette().color(QPalette::Base), system.color(QPalette::Base));
    QCOMPARE(flat.palette().color(QPalette::Window), system.color(QPalette::Button));
  }

  void viewButtonBlinksWhileAResultWaits() {
    std::vector<int> images;
    // Calls the tick handler directly, so ten ticks take no time. The window is never shown here,
    // so its own timer does not add ticks in between.
    for (int i = 0; i < 10; ++i) {
      Form().Timer1Timer();
      images.push_back(Form().ViewButtonImage());
    }
    QCOMPARE(images, std::vector<int>(10, 0));
    // A result saved before a power-off waits: lit for one tick in five.
    TForm1& f = Restart();
    f.State().UnviewedResult = true;
    images.clear();
    for (int i = 0; i < 10; ++i) {
      f.Timer1Timer();
      images.push_back(f.ViewButtonImage());
    }
    // Lit at ticks 4 and 9 and dark in between, which is a period of five. At the timer's 500 ms
    // interval that is half a second in every two and a half.
    QCOMPARE(images, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  }

  void housekeepingTimerRunsOnceShown() {
    TForm1& f = Form();
    // Creating the window does not start the timer; showing it does. That lets the other tests
    // call the tick handler without interference.
    QVERIFY(!f.Timer1->isActive());
    f.show();
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.Timer1->interval(), 500);
    f.StopHousekeeping();
    QVERIFY(!f.Timer1->isActive());
  }

  void logButtonNeedsLinesAndItsWindow() {
    const QString log = QString::fromStdString(HistoryFolder()) + QStringLiteral("errlog.txt");
    // The file has to be in place before Restart, since the log is read while the window starts.
    QVERIFY(QDir().mkpath(QFileInfo(log).path()));
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[2026/12/14 13:05:09]\r\n OpenProcessToken Error\r\n");
    file.close();
    TForm1& f = Restart();
    QCOMPARE(f.ErrorLog.size(), size_t(2));
    f.Timer1Timer();
    // Lines alone do not enable the button: its window must be available too. Installing the
    // handler then enables it at once, without another tick.
    QVERIFY(!f.LogSpBtn->isEnabled());
    f.SetFeatureHandler(TForm1::Feature::Log, [] {});
    QVERIFY(f.LogSpBtn->isEnabled());
    f.ErrorLog.clear();
    // Emptying the log directly tells nobody; the button catches up at the next tick.
    f.Timer1Timer();
    QVERIFY(!f.LogSpBtn->isEnabled());
    // Closing writes the log back into the existing file.
    f.ErrorLog = {"[2026/12/15 08:00:00]", " x"};
    f.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the whole file, so the new lines must replace the old ones rather than follow them,
    // each ending in CR LF.
    QCOMPARE(file.readAll(), QByteArray("[2026/12/15 08:00:00]\r\n x\r\n"));
  }

  void olderDataMovesInBeforeTheLogIsRead() {
    // What an older version left beside the program.
    const QString old = sandbox_->Path(QStringLiteral("program/data"));
    QVERIFY(QDir().mkpath(old));
    for (const auto& [name, bytes] :
         {std::pair{QStringLiteral("errlog.txt"), QByteArray("[2026/01/02 03:04:05]\r\n x\r\n")},
          std::pair{QStringLiteral("20260102 030405.txd"), QByteArray("[name]\r\n")}}) {
      QFile file(old + u'/' + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    // Setting up the test has already started one window, so the move must also work on a later
    // start and not just on the first.
    TForm1& f = Restart();
    const QString history = QString::fromStdString(f.State().Folders.HistoryFolder);
    QVERIFY(QFile::exists(history + QStringLiteral("errlog.txt")));
    QVERIFY(QFile::exists(history + QStringLiteral("20260102 030405.txd")));
    // The file is moved, not copied: it may no longer be found in the old place.
    QVERIFY(!QFile::exists(old + QStringLiteral("/errlog.txt")));
    // The lines are in memory right after the start, which holds only if the move comes before the
    // reading of the log.
    QCOMPARE(f.ErrorLog, (ErrorLogLines{"[2026/01/02 03:04:05]", " x"}));
  }

  void settingsAreWrittenOnCloseAndReadAtTheNextStart() {
    TForm1& first = Form();
    // The folder shown in the browser is itself a setting and must reach the file, although the
    // next window does not open on it.
    first.Browser().FillFolder(sandbox_->Bytes(QStringLiteral("data")), true);
    first.PrsRowChkBox->setChecked(true);
    first.TextOnlyChkBox->setChecked(true);
    first.SetRadioGroup1Index(1);
    first.State().PowerOff.mode = 2;
    first.EncodingChkBox->setChecked(false);
    first.State().UnviewedResult = true;
    first.State().LastSavedPath = "/tmp/20261214 093005.txd";
    // The close is what writes the settings, so it must happen before the restart.
    QVERIFY(first.close());

    const QString file = platform::SettingsStore::DefaultFilePath();
    // Makes sure the settings land inside the sandbox before the file is read, and not in the
    // configuration of whoever runs the tests.
    QVERIFY2(file.startsWith(sandbox_->Path(QStringLiteral("config"))), qPrintable(file));
    // Reads the file by its bare key names, past the program's own store, so renaming a key shows
    // up even if writing and reading still agree with each other.
    QSettings raw(file, QSettings::IniFormat);
    QCOMPARE(raw.value(QStringLiteral("path")).toString(), sandbox_->Path(QStringLiteral("data")));
    QVERIFY(raw.contains(QStringLiteral("updatepath")));

    TForm1& second = Restart();
    QVERIFY(second.PrsRowChkBox->isChecked());
    QVERIFY(second.TextOnlyChkBox->isChecked());
    QCOMPARE(second.RadioGroup1Index(), 1);
    QCOMPARE(second.State().PowerOff.mode, 2);
    QVERIFY(!second.EncodingChkBox->isChecked());
    QCOMPARE(second.State().Boxes.textForms, kNoFormChoice);
    // A result that has not been looked at and the path it was saved under must both survive, so
    // that the next window can point to it.
    QVERIFY(second.State().UnviewedResult);
    QCOMPARE(second.State().LastSavedPath, std::string("/tmp/20261214 093005.txd"));
    // The browser starts with the volume list whatever it showed before.
    QVERIFY(second.Browser().CurrentFolder().empty());
    QVERIFY(harness_->messages.entries.empty());
  }

  void theWindowAndThePickersOpenWhereTheUserLeftOff() {
    TForm1& first = Form();
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    // A fresh start: the designed size, the picker at the home folder.
    harness_->picked = sandbox_->Path(QStringLiteral("data"));
    first.OpenMenu->trigger();
    // The recorded start folder is empty as long as none has been remembered; the pick made in
    // this call is the one the second window has to offer.
    QCOMPARE(harness_->pickerInitial, QString());
    const QSize size(first.width() + 30, first.height() + 60);
    first.resize(size);
    // A window manager may apply the new size later, so wait until it has taken effect.
    QTRY_COMPARE(first.size(), size);
    const QList<int> split = first.MainSplitter->sizes();
    // The two parts add up to the same total as before; otherwise the splitter would spread the
    // difference and the left part would not be exactly 300.
    first.MainSplitter->setSizes({300, split.value(0) + split.value(1) - 300});
    QCOMPARE(first.MainSplitter->sizes().value(0), 300);
    first.State().ExportFolder = sandbox_->Bytes(QStringLiteral("desktop"));
    // Open at close: the next start still opens without it, at the height it had before.
    first.OptionChkBox->click();
    // Closes with the window grown. The height to remember is the one without the lower part, or
    // each start would begin taller than the last.
    QVERIFY(first.height() > size.height());
    QVERIFY(first.close());

    TForm1& second = Restart();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QCOMPARE(second.size(), size);
    QCOMPARE(second.MainSplitter->sizes().value(0), 300);
    QCOMPARE(second.State().ExportFolder, sandbox_->Bytes(QStringLiteral("desktop")));
    // Nothing is picked this time; what matters is the folder the picker is given to start from.
    harness_->picked.clear();
    second.OpenMenu->trigger();
    QCOMPARE(harness_->pickerInitial, sandbox_->Path(QStringLiteral("data")));
    // The window grows and shrinks by the lower part from there.
    second.SpeedButton1->click();
    QVERIFY(second.height() > size.height());
    second.SpeedButton1->click();
    QCOMPARE(second.height(), size.height());
    QVERIFY(harness_->messages.entries.empty());
  }

  void aRememberedSizeBeyondTheScreenIsBroughtIn() {
    // Written straight through the store, because no real window could be given such a size by
    // hand.
    platform::SettingsValues values;
    values.WindowWidth = 20000;
    values.WindowHeight = 20000;
    values.FolderListWidth = 19000;
    values.OpenFolder = sandbox_->Bytes(QStringLiteral("gone"));
    QVERIFY(platform::SettingsStore().Save(values).ok());
    TForm1& f = Restart();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QSize screen = f.screen()->availableGeometry().size();
    // The screen's available area leaves out panels and docks, so the limit is tighter than the
    // full resolution.
    QVERIFY(f.width() <= screen.width());
    QVERIFY(f.height() <= screen.height());
    // The controls keep at least what they need beside the folder list.
    const QWidget* controls = f.MainSplitter->widget(1);
    // The remembered list width of 19000 has to give way as well, not just the window, or the
    // controls beside the list would be squeezed.
    QVERIFY(controls->width() >= controls->minimumSizeHint().width());
    // A folder that is gone is not offered as the picker's start.
    f.OpenMenu->trigger();
    QCOMPARE(harness_->pickerInitial, QString());
  }

  void closeReportsSettingsThatCannotBeWritten() {
    TForm1& f = Form();
    // A file where the settings folder belongs: no one can write the settings there.
    const QString folder = QFileInfo(platform::SettingsStore::DefaultFilePath()).path();
    // A plain file under the folder's name blocks writing for any account. Taking away write
    // permission would not stop root.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(f.close());  // the close is still allowed
    // One message for the failed save, and it must have a text.
    QCOMPARE(harness_->messages.entries.size(), size_t(1));
    QVERIFY(!harness_->messages.entries.front().text.isEmpty());
  }

  // The end of the session writes what the close writes, with nobody there to answer: a
  // failure goes to the log, not to a message; then the loops are left.
  void theEndOfTheSessionWritesWhatTheCloseWrites_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("settings written") << true;
    QTest::newRow("settings folder blocked") << false;
  }
  void theEndOfTheSessionWritesWhatTheCloseWrites() {
    QFETCH(bool, writable);
    TForm1& f = Form();
    const QString file = platform::SettingsStore::DefaultFilePath();
    if (!writable) {
      QDir(QFileInfo(file).path()).removeRecursively();
      QFile blocker(QFileInfo(file).path());
      QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Differs from the default mode 0, so finding it in the file proves that it was written.
    f.State().PowerOff.mode = 3;
    f.State().UnviewedResult = true;
    f.State().LastSavedPath = "/tmp/20261214 093005.txd";
    f.CloseDown();
    QVERIFY(f.ClosingDown());
    // The harness counts the requests to quit instead of leaving the test's event loop.
    QCOMPARE(harness_->quits, 1);
    f.CloseDown();  // a second signal changes nothing
    QCOMPARE(harness_->quits, 1);
    // Holds for both rows: even a failed save must not open a message that nobody is there to
    // close.
    QVERIFY(harness_->messages.entries.empty());
    if (writable) {
      QSettings raw(file, QSettings::IniFormat);
      QCOMPARE(raw.value(QStringLiteral("shut downmode")).toInt(), 3);
      QCOMPARE(raw.value(QStringLiteral("exit frg")).toInt(), 1);
      QCOMPARE(raw.value(QStringLiteral("extpath")).toString(),
               QStringLiteral("/tmp/20261214 093005.txd"));
      QVERIFY(f.ErrorLog.empty());
    } else {
      // Exactly one line although CloseDown was called twice, so the second call does not try to
      // save again.
      QCOMPARE(f.ErrorLog.size(), size_t(1));
      // The log line is kept in CP932 and has to be converted before it can be compared with the
      // expected text.
      QVERIFY(QString::fromStdString(Cp932ToUtf8Lossy(f.ErrorLog.front()))
                  .contains(QStringLiteral("設定を保存できませんでした。")));
    }
  }

  // A FIFO where the settings file or the desktop launcher belongs never holds up the start:
  // neither is opened, and the window starts with the defaults.
  void aFifoAsTheSettingsFileOrTheLauncherIsNeverOpened_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("settings file") << QStringLiteral("config/Velto/Corvela β.conf");
    QTest::newRow("desktop launcher") << QStringLiteral("desktop/Corvela β.desktop");
  }
  void aFifoAsTheSettingsFileOrTheLauncherIsNeverOpened() {
    QFETCH(QString, where);
    // Ends the running window before its files are replaced, so it cannot touch them any more.
    harness_.reset();
    QFile::remove(sandbox_->Path(where));  // what the first start wrote
    // The folder may not exist yet, and the FIFO cannot be created without it.
    QVERIFY(QDir().mkpath(QFileInfo(sandbox_->Path(where)).path()));
    FifoProbe fifo(sandbox_->Bytes(where));
    QVERIFY(fifo.Ready());
    TForm1& f = Restart();
    // Opening a FIFO normally blocks until the other end is opened too, so a start that tried it
    // could hang. The probe tells whether that happened.
    QVERIFY2(!fifo.Released(), "the FIFO was opened");
    // With the settings file left unopened there is nothing to load, so the plain defaults must be
    // in force.
    QCOMPARE(f.State().PowerOff.mode, 0);
    QVERIFY(!f.State().UnviewedResult);
  }
};

}  // namespace corvela::testing_support

// Stands outside the namespace, hence the qualified class name. The class is declared in a source
// file and not in a header, so its moc output has to be included here as well.
CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::MainWindowTest)
#include "MainWindowTest.moc"
