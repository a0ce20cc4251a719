// Symbolic links as shortcuts, and the repair of the program's desktop launcher.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/Shortcuts.h"
#include "support/FifoProbe.h"

namespace corvela::platform {

class ShortcutsTest : public QObject {
  Q_OBJECT

 private:
  // A file that cannot be opened reads as empty bytes, the same as an empty file.
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // On failure QVERIFY leaves only this helper; the test is marked as failed, but the caller
    // runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

 private slots:
  void resolvesOnlyLinksThatLeadSomewhere() {
    QTemporaryDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("target/sub"))));
    Write(dir.filePath(QStringLiteral("file.txt")), "x");
    QVERIFY(symlink((root + "/target/sub").c_str(), (root + "/to-folder").c_str()) == 0);
    // A relative target counts from the folder of the link, not from the working directory.
    QVERIFY(symlink("file.txt", (root + "/to-file").c_str()) == 0);  // relative target
    QVERIFY(symlink((root + "/missing").c_str(), (root + "/dangling").c_str()) == 0);
    // A link may name a target that does not exist yet, so the loop can be built one link at a
    // time.
    QVERIFY(symlink((root + "/loop-b").c_str(), (root + "/loop-a").c_str()) == 0);
    QVERIFY(symlink((root + "/loop-a").c_str(), (root + "/loop-b").c_str()) == 0);
    // The temporary folder may itself lie behind a link, so the expected paths are built from its
    // real path. realpath allocates the result, hence the free.
    char* real = realpath(root.c_str(), nullptr);
    const std::string canonical = real;
    free(real);

    QCOMPARE(ResolveShortcut(root + "/to-folder"), canonical + "/target/sub");
    QCOMPARE(ResolveShortcut(root + "/to-file"), canonical + "/file.txt");
    for (const std::string& unchanged : {root + "/dangling", root + "/loop-a", root + "/target",
                                         root + "/nothing-here", std::string()}) {
      QCOMPARE(ResolveShortcut(unchanged), unchanged);
    }
  }

  void repairsOnlyALauncherWhoseProgramIsGone() {
    QTemporaryDir dir;
    const QString title = QStringLiteral("Corvela β");
    const QString launcher = dir.filePath(title + QStringLiteral(".desktop"));
    // The blank in the path makes the quoting visible: the repaired Exec has quotes around the
    // program, TryExec has none.
    const QString program = QStringLiteral("/opt/new place/CorvelaBeta");

    // None there: nothing is made.
    QVERIFY(!RepairDesktopShortcut(dir.path(), title, program));
    QVERIFY(!QFile::exists(launcher));

    // A launcher that works is left alone, by path or by a name on the PATH.
    for (const QByteArray& exec : {QByteArray("/bin/sh -c true"), QByteArray("sh")}) {
      const QByteArray text = "[Desktop Entry]\nType=Application\nExec=" + exec + "\n";
      Write(launcher, text);
      QVERIFY(!RepairDesktopShortcut(dir.path(), title, program));
      QCOMPARE(Read(launcher), text);
    }

    // A launcher whose program is gone starts this one again, its arguments and the rest kept.
    Write(launcher,
          "[Desktop Entry]\nName=Corvela β\nExec=\"/gone/Corvela Beta\" %f\nTryExec=/gone/x\n"
          "[Desktop Action other]\nExec=/gone/other\n");
    // True means that the launcher was rewritten; the cases above return false.
    QVERIFY(RepairDesktopShortcut(dir.path(), title, program));
    // Only the main group is repaired. The %f argument stays, and the Exec of the other action
    // keeps its missing program.
    QCOMPARE(Read(launcher),
             QByteArray("[Desktop Entry]\nName=Corvela β\nExec=\"/opt/new place/CorvelaBeta\" %f\n"
                        "TryExec=/opt/new place/CorvelaBeta\n"
                        "[Desktop Action other]\nExec=/gone/other\n"));
  }

  // A FIFO by the launcher's name is never opened (the start would wait on it for good), nor is
  // it replaced.
  void aFifoInPlaceOfTheLauncherIsNeverOpened() {
    QTemporaryDir dir;
    const QString title = QStringLiteral("Corvela β");
    const QString launcher = dir.filePath(title + QStringLiteral(".desktop"));
    testing_support::FifoProbe fifo(QFile::encodeName(launcher).toStdString());
    QVERIFY(fifo.Ready());
    QVERIFY(!RepairDesktopShortcut(dir.path(), title, QStringLiteral("/opt/CorvelaBeta")));
    QVERIFY2(!fifo.Released(), "the FIFO was opened");
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(launcher).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
  }
};

}  // namespace corvela::platform

// No widgets are involved, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(corvela::platform::ShortcutsTest)
#include "ShortcutsTest.moc"
