// The help program's window, in-process: the buttons' places, targets and anchors, back and
// forward, the caption, the icon chosen by a file type, and the way back from the task bar.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "helpapp/WebUnit.h"
#include "support/FifoProbe.h"

using corvela::help::TargetUrl;
using corvela::help::TVeltoHelpDlg;

namespace {

// The window tests each build their own TVeltoHelpDlg and drive it as a running help program
// would: FormShow takes the start-up argument list, HelpRequest a later target, and simulated
// clicks go to the buttons. Results are read back from the text browser's source, text and scroll
// bar, from HelpUrl and from the window's own state. The tests of TargetUrl need no window. Where
// a page cannot be loaded, the expected warning is registered before the call that raises it, and
// Qt Test fails the test if that warning never comes.
const QString kPage = QStringLiteral(CORVELA_HELP_DIR "/CorvelaBeta.html");
// Holds non-ASCII characters on purpose of the comparison: a page decoded with the wrong character
// set would fail it too.
const QString kTitle = QStringLiteral("Corvela β ヘルプ");

}  // namespace

class WebUnitTest : public QObject {
  Q_OBJECT

 private slots:
  void opensCentredAt723WithTheButtonsInTheMiddle() {
    TVeltoHelpDlg window;
    window.show();
    QCOMPARE(window.width(), 723);
    // Centred as far as the frame, unknown before the window is shown, allows.
    const QPoint off = window.geometry().center() - window.screen()->availableGeometry().center();
    // manhattanLength adds both distances, so the 8 pixels are shared: an offset of 3,5 passes and
    // one of 5,4 does not.
    QVERIFY2(off.manhattanLength() <= 8,
             qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
    // The first left edge is half the width, rounded down, less 27: 723 gives 361 - 27 = 334. The
    // others follow in steps of 29, a button's 25 plus a gap of 4.
    QCOMPARE(window.Button1->geometry(), QRect(334, 2, 25, 22));
    QCOMPARE(window.Button2->geometry(), QRect(363, 2, 25, 22));
    QCOMPARE(window.Button3->geometry(), QRect(392, 2, 25, 22));
    QCOMPARE(window.Panel1->height(), 26);
    // FormShow has not run, so no page has supplied a caption yet.
    QVERIFY(window.windowTitle().isEmpty());

    struct Case {
      int width;
      std::array<int, 3> lefts;
    };
    // The same sum at other widths: 724 gives 362 - 27 = 335, 91 gives 45 - 27 = 18. At 91 the
    // third button ends at 76 + 25 = 101, past the window's edge, so the buttons are neither
    // squeezed nor held back in a narrow window.
    for (const Case& c :
         {Case{724, {335, 364, 393}}, Case{400, {173, 202, 231}}, Case{91, {18, 47, 76}}}) {
      window.resize(c.width, 300);
      // A minimum size would stop the resize short, and the left edges below would then belong to
      // another width.
      QCOMPARE(window.width(), c.width);
      QCOMPARE((std::array<int, 3>{window.Button1->x(), window.Button2->x(), window.Button3->x()}),
               c.lefts);
    }
  }

  void buttonsHaveTheirHintsAsNames() {
    TVeltoHelpDlg window;
    const std::pair<QPushButton*, const char*> buttons[] = {
        {window.Button1, "戻る"}, {window.Button2, "進む"}, {window.Button3, "最初に戻る"}};
    for (const auto& [button, hint] : buttons) {
      QCOMPARE(button->toolTip(), QString::fromUtf8(hint));
      QCOMPARE(button->accessibleName(), QString::fromUtf8(hint));
      QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(window.Button1->font().bold() && window.Button2->font().bold());
    QVERIFY(!window.Button3->font().bold());
    QVERIFY(!window.CppWebBrowser1->accessibleName().isEmpty());
  }

  void targetsOpenAtTheirAnchorWithThePageTitleAsCaption() {
    TVeltoHelpDlg window;
    window.show();
    window.FormShow({kPage});
    QCOMPARE(window.windowTitle(), kTitle);
    QCOMPARE(window.CppWebBrowser1->verticalScrollBar()->value(), 0);

    // Starting from 0 makes the first anchor prove a scroll as well; each later one must lie
    // further down the page than the one before.
    int previous = 0;
    for (const char* anchor : {"#fileview", "#BinaryView"}) {
      window.HelpRequest(kPage + QLatin1String(anchor));
      // QUrl gives the fragment without its "#", so the comparison skips the first character of
      // the anchor.
      QCOMPARE(window.CppWebBrowser1->source().fragment(), QString::fromLatin1(anchor + 1));
      const int scrolled = window.CppWebBrowser1->verticalScrollBar()->value();
      QVERIFY2(scrolled > previous,
               anchor);  // the binary view's part comes after the result view's
      previous = scrolled;
    }
    QCOMPARE(window.HelpUrl(), kPage + QStringLiteral("#BinaryView"));
    QCOMPARE(window.windowTitle(), kTitle);
  }

  // The history becomes first, second, #top. Two steps back reach first, a third changes nothing,
  // and two steps forward reach #top again. Button3 then goes to second, the last target
  // requested, and not to the first page of the history or the link followed last.
  void backForwardAcrossTargetsAndStartAgainToTheLastOne() {
    TVeltoHelpDlg window;
    window.show();
    const QString first = kPage + QStringLiteral("#fileview");
    const QString second = kPage + QStringLiteral("#BinaryView");
    window.FormShow({first});
    window.HelpRequest(second);
    // Set on the browser directly and resolved against the current page, so it enters the history
    // without becoming a requested target.
    window.CppWebBrowser1->setSource(QUrl(QStringLiteral("#top")));  // a link the user followed

    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QCOMPARE(window.CppWebBrowser1->source(), TargetUrl(second));
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QCOMPARE(window.CppWebBrowser1->source(), TargetUrl(first));
    QTest::mouseClick(window.Button1, Qt::LeftButton);  // nothing further back: refused quietly
    QCOMPARE(window.CppWebBrowser1->source(), TargetUrl(first));
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QCOMPARE(window.CppWebBrowser1->source(), TargetUrl(second));
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    QCOMPARE(window.CppWebBrowser1->source().fragment(), QStringLiteral("top"));
    QTest::mouseClick(window.Button3, Qt::LeftButton);
    QCOMPARE(window.CppWebBrowser1->source(), TargetUrl(second));
  }

  void emptyAndMissingTargetsAreShownQuietly() {
    TVeltoHelpDlg window;
    window.show();
    window.FormShow({});
    QVERIFY(window.HelpUrl().isEmpty());
    QVERIFY(window.CppWebBrowser1->toPlainText().isEmpty());
    // The click must cope with there being no target to return to.
    QTest::mouseClick(window.Button3, Qt::LeftButton);  // before any target: an empty one

    window.HelpRequest(kPage);
    QVERIFY(!window.CppWebBrowser1->toPlainText().isEmpty());
    // An empty target has to clear the page loaded just before, not leave it standing.
    window.HelpRequest(QString());  // the marker alone
    QVERIFY(window.HelpUrl().isEmpty());
    QVERIFY(window.CppWebBrowser1->toPlainText().isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No document for")));
    window.HelpRequest(QStringLiteral("/no/such/page.html#x"));
    // The request is remembered even though no document could be loaded for it.
    QCOMPARE(window.HelpUrl(), QStringLiteral("/no/such/page.html#x"));
  }

  // A FIFO given as the page, or linked from a page, is never opened: it is shown as a page
  // that is not there, and the window goes on serving.
  void aFifoAsAPageIsNeverOpened() {
    // Opening a FIFO for reading normally blocks until a writer comes, so loading it like an
    // ordinary file could hang the whole window.
    QTemporaryDir dir;
    corvela::testing_support::FifoProbe fifo(
        QFile::encodeName(dir.filePath(QStringLiteral("page.html"))).toStdString());
    QVERIFY(fifo.Ready());
    const QString page = QFile::decodeName(QByteArray::fromStdString(fifo.Path()));
    TVeltoHelpDlg window;
    window.show();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No document for")));
    window.FormShow({page + QStringLiteral("#top")});
    QVERIFY2(!fifo.Released(), "the FIFO was opened");
    QVERIFY(window.CppWebBrowser1->toPlainText().isEmpty());

    // A link from a real page to it, followed by the user.
    QFile linking(dir.filePath(QStringLiteral("index.html")));
    QVERIFY(linking.open(QIODevice::WriteOnly));
    // The page names the FIFO twice: the image is wanted when the page is laid out, the link only
    // when it is followed. The last check of the test covers both.
    linking.write("<html><body><a href=\"page.html\">x</a><img src=\"page.html\"></body></html>");
    linking.close();
    window.HelpRequest(linking.fileName());
    QVERIFY(!window.CppWebBrowser1->toPlainText().isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No document for")));
    // The relative name resolves against index.html in the same folder, so it leads to the FIFO.
    window.CppWebBrowser1->setSource(QUrl(QStringLiteral("page.html")));
    QVERIFY2(!fifo.Released(), "the FIFO was opened through a link");
  }

  void targetPathAndAnchor_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("anchor") << "/opt/My Tools/Help/CorvelaBeta.html#fileview"
                            << "/opt/My Tools/Help/CorvelaBeta.html"
                            << "fileview";
    // A null QString compares equal to an empty one, so this row expects an empty fragment.
    QTest::newRow("no anchor") << "/opt/Help/CorvelaBeta.html"
                               << "/opt/Help/CorvelaBeta.html" << QString();
    QTest::newRow("Japanese folder") << "/home/u/ツール/Help/CorvelaBeta.html#BinaryView"
                                     << "/home/u/ツール/Help/CorvelaBeta.html"
                                     << "BinaryView";
    // The split is at the last "#": the one in the folder name a#b stays in the path.
    QTest::newRow("last # only") << "/opt/a#b/Help/CorvelaBeta.html#fileview"
                                 << "/opt/a#b/Help/CorvelaBeta.html"
                                 << "fileview";
  }
  void targetPathAndAnchor() {
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFETCH(QString, fragment);
    const QUrl url = TargetUrl(target);
    QCOMPARE(url.toLocalFile(), path);
    QCOMPARE(url.fragment(), fragment);
  }

  // The file is created first, so the whole name exists on disk. Splitting at the last "#", as in
  // the rows above, would give the path "C" and the anchor ".html".
  void aFileWhoseNameHoldsAHashIsTakenWhole() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("C#.html"));
    QFile(file).open(QIODevice::WriteOnly);
    QCOMPARE(TargetUrl(file).toLocalFile(), file);
    QVERIFY(TargetUrl(file).fragment().isEmpty());
  }

  void secondArgumentChoosesTheIconOfAFileType() {
    // A theme of our own with one icon, so the result does not depend on the desktop.
    QTemporaryDir themes;
    QDir(themes.path()).mkpath(QStringLiteral("fixture/16x16/mimetypes"));
    QFile index(themes.filePath(QStringLiteral("fixture/index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    // An icon theme is searched only in the folders its index lists, so the Directories entry and
    // its section must match the folder made above.
    index.write(
        "[Icon Theme]\nName=fixture\nDirectories=16x16/mimetypes\n\n"
        "[16x16/mimetypes]\nSize=16\nType=Fixed\n");
    index.close();
    QImage pixels(16, 16, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QVERIFY(pixels.save(themes.filePath(QStringLiteral("fixture/16x16/mimetypes/text-plain.png"))));
    // Search path and theme name are process-wide and must be in place before FormShow looks an
    // icon up.
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("fixture"));

    struct Case {
      QString argument;
      QString iconName;  // empty: the icon stays as it was
    };
    // ".txt" leads to the type text/plain, whose icon name has a dash for the slash: text-plain.
    for (const Case& c : {Case{QStringLiteral(".txt"), QStringLiteral("text-plain")},
                          Case{QStringLiteral("a.b.txt"), QString()},  // no leading "."
                          Case{QStringLiteral(".nosuchtype"), QString()}}) {
      // A fresh window each time, so the icon found for ".txt" cannot linger into the cases that
      // expect none.
      TVeltoHelpDlg window;
      window.FormShow({kPage, c.argument});
      QCOMPARE(window.windowIcon().name(), c.iconName);
    }
  }

  void comesBackFromTheTaskBarAsItWasBefore_data() {
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("minimized");
    QTest::newRow("maximised, then minimised") << true << true;
    QTest::newRow("normal, then minimised") << false << true;
    QTest::newRow("maximised, in view") << true << false;
    QTest::newRow("normal, in view") << false << false;
  }
  void comesBackFromTheTaskBarAsItWasBefore() {
    QFETCH(bool, maximized);
    QFETCH(bool, minimized);
    TVeltoHelpDlg window;
    window.FormShow({kPage});
    if (maximized) {
      window.showMaximized();
    } else {
      window.showNormal();
    }
    // Minimising adds to the window state and keeps the maximised flag, which is how the window
    // can know what to return to.
    if (minimized) window.showMinimized();
    // Without this check a platform that ignored the request would let the test pass without a way
    // back being tried.
    QCOMPARE(window.isMinimized(), minimized);

    window.HelpRequest(kPage + QStringLiteral("#fileview"));
    QVERIFY(!window.isMinimized());
    // Coming back with showNormal would fail the maximised rows, and with showMaximized the normal
    // ones.
    QCOMPARE(window.isMaximized(), maximized);
    QVERIFY(window.isVisible());
  }
};

QTEST_MAIN(WebUnitTest)
#include "WebUnitTest.moc"
