// The version box: its texts, colours, picture and link, and the update check against local
// HTTP and HTTPS servers: a newer archive downloaded, an equal one refused, an abort, hostile
// names, an https page sent to http, an unknown certificate, bodies that lie about their length.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "LocalWebServer.h"
#include "controls/ColorProgressBar.h"
#include "platform/MessageSink.h"
#include "platform/SettingsStore.h"
#include "support/RecordingMessageSink.h"
#include "version/AboutDialog.h"
#include "version/VersionUnit.h"

namespace corvela::testing_support {

namespace {

using platform::MessageAnswer;
using Entry = RecordingMessageSink::Entry;

constexpr int kWait = 20'000;  // ms; generous, for a loaded machine

// The tests create no such file; they look for this exact path, non-ASCII letter included, in the
// hint shown when no address is set.
const QString kSettingsFile = QStringLiteral("/home/u/.config/Velto/Corvela β.conf");
// Both paths start with the /velto/ that ends the server's base address, and are compared with the
// requests exactly as sent.
const QByteArray kPagePath = "/velto/DownLoadHtml/UpdateFilePage.html";
const QByteArray kArchivePath = "/velto/UpdateFile/Corvela1130.zip";

QByteArray Page(const QByteArray& names) {
  return "<html><body><p>Corvela updates</p>" + names + "</body></html>";
}

// The pattern shifts as it repeats, so a lost, doubled or swapped 1024-byte chunk changes the
// content: byte 0 is 0, but byte 1024 is (7168 + 4) & 0xFF = 4.
QByteArray ArchiveBytes(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Hidden entries are listed too, because a running download keeps its partial file hidden; an
// empty result therefore means that nothing at all was left behind.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

}  // namespace

// Tests of the box with its surroundings replaced: messages, folder picker and link opening are
// recorded here. A test first sets the per-test fields, then the dialog's fields through About(),
// and only then makes a box; init() puts everything back before the next test or data row.
class VersionBoxTest : public QObject {
  Q_OBJECT

 private:
  // Belongs to the whole run, unlike folder_, since both certificates are made once and used by
  // many tests.
  QTemporaryDir certificates_;
  // Added to the default TLS configuration in initTestCase, so https servers using it are
  // accepted.
  std::optional<TlsIdentity> trusted_;
  // Made the same way but never added to the trusted ones, so trust is the only difference between
  // the two.
  std::optional<TlsIdentity> stranger_;

  // Per test.
  std::unique_ptr<QTemporaryDir> folder_;
  // The dialog holds a pointer to this object, so it is emptied by assignment and keeps its
  // address.
  RecordingMessageSink messages_;
  QStringList pickerCaptions_;
  // Read when the picker is called, not when the dialog is built, so a test may still change it
  // after About().
  QString picked_;
  QList<QUrl> opened_;
  // Copied into the services when About() builds the dialog; a later change has no effect until
  // about_ is reset. The same holds for depth_.
  UpdateLimits limits_;
  int depth_ = 24;
  // Declared last so that it is destroyed first, while messages_ and the fields its callbacks use
  // still exist.
  std::unique_ptr<TAboutDialog> about_;

  // Builds the dialog on first use and returns the same one until init() or a test resets it. The
  // late start is what lets a test choose depth_ and limits_ beforehand.
  TAboutDialog& About() {
    if (!about_) {
      VersionServices services;
      services.messages = &messages_;
      services.pickFolder = [this](QWidget*, const QString& caption) {
        pickerCaptions_.append(caption);
        return picked_;
      };
      services.openUrl = [this](const QUrl& url) { opened_.append(url); };
      services.colorDepth = depth_;
      // A constant makes the picture's motion repeatable: 5 neither grows nor shrinks the size.
      services.random = [] { return 5; };
      services.limits = limits_;
      services.settingsFile = kSettingsFile;
      about_ = std::make_unique<TAboutDialog>(std::move(services));
      // Runs before the two assignments below so that the test's own name and version are the ones
      // that stay. With 1120 as the current version, the offered Corvela1130.zip counts as newer.
      about_->SetMainWindowValues();
      about_->UpdateName = "Corvela";
      about_->VerStr = "1120";
    }
    return *about_;
  }

  // The caller owns the box and must have set the dialog's fields already. The box is shown
  // without a modal loop, so the test goes on while it is open.
  std::unique_ptr<TVersionBox> ShownBox() {
    std::unique_ptr<TVersionBox> box = About().CreateBox();
    box->show();
    return box;
  }

  // Clicks "Update" and waits until the box has said `count` things.
  void Check(TVersionBox& box, size_t count = 1) {
    QTest::mouseClick(box.UpdateChkBtn, Qt::LeftButton);
    // Entries of every kind count, so a question followed by a message makes 2, and entries from
    // an earlier check count too unless messages_ was emptied. On a timeout the macro returns from
    // this helper only, and the caller goes on to its own comparisons.
    QTRY_VERIFY_WITH_TIMEOUT(messages_.entries.size() >= count, kWait);
  }

  // Leaves out questions and inputs, so an empty list means that the user was told nothing, even
  // if something was asked.
  QStringList Shown() const {
    QStringList texts;
    for (const Entry& e : messages_.entries) {
      if (e.type == Entry::Type::Show) texts.append(e.text);
    }
    return texts;
  }

  // Counts questions whether their answer came from the queue or from the dismissing default.
  int AskCount() const {
    return int(std::count_if(messages_.entries.begin(), messages_.entries.end(),
                             [](const Entry& e) { return e.type == Entry::Type::Ask; }));
  }

  // An https server with the trusted certificate offering Corvela1130.zip.
  std::unique_ptr<LocalWebServer> OfferingServer(const QByteArray& archive) {
    // The caller must keep the returned server alive for as long as the box may send requests.
    // Setting the address at the end also builds the dialog, so limits_ and depth_ have to be set
    // before this call.
    auto server = std::make_unique<LocalWebServer>(&*trusted_);
    // The name stands on the page twice, in the link and in its text, yet the download test
    // expects a single question.
    server->Set(kPagePath, WebReply::Ok(Page("<a href=\"../UpdateFile/Corvela1130.zip\">"
                                             "Corvela1130.zip</a>")));
    server->Set(kArchivePath, WebReply::Ok(archive));
    About().UpdateBase = server->Base();
    return server;
  }

 private slots:
  void initTestCase() {
    trusted_ = MakeSelfSignedIdentity(certificates_.path(), QStringLiteral("trusted"));
    stranger_ = MakeSelfSignedIdentity(certificates_.path(), QStringLiteral("stranger"));
    // Must come before the certificate is used below. A failure here also keeps Qt Test from
    // running the test functions, which dereference both identities without checking.
    QVERIFY2(trusted_ && stranger_, "openssl could not make the test certificates");
    // The test trusts its own certificate the way a machine trusts an installed authority;
    // the program's verification itself stays as it is.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Extends the list of authorities instead of replacing it. The default configuration belongs
    // to this process and is taken up by connections made later, so it is set before any test
    // starts.
    config.addCaCertificates({trusted_->certificate});
    QSslConfiguration::setDefaultConfiguration(config);
  }

  // Qt Test calls this before each test function and each data row, so no answers, limits or
  // opened addresses carry over.
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    // Taken after the new folder is made, as the previous one is removed with its object.
    picked_ = folder_->path();
    messages_ = {};
    pickerCaptions_.clear();
    opened_.clear();
    limits_ = UpdateLimits{};
    depth_ = 24;
    // Makes the next About() build a dialog from the defaults restored above.
    about_.reset();
  }

  void showsTheTextsColoursAndLayout_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<QColor>("panel");
    QTest::newRow("many colours") << 24 << QColor(0xF1, 0xFF, 0xBF);
    // Both 8 and 10 bits must give the plain white panel; only the 24-bit row expects the tint.
    QTest::newRow("8 bits") << 8 << QColor(Qt::white);
    QTest::newRow("10 bits") << 10 << QColor(Qt::white);
  }
  void showsTheTextsColoursAndLayout() {
    QFETCH(int, depth);
    QFETCH(QColor, panel);
    // Has to precede the first About(), which copies the depth.
    depth_ = depth;
    About().VerNo = QStringLiteral("Beta");
    // The underline and the ordinary tooltips checked below appear only with an address. The
    // .invalid domain is reserved and never resolves, so no real site can be reached.
    About().UpdateBase = QStringLiteral("https://example.invalid/velto");  // the designed look
    std::unique_ptr<TVersionBox> box = ShownBox();
    QCOMPARE(box->windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(box->size(), QSize(373, 254));
    const QPoint offCentre = box->geometry().center() - box->screen()->availableGeometry().center();
    // The length is the sum of both offsets, so 2 pixels off in each direction still pass.
    QVERIFY(offCentre.manhattanLength() <= 4);  // centred on the screen, frame aside
    QCOMPARE(box->Panel1->geometry(), QRect(0, 0, 373, 202));
    QCOMPARE(box->Panel1->palette().color(QPalette::Window), panel);
    QCOMPARE(box->StaticText1->text(), QStringLiteral("Corvela β  Beta"));
    QCOMPARE(box->StaticText1->font().pixelSize(), 22);
    QVERIFY(box->StaticText1->font().bold());
    QCOMPARE(box->Label2->text(), QStringLiteral("Programming by Velto Corvela team"));
    // The label does not follow the 1120 that About() put into VerStr for the update check.
    QCOMPARE(box->StaticText2->text(), QStringLiteral("[ 1.1.3.0 ]"));
    QCOMPARE(box->StaticText2->palette().color(QPalette::WindowText), QColor(0x60, 0x60, 0x60));
    QCOMPARE(box->StaticText2->toolTip(), QStringLiteral("バージョン"));
    QCOMPARE(box->Label3->palette().color(QPalette::WindowText), QColor(0x60, 0x60, 0x60));
    QCOMPARE(box->Label4->text(), QStringLiteral("Velto"));
    QCOMPARE(box->Label4->toolTip(), QStringLiteral("Velto Home"));
    QVERIFY(box->Label4->font().underline());
    // QRect::right() is left + width - 1, hence the + 1: the text ends at 357, 16 pixels from the
    // edge of the 373 wide box.
    QCOMPARE(box->Label4->geometry().right() + 1, 373 - 16);
    QCOMPARE(box->OKButton->pos(), QPoint(139, 215));
    QVERIFY(box->OKButton->isDefault());
    QCOMPARE(box->UpdateChkBtn->pos(), QPoint(299, 215));
    QCOMPARE(box->UpdateChkBtn->text(), QStringLiteral("Update"));
    QCOMPARE(box->UpdateChkBtn->toolTip(), QStringLiteral("更新ファイルを確認する"));
    QCOMPARE(
        box->UpdateChkBtn->statusTip(),
        QStringLiteral("Veltoのサイトへ接続して最新のアップデートファイルの有無を確認します。"));
    QCOMPARE(box->ColorProgressBar1->geometry(), QRect(19, 220, 261, 20));
    QVERIFY(box->ColorProgressBar1->isHidden());
    QVERIFY(box->Timer1->isActive());
    QCOMPARE(box->Timer1->interval(), 200);
    // Every widget in the box except the panel, which only holds others, needs a name for screen
    // readers. A failure prints the class of the nameless one.
    for (QWidget* control : box->findChildren<QWidget*>()) {
      if (control == box->Panel1) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      QVERIFY(accessible != nullptr);
      QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), control->metaObject()->className());
    }
    QTest::mouseClick(box->OKButton, Qt::LeftButton);
    QCOMPARE(box->result(), int(QDialog::Accepted));
    // A closed box must not go on stepping its picture.
    QVERIFY(!box->Timer1->isActive());
  }

  // Sends real mouse events to the widgets and calls the timer's handler directly, so the steps
  // need no waiting.
  void animatesThePictureAndFollowsTheMouse() {
    std::unique_ptr<TVersionBox> box = ShownBox();
    // Shown: one step ran (frame 0 drawn, then a jump of (1, 1) as 5 % 2 = 1).
    QCOMPARE(box->Image1->pos(), box->HomePosition() + QPoint(1, 1));
    QCOMPARE(box->Image1->size(), QSize(64, 64));
    const QImage canvas = box->Image1->Canvas().toImage();
    // Blue is see-through: the panel shows in the corner; the crow's body is dark.
    QCOMPARE(canvas.pixelColor(63, 0), box->Panel1->palette().color(QPalette::Window));
    QVERIFY(canvas.pixelColor(30, 40).lightness() < 80);

    QTest::mouseMove(box->Image1, QPoint(5, 5));
    QCOMPARE(box->Motion().Stretch(), 10);
    box->Timer1Timer();  // a wander step with 5: the size stays
    // 64 plus the stretch of 10 that the mouse gave.
    QCOMPARE(box->Image1->size(), QSize(74, 74));
    QTest::mousePress(box->Image1, Qt::LeftButton, {}, QPoint(5, 5));
    box->Timer1Timer();
    // The press turned the stretch into -10, and the next step applies it: 64 - 10 = 54.
    QCOMPARE(box->Image1->size(), QSize(54, 54));
    QVERIFY(box->Motion().Pressed());
    // Reaching the panel ends the pressed state although the button is still held down; the
    // release follows only afterwards.
    QTest::mouseMove(box->Panel1, QPoint(300, 150));
    QVERIFY(!box->Motion().Pressed());
    QTest::mouseRelease(box->Image1, Qt::LeftButton, {}, QPoint(5, 5));
  }

  void linkOpensTheHomePage() {
    About().UpdateBase = QStringLiteral("https://example.invalid/velto");
    std::unique_ptr<TVersionBox> box = ShownBox();
    QTest::mouseClick(box->Label4, Qt::LeftButton);
    // The address was set without its final slash and is opened with one.
    QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/velto/"))});
    // A new dialog is built for the second setting, but opened_ is kept, so the count below must
    // stay at the 1 from the first half.
    about_.reset();
    About().UpdateBase = QStringLiteral("/usr/local/bin/");
    box = ShownBox();
    QTest::mouseClick(box->Label4, Qt::LeftButton);
    QCOMPARE(opened_.size(), 1);  // no address, nothing opened
  }

  void enterClosesTheBoxAndLeavesTheLinkAlone() {
    About().UpdateBase = QStringLiteral("https://example.invalid/velto");
    std::unique_ptr<TVersionBox> box = ShownBox();
    box->activateWindow();
    // Keyboard focus exists only in an active window; without this wait focusWidget() could be
    // null and the key would have no target.
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    // OK must have the focus from the start, since the link accepts focus as well and would
    // otherwise be able to take the Enter key.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box->OKButton));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(box->result(), int(QDialog::Accepted));
    QVERIFY(box->isHidden());
    QVERIFY(opened_.isEmpty());
    // Reached on purpose with Tab, the link still opens with the keyboard.
    box = ShownBox();
    box->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    box->Label4->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box->Label4, Qt::Key_Space);
    // opened_ was still empty after Enter, so this one address comes from the Space key.
    QCOMPARE(opened_.size(), 1);
  }

  // Without an address (out of the box the setting holds the program folder) the check could
  // reach nothing: the button is off, the maker's name is plain text, and both say where the
  // address is set. With one, both work.
  void withoutAnAddressUpdateIsOffAndSaysWhereToSetIt_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("address");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("program folder") << QStringLiteral("/usr/local/bin/") << false;
    // An address needs the http or https scheme, a host and no user part; this row and the next
    // two each break one of these.
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/velto/") << false;
    QTest::newRow("user in address") << QStringLiteral("https://me:pw@127.0.0.1/velto/") << false;
    QTest::newRow("no host") << QStringLiteral("https:///velto/") << false;
    // Accepted with or without the final slash, as this row and the next show.
    QTest::newRow("https") << QStringLiteral("https://example.invalid/velto") << true;
    QTest::newRow("http") << QStringLiteral("http://example.invalid/velto/") << true;
  }
  void withoutAnAddressUpdateIsOffAndSaysWhereToSetIt() {
    QFETCH(QString, setting);
    QFETCH(bool, address);
    About().UpdateBase = setting;
    std::unique_ptr<TVersionBox> box = ShownBox();
    QCOMPARE(box->UpdateChkBtn->isEnabled(), address);
    QCOMPARE(box->UpdateChkBtn->text(), QStringLiteral("Update"));
    QCOMPARE(box->Label4->font().underline(), address);
    QCOMPARE(box->Label4->cursor().shape(), address ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Without an address the label takes no focus, so Tab does not stop at a text that does
    // nothing.
    QCOMPARE(box->Label4->focusPolicy(), address ? Qt::TabFocus : Qt::NoFocus);
    // The right edge stays at 357 in both looks.
    QCOMPARE(box->Label4->geometry().right() + 1, 373 - 16);
    // Holds the text of kSettingsFile, so the two must be changed together.
    const QString hint = QStringLiteral(
        "更新サイトのアドレスが設定されていません。\n設定ファイル /home/u/.config/Velto/Corvela "
        "β.conf "
        "の updatepath に、https:// で始まる更新サイトのアドレスを書いて下さい。");
    if (address) {
      QCOMPARE(box->UpdateChkBtn->toolTip(), QStringLiteral("更新ファイルを確認する"));
      QCOMPARE(box->Label4->toolTip(), QStringLiteral("Velto Home"));
    } else {
      QCOMPARE(box->UpdateChkBtn->toolTip(), hint);
      QCOMPARE(box->Label4->toolTip(), hint);
      QCOMPARE(box->UpdateChkBtn->accessibleDescription(), hint);
      // Clicked although off: neither control may react, so no message is recorded and nothing is
      // opened.
      QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
      QTest::mouseClick(box->Label4, Qt::LeftButton);
      QVERIFY(messages_.entries.empty());  // no "インターネットに接続できません。"
      QVERIFY(opened_.isEmpty());
    }
    // The long hint goes into the description and must not replace the short name.
    QCOMPARE(QAccessible::queryAccessibleInterface(box->UpdateChkBtn)->text(QAccessible::Name),
             QStringLiteral("Update"));
  }

  void readsTheAddressFromTheSettings() {
    QTemporaryDir config;
    platform::SettingsStore store(config.filePath(QStringLiteral("c.conf")));
    // The first load finds no updatepath and writes the program folder there.
    store.Load("/opt/corvela/");
    // Until an address is set the setting holds the program folder: no address.
    QCOMPARE(store.UpdatePath(), QStringLiteral("/opt/corvela/"));
    QVERIFY(!UpdateBaseUrl(store.UpdatePath()));
    {
      // Lives in its own block because QSettings writes its changes out at the latest when
      // destroyed, which must happen before the store loads the file again.
      QSettings s(store.FilePath(), QSettings::IniFormat);
      s.setValue(QStringLiteral("updatepath"), QStringLiteral("https://127.0.0.1:1/velto"));
    }
    store.Load("/opt/corvela/");  // kept: written only when missing
    // The final slash is added here too, so that relative paths are resolved below velto/ and do
    // not replace it.
    QCOMPARE(UpdateBaseUrl(store.UpdatePath()),
             std::optional<QUrl>(QUrl(QStringLiteral("https://127.0.0.1:1/velto/"))));
  }

  // The whole successful course: page, question, folder picker, archive, saved file, folder
  // opened. The single Yes answers the only question expected.
  void downloadsANewerVersionOverHttps() {
    const QByteArray archive = ArchiveBytes(3000);
    std::unique_ptr<LocalWebServer> server = OfferingServer(archive);
    messages_.answers = {MessageAnswer::Yes};
    std::unique_ptr<TVersionBox> box = ShownBox();
    QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
    // The folder is opened only after a successful download, so this wait covers all the steps
    // before it.
    QTRY_COMPARE_WITH_TIMEOUT(opened_.size(), 1, kWait);

    QCOMPARE(messages_.entries.size(), size_t(1));
    const Entry& ask = messages_.entries[0];
    QCOMPARE(ask.type, Entry::Type::Ask);
    QCOMPARE(ask.title, QStringLiteral("Update"));
    QCOMPARE(ask.text, QStringLiteral("最新のアップデートファイルが見つかりました。\n"
                                      "'Corvela1130.zip' をダウンロードしますか？"));
    QCOMPARE(ask.buttons, platform::MessageButtons::YesNo);
    QCOMPARE(pickerCaptions_, QStringList{QStringLiteral("保存先を選択して下さい")});
    // Exactly one request for each, the page first.
    QCOMPARE(server->Requests(), (QList<QByteArray>{kPagePath, kArchivePath}));
    // Hidden files would be listed as well, so this also shows that the partial file is gone.
    QCOMPARE(Entries(picked_), QStringList{QStringLiteral("Corvela1130.zip")});
    QFile file(QDir(picked_).filePath(QStringLiteral("Corvela1130.zip")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), archive);
    QCOMPARE(opened_[0], QUrl::fromLocalFile(picked_));
    // Two full chunks make 2048 bytes and the remaining 952 count as a third.
    QCOMPARE(box->ColorProgressBar1->Max(), uint64_t(3));  // 3000 bytes in chunks of 1024
    QCOMPARE(box->ColorProgressBar1->Position(), uint64_t(3));
    QVERIFY(box->ColorProgressBar1->isHidden());
    QVERIFY(box->OKButton->isVisible());
    QCOMPARE(box->UpdateChkBtn->text(), QStringLiteral("Update"));
    // True when no download is under way; abortLeavesNoPartialFile sees it false in the middle of
    // one.
    QVERIFY(box->StopDownload());
  }

  void refusesAnEqualVersionAndAnEmptyName_data() {
    QTest::addColumn<QByteArray>("updateName");
    QTest::addColumn<QByteArray>("verStr");
    QTest::addColumn<QString>("text");
    // The page offers 1130, which is not newer than 1130.
    QTest::newRow("same version") << QByteArray("Corvela") << QByteArray("1130")
                                  << QStringLiteral("お使いのソフトは最新のバージョンです。");
    QTest::newRow("no name configured") << QByteArray() << QByteArray("1120")
                                        << QStringLiteral("アップデートファイルが有りません！");
  }
  void refusesAnEqualVersionAndAnEmptyName() {
    QFETCH(QByteArray, updateName);
    QFETCH(QByteArray, verStr);
    QFETCH(QString, text);
    std::unique_ptr<LocalWebServer> server = OfferingServer(ArchiveBytes(100));
    // Replaces the values that About() set when OfferingServer built the dialog.
    About().UpdateName = updateName.toStdString();
    About().VerStr = verStr.toStdString();
    std::unique_ptr<TVersionBox> box = ShownBox();
    Check(*box);
    QCOMPARE(Shown(), QStringList{text});
    QCOMPARE(messages_.entries[0].title, QStringLiteral("Corvela β"));
    QCOMPARE(AskCount(), 0);
    // The check ends at the page: the archive is not requested, and the user was not asked either.
    QCOMPARE(server->Requests(), QList<QByteArray>{kPagePath});
  }

  void abortLeavesNoPartialFile_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("中止 button") << false;
    QTest::newRow("box closed") << true;
  }
  void abortLeavesNoPartialFile() {
    QFETCH(bool, byClosing);
    std::unique_ptr<LocalWebServer> server = OfferingServer({});
    // Takes the place of the empty archive set above. The server sends 4096 of 10000 bytes and
    // then keeps the connection open, so the download cannot finish before it is aborted.
    server->Set(kArchivePath, WebReply::Stalling(ArchiveBytes(10'000), 4096));
    messages_.answers = {MessageAnswer::Yes};
    std::unique_ptr<TVersionBox> box = ShownBox();
    QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
    // The 4096 bytes sent are 4 chunks of 1024, the furthest the bar can get, so the abort surely
    // comes in mid-transfer.
    QTRY_VERIFY_WITH_TIMEOUT(box->ColorProgressBar1->Position() >= 4, kWait);
    QVERIFY(box->ColorProgressBar1->isVisible());
    // 10000 / 1024 is 9.8, rounded up.
    QCOMPARE(box->ColorProgressBar1->Max(), uint64_t(10));
    QVERIFY(!box->OKButton->isVisible());
    QCOMPARE(box->UpdateChkBtn->text(), QStringLiteral("中止"));
    QVERIFY(!box->StopDownload());
    QCOMPARE(Entries(picked_).size(), 1);  // the hidden partial file

    if (byClosing) {
      box->close();
    } else {
      // The same button that started the check now stops the download.
      QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
    }
    // Checked without waiting, so either way of aborting must have reported and removed the
    // partial file before the call above returns.
    QCOMPARE(Shown(), QStringList{QStringLiteral("ダウンロードを中止しました。")});
    QVERIFY(Entries(picked_).isEmpty());
    QCOMPARE(box->UpdateChkBtn->text(), QStringLiteral("Update"));
    QVERIFY(box->ColorProgressBar1->isHidden());
    QVERIFY(box->StopDownload());
    QVERIFY(opened_.isEmpty());
  }

  void refusesHostileArchiveNames() {
    auto server = std::make_unique<LocalWebServer>(&*trusted_);
    server->Set(kPagePath,
                WebReply::Ok(Page(QByteArray("Corvela/../.zip Corvela..\\x.zip Corvela\x81/ab.zip "
                                             "Corvela1\n23.zip Corvela..xx.zip ") +
                                  QByteArray("Corvela1\0"
                                             "23.zip",
                                             14))));
    About().UpdateBase = server->Base();
    // Should a name be accepted by mistake, this Yes would carry the check on to a download, which
    // the request list and the folder would then show.
    messages_.answers = {MessageAnswer::Yes};
    std::unique_ptr<TVersionBox> box = ShownBox();
    Check(*box);
    // The same message as for a page that offers nothing: refused names are passed over without a
    // word of their own.
    QCOMPARE(Shown(), QStringList{QStringLiteral("アップデートファイルが有りません！")});
    QCOMPARE(server->Requests(), QList<QByteArray>{kPagePath});
    QVERIFY(Entries(picked_).isEmpty());
  }

  void oddButPlainNameStaysOneFileName() {
    // "?", "#" and "%" must neither end the address's path nor make a second file name.
    auto server = std::make_unique<LocalWebServer>(&*trusted_);
    server->Set(kPagePath, WebReply::Ok(Page("Corvela?#%1.zip")));
    // In the request "?" becomes %3F, "#" %23 and "%" %25, so "?#%1" is sent as "%3F%23%251". A
    // name sent unescaped would not match this path.
    server->Set("/velto/UpdateFile/Corvela%3F%23%251.zip", WebReply::Ok("odd"));
    About().UpdateBase = server->Base();
    messages_.answers = {MessageAnswer::Yes};
    std::unique_ptr<TVersionBox> box = ShownBox();
    QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(opened_.size(), 1, kWait);
    // Saved under the name as it stood on the page, not in its escaped form.
    QCOMPARE(Entries(picked_), QStringList{QStringLiteral("Corvela?#%1.zip")});
  }

  void refusesARedirectToHttp() {
    // Serves both paths properly, so a redirect that was followed would succeed and leave a trace
    // in its requests.
    LocalWebServer plain;
    plain.Set(kPagePath, WebReply::Ok(Page("Corvela1130.zip")));
    plain.Set(kArchivePath, WebReply::Ok("plain"));
    const QByteArray plainBase = plain.Base().toLatin1();

    // The page sent to http: not followed.
    auto server = std::make_unique<LocalWebServer>(&*trusted_);
    server->Set(kPagePath, WebReply::Redirect(plainBase + "DownLoadHtml/UpdateFilePage.html"));
    About().UpdateBase = server->Base();
    std::unique_ptr<TVersionBox> box = ShownBox();
    Check(*box);
    // A refused redirect looks to the user like a failed connection.
    QCOMPARE(Shown(), QStringList{QStringLiteral("インターネットに接続できません。")});

    // The archive sent to http: the download does not start, nothing is written.
    server->Set(kPagePath, WebReply::Ok(Page("Corvela1130.zip")));
    server->Set(kArchivePath, WebReply::Redirect(plainBase + "UpdateFile/Corvela1130.zip"));
    // Drops the message of the first half, so that the checks below see only the second click.
    messages_ = {};
    messages_.answers = {MessageAnswer::Yes};
    QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
    // One page request from the first half, then the page and the archive of the second.
    QTRY_COMPARE_WITH_TIMEOUT(server->Requests().size(), 3, kWait);
    // The server notes a request before the box has dealt with the reply, so the end of the
    // transfer is awaited separately.
    QTRY_VERIFY_WITH_TIMEOUT(!box->TransferRunning(), kWait);
    QVERIFY(plain.Requests().isEmpty());
    QVERIFY(Entries(picked_).isEmpty());
    QCOMPARE(AskCount(), 1);
    // Unlike a refused page, a refused archive brings no message; the question is all the user
    // sees.
    QVERIFY(Shown().isEmpty());
    QVERIFY(opened_.isEmpty());
  }

  void refusesAnUnknownCertificate() {
    LocalWebServer server(&*stranger_);
    server.Set(kPagePath, WebReply::Ok(Page("Corvela1130.zip")));
    About().UpdateBase = server.Base();
    std::unique_ptr<TVersionBox> box = ShownBox();
    Check(*box);
    QCOMPARE(Shown(), QStringList{QStringLiteral("インターネットに接続できません。")});
    // The TLS handshake fails before any HTTP request is sent, so the server never learns which
    // page was wanted.
    QVERIFY(server.Requests().isEmpty());
  }

  void keepsOnlyWhatTheServerAnnounced_data() {
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<qint64>("announce");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QStringList>("shown");
    // Only the announced 3000 of the 5000 bytes are kept, and that counts as success.
    QTest::newRow("longer than announced") << 5000 << qint64(3000) << true << QStringList();
    // The connection ends 2000 bytes short: the file is dropped and the user is told.
    QTest::newRow("shorter than announced")
        << 3000 << qint64(5000) << false << QStringList{QStringLiteral("down load error")};
    // -2 makes the server leave out the Content-Length header; without it nothing is kept, and no
    // message is shown.
    QTest::newRow("no length") << 3000 << qint64(-2) << false << QStringList();
    // The 1 is not used: the test body sets the announced length to 3000 against a limit of 2999.
    QTest::newRow("above the hard limit") << 3000 << qint64(1) << false << QStringList();
  }
  void keepsOnlyWhatTheServerAnnounced() {
    QFETCH(int, bodySize);
    QFETCH(qint64, announce);
    QFETCH(bool, kept);
    QFETCH(QStringList, shown);
    if (QByteArray(QTest::currentDataTag()) == "above the hard limit") {
      // Set before OfferingServer builds the dialog with these limits. The announced 3000 bytes
      // are one too many.
      limits_.archiveBytes = 2999;
      announce = 3000;
    }
    const QByteArray body = ArchiveBytes(bodySize);
    std::unique_ptr<LocalWebServer> server = OfferingServer({});
    server->Set(kArchivePath, WebReply::Ok(body, announce));
    messages_.answers = {MessageAnswer::Yes};
    std::unique_ptr<TVersionBox> box = ShownBox();
    QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(server->Requests().size(), 2, kWait);
    // The second request proves only that the server was asked; the file and the messages are
    // settled once the transfer has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!box->TransferRunning(), kWait);
    QCOMPARE(Shown(), shown);
    if (kept) {
      QCOMPARE(Entries(picked_), QStringList{QStringLiteral("Corvela1130.zip")});
      QFile file(QDir(picked_).filePath(QStringLiteral("Corvela1130.zip")));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), body.left(announce));
    } else {
      QVERIFY(Entries(picked_).isEmpty());
    }
  }

  void asksBeforeReplacingAnExistingFile_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("kept") << false;
    QTest::newRow("replaced") << true;
  }
  void asksBeforeReplacingAnExistingFile() {
    QFETCH(bool, replace);
    const QByteArray archive = ArchiveBytes(2000);
    std::unique_ptr<LocalWebServer> server = OfferingServer(archive);
    const QString path = QDir(picked_).filePath(QStringLiteral("Corvela1130.zip"));
    {
      // The block closes the file, so "old" is on disk before the download looks for it.
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old");
    }
    // The first answer accepts the download, the second settles the overwriting.
    messages_.answers = {MessageAnswer::Yes, replace ? MessageAnswer::Yes : MessageAnswer::No};
    std::unique_ptr<TVersionBox> box = ShownBox();
    QTest::mouseClick(box->UpdateChkBtn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(AskCount() == 2, kWait);
    QCOMPARE(messages_.entries[1].text,
             QStringLiteral("'Corvela1130.zip' は既に有ります。\n上書きしますか？"));
    // After a No there is no later event to wait for; the old file must simply still be there.
    if (replace) QTRY_COMPARE_WITH_TIMEOUT(opened_.size(), 1, kWait);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), replace ? archive : QByteArray("old"));
    QCOMPARE(Entries(picked_), QStringList{QStringLiteral("Corvela1130.zip")});
    // After a No only the page was fetched, so the overwrite question comes before the archive is
    // requested.
    QCOMPARE(server->Requests().size(), replace ? 2 : 1);
  }

  void reportsAFolderItCannotWriteTo() {
    std::unique_ptr<LocalWebServer> server = OfferingServer(ArchiveBytes(100));
    // A folder inside the test's own that is never created. Changing picked_ after OfferingServer
    // still works because the picker reads it when called.
    picked_ = QDir(folder_->path()).filePath(QStringLiteral("gone"));
    messages_.answers = {MessageAnswer::Yes};
    std::unique_ptr<TVersionBox> box = ShownBox();
    // Two entries: the download question and then the error.
    Check(*box, 2);
    QCOMPARE(Shown(), QStringList{QStringLiteral("down load error")});
    // The missing folder was not created, and no file landed beside it.
    QVERIFY(Entries(folder_->path()).isEmpty());
    QCOMPARE(box->UpdateChkBtn->text(), QStringLiteral("Update"));
    QVERIFY(box->OKButton->isVisible());
    QVERIFY(opened_.isEmpty());
  }

  void pageLimitsEndTheCheck_data() {
    QTest::addColumn<bool>("stall");
    QTest::newRow("page too large") << false;
    QTest::newRow("page stalls") << true;
  }
  void pageLimitsEndTheCheck() {
    QFETCH(bool, stall);
    // Set before About(), which copies the limits.
    limits_.pageBytes = 4096;
    if (stall) limits_.idle = std::chrono::milliseconds(500);
    auto server = std::make_unique<LocalWebServer>();
    // The name lies behind 8000 spaces, beyond the 4096 bytes allowed. In the row without a length
    // the expected message is the connection failure, so a page that is cut off is not searched
    // for names.
    const QByteArray page = Page(QByteArray(8000, ' ') + "Corvela1130.zip");
    // Without a length the page is cut by the limit as it arrives.
    server->Set(kPagePath, stall ? WebReply::Stalling(page, 100) : WebReply::Ok(page, -2));
    About().UpdateBase = server->Base();
    std::unique_ptr<TVersionBox> box = ShownBox();
    Check(*box);
    QCOMPARE(Shown(), QStringList{QStringLiteral("インターネットに接続できません。")});
    QVERIFY(!box->Checking());
    // The user can try again after a failed check.
    QVERIFY(box->UpdateChkBtn->isEnabled());
  }

  void executeShowsOneBoxAtATime() {
    TAboutDialog& about = About();
    // Stays -1 if the timer's function never runs, which the comparison with 1 would then show.
    int boxes = -1;
    bool busyInside = false;
    // Execute() blocks in the modal loop of its box, so this function is queued beforehand and
    // runs from inside that loop.
    QTimer::singleShot(0, this, [&] {
      busyInside = about.Busy();
      about.Execute();  // returns at once: a box is shown
      boxes = 0;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<TVersionBox*>(w) != nullptr && w->isVisible()) ++boxes;
      }
      // Ends the outer Execute(), which would otherwise keep the test waiting.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    about.Execute();
    QVERIFY(busyInside);
    QCOMPARE(boxes, 1);
    // The dialog must be free again once its box is closed, or it could not be shown a second
    // time.
    QVERIFY(!about.Busy());
  }
};

}  // namespace corvela::testing_support

int main(int argc, char** argv) {
  // QApplication chooses its platform when it is constructed, so the variable must be set before
  // that; a value given from outside wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Declared after the application so that it is destroyed first, while Qt is still up.
  corvela::testing_support::VersionBoxTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "VersionBoxTest.moc"
