// The desktop actions on files: launcher files and their commands, opening with the file's
// program or a chosen one (a fake application that records its arguments), the file manager
// over a private bus started here (never the desktop's own), and the clipboard form of files.
#include <sys/stat.h>

#include <cstdio>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/DesktopApps.h"
#include "platform/MessageSink.h"
#include "platform/OpenWithDialog.h"
#include "platform/PropertiesDialog.h"
#include "platform/ShellActions.h"
#include "support/HelperProcess.h"
#include "support/ModalSteps.h"
#include "support/RecordingMessageSink.h"

namespace corvela::platform {

using namespace Qt::StringLiterals;
using testing_support::WhenShown;

namespace {

// The longest wait, in milliseconds, for another process or the bus. The waits end as soon as
// their condition holds, so only a failing run takes this long.
constexpr int kWaitMs = 20000;

// Takes the place of the real launcher and starts nothing. Setting openAnswer to false plays a
// desktop that refuses to open the file, which sends DesktopShell to the program choice.
struct RecordingLauncher : Launcher {
  QList<QUrl> opened;
  QList<QStringList> started;
  bool openAnswer = true;
  bool OpenUrl(const QUrl& url) override {
    opened << url;
    return openAnswer;
  }
  bool StartDetached(const QString& program, const QStringList& arguments) override {
    // The program goes in front of its arguments, so a test compares the complete command as one
    // list, such as {"edit", file}.
    started << (QStringList{program} + arguments);
    return true;
  }
};

// Makes the parent folders too, so a test can name a nested path straight away. By default a
// failed QVERIFY records the failure and returns from this helper only.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file manager of our own on the private bus: it keeps the requests it is given.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QList<QPair<QString, QStringList>> calls;

 public slots:
  // ExportAllSlots publishes these slots as D-Bus methods, so their names and parameter types are
  // the interface the shell calls. Renaming one, or changing its parameters, would make the call
  // fail as an unknown method.
  void ShowItems(const QStringList& uris, const QString&) {
    calls << qMakePair(QStringLiteral("ShowItems"), uris);
  }
  void ShowItemProperties(const QStringList& uris, const QString&) {
    calls << qMakePair(QStringLiteral("ShowItemProperties"), uris);
  }
};

// A bus daemon of the test's own: no service files, so nothing on it starts any program.
class PrivateBus {
 public:
  // Writes the configuration, starts the daemon and keeps the address it prints. The result is
  // false when the program cannot be started or no address arrives in time.
  bool Start() {
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    // The socket is created inside dir_, and the policy lets any connection own any name and send
    // to any other, which the fake file manager needs to register itself.
    Write(config, QByteArrayLiteral(
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                      "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                      "busconfig.dtd\">\n<busconfig><type>session</type>"
                      "<listen>unix:tmpdir=") +
                      QFile::encodeName(dir_.path()) +
                      QByteArrayLiteral("</listen><policy context=\"default\">"
                                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                        "</policy></busconfig>\n"));
    testing_support::EndWithTheTest(daemon_);
    // With --nofork the daemon stays the direct child of this process, so the kill in the
    // destructor reaches it. --print-address=1 sends the address to standard output, where it is
    // read below.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(kWaitMs)) return false;
    // Waits for a complete line, because the first output to arrive could hold just a part of the
    // address.
    QDeadlineTimer deadline(kWaitMs);
    while (!daemon_.canReadLine() && !deadline.hasExpired()) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
  }
  // The name is Qt's label for the connection within this process, not a name on the bus. Each
  // caller needs a different one: connectToBus hands back the existing connection for a name
  // already in use.
  QDBusConnection Connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }
  // The connections are closed while the daemon still runs. Waiting after the kill means the
  // QProcess is not destroyed with its process still alive.
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(kWaitMs);
  }

 private:
  // Declared before the daemon, hence destroyed after it: the folder with the configuration and
  // the socket outlives the process that uses them.
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

// A name that breaks careless command building: the leading dash looks like an option, and the
// spaces and both kinds of quotes would be split or swallowed by a shell.
const QString kOddPath = QStringLiteral("-a b \"q\" 'x'.txt");

}  // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// _data, and calls init and cleanup around every row. Each row therefore has its own folder,
// messages and launcher record.
class ShellActionsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  testing_support::RecordingMessageSink messages_;
  RecordingLauncher launcher_;

  QString Path(const QString& relative) const { return dir_->filePath(relative); }
  // The shell takes paths as file-system bytes, so the text is encoded the way Qt encodes file
  // names.
  std::string Bytes(const QString& relative) const {
    return QFile::encodeName(Path(relative)).toStdString();
  }
  // The order is the precedence: a launcher file under home wins over one with the same id under
  // sys.
  QStringList Folders() const {
    return {Path(QStringLiteral("home/applications")), Path(QStringLiteral("sys/applications"))};
  }
  // Writes the group header and the Type line itself, so the body holds just the keys a test is
  // about. The id may contain a folder, as in kde/viewer.desktop.
  void App(const QString& where, const QString& id, const QByteArray& body) {
    Write(Path(where + QStringLiteral("/applications/") + id),
          QByteArrayLiteral("[Desktop Entry]\nType=Application\n") + body);
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    messages_ = testing_support::RecordingMessageSink{};
    // Also sets openAnswer back to true after a test that turned it off.
    launcher_ = RecordingLauncher{};
  }
  // Qt cannot remove a name that is not UTF-8 (the CP932 folder below), so the bytes go first.
  void cleanup() {
    // With an error_code the removal reports a failure instead of throwing, so leftovers cannot
    // fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(dir_->path()).toStdString(), ignored);
  }

  void launcherFilesAreReadInPrecedenceOrder() {
    App(QStringLiteral("home"), QStringLiteral("edit.desktop"),
        "Name=Home Edit\nExec=homeedit %f\nMimeType=text/plain;\n");
    App(QStringLiteral("sys"), QStringLiteral("edit.desktop"),
        "Name=System Edit\nExec=sysedit %f\nMimeType=text/plain;\n");
    // The hidden entry in the user's folder masks the system entry of the same id; without that
    // rule "Gone" would be listed.
    App(QStringLiteral("home"), QStringLiteral("gone.desktop"), "Hidden=true\nExec=x\n");
    App(QStringLiteral("sys"), QStringLiteral("gone.desktop"),
        "Name=Gone\nExec=gone\nMimeType=text/plain;\n");
    // An entry with NoDisplay is left out even though it declares a matching type.
    App(QStringLiteral("sys"), QStringLiteral("menu-less.desktop"),
        "Name=Quiet\nNoDisplay=true\nExec=q\nMimeType=text/plain;\n");
    // TryExec names a program that does not exist, so the entry counts as not installed.
    App(QStringLiteral("sys"), QStringLiteral("missing.desktop"),
        "Name=Missing\nTryExec=/nonexistent/program\nExec=m\nMimeType=text/plain;\n");
    // The subfolder becomes part of the id, joined with a dash: kde/viewer.desktop is expected as
    // kde-viewer.desktop. The Japanese name is expected although the test sets no locale.
    App(QStringLiteral("sys"), QStringLiteral("kde/viewer.desktop"),
        "Name=Viewer\nName[ja]=ビューア\nExec=view\nMimeType=image/png;\n");
    // Written directly because App would add Type=Application, and this entry is here to be
    // skipped for its type.
    Write(Path(QStringLiteral("sys/applications/link.desktop")),
          "[Desktop Entry]\nType=Link\nName=L\nURL=http://127.0.0.1/\n");

    const std::vector<DesktopApp> apps = LoadApplications(Folders());
    QStringList names;
    for (const DesktopApp& a : apps) names << a.id + u'=' + a.name;
    // Sorted so that the comparison does not depend on the order in which the folders are read.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("edit.desktop=Home Edit"),
                                 QStringLiteral("kde-viewer.desktop=ビューア")}));

    // A C source derives from plain text, so the text editor serves it too.
    const std::vector<DesktopApp> forC = ApplicationsFor(apps, QStringLiteral("text/x-csrc"));
    QCOMPARE(forC.size(), size_t(1));
    QCOMPARE(forC[0].exec, QStringLiteral("homeedit %f"));
    QVERIFY(ApplicationsFor(apps, QStringLiteral("application/x-zerosize")).empty());
  }

  void commandsKeepThePathOneArgument_data() {
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("expected");  // "P" stands for the path; empty: refused
    QTest::newRow("file code") << u"prog %f"_s << QStringList{u"prog"_s, u"P"_s};
    // A command without a file code still has to receive the file, so the path is added at the
    // end.
    QTest::newRow("no code: appended")
        << u"prog --new"_s << QStringList{u"prog"_s, u"--new"_s, u"P"_s};
    // A code inside a word is replaced in place, and %u gives the plain path rather than a URL.
    // The quotes keep "/opt/my prog" one word and are then dropped.
    QTest::newRow("quoted program, code in a word")
        << u"\"/opt/my prog\" --open=%u -x"_s
        << QStringList{u"/opt/my prog"_s, u"--open=P"_s, u"-x"_s};
    // %i grows into two arguments, --icon and the icon's name, %c gives the application's name,
    // and %% a single percent sign.
    QTest::newRow("list code, icon, name, percent")
        << u"prog %F %i %c 100%%"_s
        << QStringList{u"prog"_s, u"P"_s, u"--icon"_s, u"ic"_s, u"Fake"_s, u"100%"_s};
    // %d and %m disappear without leaving empty arguments behind.
    QTest::newRow("deprecated codes dropped")
        << u"prog %d %m %U"_s << QStringList{u"prog"_s, u"P"_s};
    // Inside quotes a backslash keeps the next character literal, so \" gives a quote and \$ a
    // dollar sign.
    QTest::newRow("escapes in quotes")
        << u"prog \"a \\\"b\\\" \\$c\" %f"_s << QStringList{u"prog"_s, u"a \"b\" $c"_s, u"P"_s};
    // An unclosed quote makes the whole command invalid; nothing is run from the part that could
    // be read.
    QTest::newRow("open quote") << u"prog \"a %f"_s << QStringList{};
    QTest::newRow("nothing") << u"  "_s << QStringList{};
  }
  void commandsKeepThePathOneArgument() {
    QFETCH(QString, exec);
    QFETCH(QStringList, expected);
    DesktopApp app;
    app.name = QStringLiteral("Fake");
    app.icon = QStringLiteral("ic");
    app.exec = exec;
    const QString path = QStringLiteral("/tmp/x y/") + kOddPath;
    const std::optional<QStringList> command = CommandFor(app, path);
    if (expected.isEmpty()) {
      QVERIFY(!command);
      return;
    }
    QVERIFY(command);
    // This replaces each capital P, also within a word, so "--open=P" becomes "--open=" plus the
    // path. No other expected word may contain that letter.
    expected.replaceInStrings(u"P"_s, path);
    QCOMPARE(*command, expected);
  }

  void aTypedCommandGetsThePathLast() {
    // A relative path that begins with a dash gets "./" in front, so the program cannot take
    // "-f.txt" for an option.
    QCOMPARE(*CommandForTyped(QStringLiteral("\"my tool\" -r \"a b\""), QStringLiteral("-f.txt")),
             (QStringList{u"my tool"_s, u"-r"_s, u"a b"_s, u"./-f.txt"_s}));
    QVERIFY(!CommandForTyped(QStringLiteral("   "), QStringLiteral("/f")));
  }

  void openUsesTheFilesProgramOrTheChoice() {
    App(QStringLiteral("sys"), QStringLiteral("edit.desktop"),
        "Name=Edit\nExec=edit %f\nMimeType=text/plain;\n");
    Write(Path(QStringLiteral("a b.txt")), "text");
    // The length is given because the first byte is NUL; without it the array would end there and
    // the file would be empty.
    Write(Path(QStringLiteral("blob.zzunknown")), QByteArray("\x00\x01\x02", 3));
    // No connection of this name was ever made, so the shell holds an unconnected bus object and
    // the test cannot reach a real file manager.
    DesktopShell shell(launcher_, messages_, QDBusConnection(QStringLiteral("none")));
    shell.applicationFolders = Folders();

    shell.Open(nullptr, Bytes(QStringLiteral("a b.txt")));
    QCOMPARE(launcher_.opened, (QList<QUrl>{QUrl::fromLocalFile(Path(QStringLiteral("a b.txt")))}));

    // No application declares the type: the choice appears instead, and cancelling it starts
    // nothing.
    bool listed = false;
    // Arranged before Open is called, because Open does not return until the dialog has been
    // closed.
    WhenShown<OpenWithDialog>([&](OpenWithDialog& d) {
      listed = true;
      QCOMPARE(d.AppList->count(), 0);
      d.reject();
    });
    shell.Open(nullptr, Bytes(QStringLiteral("blob.zzunknown")));
    QVERIFY(listed);
    QCOMPARE(launcher_.opened.size(), 1);
    QVERIFY(launcher_.started.isEmpty());

    // The handler refused: the choice again.
    launcher_.openAnswer = false;
    // Cleared so that the check below proves a second dialog and not the first.
    listed = false;
    WhenShown<OpenWithDialog>([&](OpenWithDialog& d) {
      listed = true;
      // The same file now lists one program, as edit.desktop declares plain text.
      QCOMPARE(d.AppList->count(), 1);
      d.reject();
    });
    shell.Open(nullptr, Bytes(QStringLiteral("a b.txt")));
    QVERIFY(listed);
    QVERIFY(messages_.entries.empty());
  }

  void terminalProgramsRunInTheTerminalOrAreLeftOut_data() {
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("a terminal emulator")
        << u"/usr/bin/x-terminal-emulator"_s << QStringList{u"Edit"_s, u"Vim"_s};
    // Without a terminal emulator Vim could not be shown, so it is missing from the list instead
    // of failing when chosen.
    QTest::newRow("none") << QString() << QStringList{u"Edit"_s};
  }
  void terminalProgramsRunInTheTerminalOrAreLeftOut() {
    QFETCH(QString, terminal);
    QFETCH(QStringList, listed);
    App(QStringLiteral("sys"), QStringLiteral("vim.desktop"),
        "Name=Vim\nExec=vim %F\nTerminal=true\nMimeType=text/plain;\n");
    App(QStringLiteral("sys"), QStringLiteral("edit.desktop"),
        "Name=Edit\nExec=edit %f\nTerminal=false\nMimeType=text/plain;\n");
    const QString file = Path(kOddPath);
    Write(file, "text");
    // The recording launcher stands in for the programs: no terminal is ever started.
    DesktopShell shell(launcher_, messages_, QDBusConnection(QStringLiteral("none")));
    shell.applicationFolders = Folders();
    // Set by the test, so the result does not depend on which terminal the machine has.
    shell.terminalEmulator = terminal;
    for (const QString& choice : listed) {
      WhenShown<OpenWithDialog>([&](OpenWithDialog& d) {
        QStringList names;
        for (int r = 0; r < d.AppList->count(); ++r) names << d.AppList->item(r)->text();
        QCOMPARE(names, listed);
        // The row is looked up by name; the loop thus chooses each listed program once, in the
        // order of the list.
        d.AppList->setCurrentRow(int(names.indexOf(choice)));
        d.accept();
      });
      shell.ChooseProgram(nullptr, QFile::encodeName(file).toStdString());
    }
    // Edit is started directly. Vim's command is put behind the terminal and -e, with its %F
    // already replaced by the path as a single argument.
    QList<QStringList> expected{{u"edit"_s, file}};
    if (!terminal.isEmpty()) expected << QStringList{terminal, u"-e"_s, u"vim"_s, file};
    QCOMPARE(launcher_.started, expected);
    QVERIFY(messages_.entries.empty());
  }

  void unreachableFilesAreToldNotOpened_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("vanished") << u"gone.txt"_s << u"ファイルが見つかりません。"_s;
    // a.txt is a regular file, so the system reports "not a directory" rather than "no such file";
    // the user gets the same message for both.
    QTest::newRow("below a file") << u"a.txt/x"_s << u"ファイルが見つかりません。"_s;
    // 5000 characters exceed what Linux takes for a name (255 bytes) or a whole path (4096), so
    // the system refuses the path before looking for the file.
    QTest::newRow("too long") << QString(5000, u'n') << u"パスが長すぎます。"_s;
  }
  void unreachableFilesAreToldNotOpened() {
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    Write(Path(QStringLiteral("a.txt")), "x");
    DesktopShell shell(launcher_, messages_, QDBusConnection(QStringLiteral("none")));
    shell.applicationFolders = Folders();
    const std::string path = Bytes(relative);
    shell.Open(nullptr, path);
    shell.ChooseProgram(nullptr, path);
    shell.ShowProperties(nullptr, path);
    // One message from each of the three actions: none stays silent and none reports twice.
    QCOMPARE(int(messages_.entries.size()), 3);
    for (const auto& e : messages_.entries) {
      QCOMPARE(e.text, Path(relative) + u'\n' + reason);
    }
    QVERIFY(launcher_.opened.isEmpty());
    QVERIFY(launcher_.started.isEmpty());
  }

  void theChosenProgramGetsThePathAsOneArgument() {
    // The fake application writes each argument it is given, NUL-terminated.
    const QString out = Path(QStringLiteral("args.out"));
    const QString script = Path(QStringLiteral("bin/fake-editor"));
    // The script writes to a temporary name and then renames it. The test waits for the output
    // file to exist, so it must appear only when it is complete.
    Write(script,
          QByteArrayLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.tmp\"\nmv \"$0.tmp\" ") +
              QFile::encodeName(out) + QByteArrayLiteral("\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    App(QStringLiteral("home"), QStringLiteral("fake.desktop"),
        "Name=Fake Editor\nExec=\"" + QFile::encodeName(script) + "\" %f\nMimeType=text/plain;\n");
    const QString file = Path(kOddPath);
    Write(file, "text");

    // This test uses the real launcher, since its point is what a started process receives.
    SystemLauncher real;
    DesktopShell shell(real, messages_, QDBusConnection(QStringLiteral("none")));
    shell.applicationFolders = Folders();
    auto received = [&]() -> QByteArrayList {
      QFile f(out);
      if (!QTest::qWaitFor([&] { return f.exists(); }, kWaitMs) || !f.open(QIODevice::ReadOnly))
        return {};
      // Every argument ends with a NUL, so splitting leaves an empty piece at the end: "a", NUL,
      // "b", NUL gives "a", "b" and "".
      QByteArrayList args = f.readAll().split('\0');
      args.removeLast();  // after the last terminator
      // Removed so that the next call waits for the second run's output instead of finding the
      // first one's.
      f.remove();
      return args;
    };

    WhenShown<OpenWithDialog>([](OpenWithDialog& d) {
      QCOMPARE(d.AppList->count(), 1);
      QCOMPARE(d.AppList->item(0)->text(), QStringLiteral("Fake Editor"));
      d.accept();
    });
    shell.ChooseProgram(nullptr, QFile::encodeName(file).toStdString());
    QCOMPARE(received(), QByteArrayList{QFile::encodeName(file)});

    WhenShown<OpenWithDialog>([&](OpenWithDialog& d) {
      // The typed command is used although the list has an entry. The script's path is quoted in
      // case it contains spaces, and the file's path is expected after --typed.
      d.CommandEdit->setText(u'"' + script + QStringLiteral("\" --typed"));
      d.accept();
    });
    shell.ChooseProgram(nullptr, QFile::encodeName(file).toStdString());
    QCOMPARE(received(), (QByteArrayList{"--typed", QFile::encodeName(file)}));
    QVERIFY(messages_.entries.empty());
  }

  void theFileManagerIsAskedOverTheBus() {
    PrivateBus bus;
    QVERIFY2(bus.Start(), "dbus-daemon (scripts/setup.sh) did not start");
    QDBusConnection serverSide = bus.Connect(QStringLiteral("fm-side"));
    FakeFileManager manager;
    // The object is registered before the service name, so whoever finds the name on the bus also
    // finds the object behind it.
    QVERIFY(serverSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serverSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    Write(Path(QStringLiteral("dir/a b.txt")), "x");
    const std::string file = Bytes(QStringLiteral("dir/a b.txt"));
    DesktopShell shell(launcher_, messages_, bus.Connect(QStringLiteral("app-side")));
    // Connected before the requests are made, so no answer can be missed.
    QSignalSpy done(&shell, &DesktopShell::fileManagerDone);
    shell.ShowInFolder(nullptr, file);
    shell.ShowProperties(nullptr, file);
    // The requests are asynchronous, and the fake manager lives on this same thread. Waiting has
    // to run the event loop, both for its slots to be called and for the replies to come back.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kWaitMs);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    // Fully encoded, as it travels on the bus: the space in "a b.txt" is written %20.
    const QStringList uri{
        QUrl::fromLocalFile(Path(QStringLiteral("dir/a b.txt"))).toString(QUrl::FullyEncoded)};
    QCOMPARE(manager.calls, (QList<QPair<QString, QStringList>>{{u"ShowItems"_s, uri},
                                                                {u"ShowItemProperties"_s, uri}}));
    // The folder is opened through the launcher only when no file manager answers.
    QVERIFY(launcher_.opened.isEmpty());
  }

  void withoutAFileManagerTheFolderOpensAndOurBoxShows() {
    PrivateBus bus;
    QVERIFY2(bus.Start(), "dbus-daemon (scripts/setup.sh) did not start");
    Write(Path(QStringLiteral("dir/a.txt")), "12345");
    // Only the program's side is connected, so the file manager's name has no owner and the
    // request fails.
    DesktopShell shell(launcher_, messages_, bus.Connect(QStringLiteral("lonely")));
    QSignalSpy done(&shell, &DesktopShell::fileManagerDone);
    shell.ShowInFolder(nullptr, Bytes(QStringLiteral("dir/a.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
    QCOMPARE(done.at(0).at(0).toBool(), false);
    // The fallback opens the folder that contains the file, not the file itself.
    QCOMPARE(launcher_.opened, (QList<QUrl>{QUrl::fromLocalFile(Path(QStringLiteral("dir")))}));

    shell.ShowProperties(nullptr, Bytes(QStringLiteral("dir/a.txt")));
    // The spy keeps counting: one answer from the folder request and one from this.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kWaitMs);
    // The call leaves the box open and returns no pointer to it, so it is looked up among the
    // visible top-level windows.
    PropertiesDialog* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* p = qobject_cast<PropertiesDialog*>(w); p && p->isVisible()) box = p;
    }
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("a.txtのプロパティ"));
    QCOMPARE(box->Value(QStringLiteral("場所")), Path(QStringLiteral("dir")));
    QCOMPARE(box->Value(QStringLiteral("サイズ")), QStringLiteral("5B (5 バイト)"));
    box->close();

    // A file gone from a folder still there: the folder opens without the bus.
    shell.ShowInFolder(nullptr, Bytes(QStringLiteral("dir/gone.txt")));
    // Checked at once, without waiting for the event loop: one opening from before and one from
    // this call.
    QCOMPARE(launcher_.opened.size(), 2);
    QVERIFY(messages_.entries.empty());
  }

  void ourBoxShowsACp932NameAsCp932() {
    // "日本.txt" in CP932 in a folder "メモ" in CP932: both read as CP932, the size still found.
    const std::string folder = QFile::encodeName(dir_->path()).toStdString() + "/\x83\x81\x83\x82";
    // Folder and file are made with C calls on the raw bytes, since a QString could not carry
    // these names unchanged.
    QVERIFY(::mkdir(folder.c_str(), 0700) == 0);
    const std::string file = folder + "/\x93\xfa\x96\x7b.txt";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    QVERIFY(f != nullptr);
    std::fputs("12345", f);
    std::fclose(f);
    PropertiesDialog box(file);
    QCOMPARE(box.windowTitle(), QStringLiteral("日本.txtのプロパティ"));
    QCOMPARE(box.Value(QStringLiteral("名前")), QStringLiteral("日本.txt"));
    QCOMPARE(box.Value(QStringLiteral("場所")), dir_->path() + QStringLiteral("/メモ"));
    QCOMPARE(box.Value(QStringLiteral("サイズ")), QStringLiteral("5B (5 バイト)"));
  }

  void copiedFilesReadBackInEveryForm() {
    const std::string odd = "/tmp/x y/\xff\xfe.bin";  // not UTF-8
    const std::vector<std::string> paths{"/tmp/a.txt", "/tmp/x y/b c.txt", odd};
    DesktopShell shell(launcher_, messages_, QDBusConnection(QStringLiteral("none")));
    shell.CopyFiles(paths);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    // The first line is the operation, followed by one URI per line with no newline at the end.
    // The bytes \xff\xfe appear as %FF%FE, encoded directly from the name without passing through
    // text.
    QCOMPARE(data->data(QStringLiteral("x-special/gnome-copied-files")),
             QByteArray("copy\nfile:///tmp/a.txt\nfile:///tmp/x%20y/b%20c.txt\n"
                        "file:///tmp/x%20y/%FF%FE.bin"));
    const QList<QUrl> urls = data->urls();
    QCOMPARE(urls.size(), 3);
    QCOMPARE(urls[1].toLocalFile(), QStringLiteral("/tmp/x y/b c.txt"));
    // The list's bytes give the name's own bytes back.
    QVERIFY(data->data(QStringLiteral("text/uri-list")).contains("file:///tmp/x%20y/%FF%FE.bin"));
    // The plain text has one path per line, and three pieces show that no empty line follows the
    // last.
    QCOMPARE(data->text().split(u'\n').size(), 3);
    QCOMPARE(data->text().split(u'\n')[1], QStringLiteral("/tmp/x y/b c.txt"));
  }
};

}  // namespace corvela::platform

int main(int argc, char** argv) {
  // QApplication chooses its platform plugin while it is constructed, so the variable has to be
  // set before. A value from outside is kept, which allows a run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  corvela::platform::ShellActionsTest test;
  // qExec returns the number of failed tests, so the exit code is zero only when all have passed.
  return QTest::qExec(&test, argc, argv);
}

#include "ShellActionsTest.moc"
