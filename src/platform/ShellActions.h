// What the desktop does with a file: open it with its program or one the user chooses, show it
// in the file manager, show its properties, put files on the clipboard. The result view's rows
// use these; tests give a recording fake of ShellActions, or of Launcher to the real one.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QUrl;
class QWidget;

namespace corvela::platform {

class MessageSink;

// Starts programs: the desktop's handler of a URL (xdg-open), or a program detached with its
// arguments, never through a shell.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual bool OpenUrl(const QUrl& url) = 0;
  virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

class SystemLauncher : public Launcher {
 public:
  bool OpenUrl(const QUrl& url) override;
  bool StartDetached(const QString& program, const QStringList& arguments) override;
};

// Paths are the file system's bytes.
class ShellActions {
 public:
  virtual ~ShellActions() = default;
  // With the file's program; the choice of program when the desktop knows none for its type.
  virtual void Open(QWidget* owner, const std::string& path) = 0;
  virtual void ChooseProgram(QWidget* owner, const std::string& path) = 0;
  // The file manager showing the file selected in its folder.
  virtual void ShowInFolder(QWidget* owner, const std::string& path) = 0;
  virtual void ShowProperties(QWidget* owner, const std::string& path) = 0;
  virtual void CopyFiles(const std::vector<std::string>& paths) = 0;
};

// The clipboard form of a list of files, as file managers paste it: "text/uri-list",
// "x-special/gnome-copied-files" (a copy, not a cut) and the paths as plain text, one a line.
QMimeData* FileListMimeData(const std::vector<std::string>& paths);

// Why `path` cannot be opened ("パス\nファイルが見つかりません。" and the like), or empty
// when it is there.
QString UnreachableFileText(const std::string& path);

// The real desktop. File-manager requests go over `bus` to org.freedesktop.FileManager1 and
// return at once; when that service does not answer, the folder is opened, or our own
// properties box is shown.
class DesktopShell : public QObject, public ShellActions {
  Q_OBJECT

 public:
  DesktopShell(Launcher& launcher, MessageSink& messages,
               QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  void Open(QWidget* owner, const std::string& path) override;
  void ChooseProgram(QWidget* owner, const std::string& path) override;
  void ShowInFolder(QWidget* owner, const std::string& path) override;
  void ShowProperties(QWidget* owner, const std::string& path) override;
  void CopyFiles(const std::vector<std::string>& paths) override;

  // Where launcher files are looked for; by default the XDG data folders.
  QStringList applicationFolders;
  // What runs the applications that need a terminal; by default TerminalEmulator(). Empty:
  // such applications are not offered.
  QString terminalEmulator;

 signals:
  // A file-manager request has been answered or has fallen back (for tests and waiting).
  void fileManagerDone(bool answered);

 private:
  bool Reachable(QWidget* owner, const std::string& path);
  void CallFileManager(const QString& method, const std::string& path,
                       std::function<void()> fallback);

  Launcher& launcher_;
  MessageSink& messages_;
  QDBusConnection bus_;
};

}  // namespace corvela::platform
