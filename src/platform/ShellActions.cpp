/*
 * Opens files, shows them in the file manager, shows their properties and copies them, with
 * another way ready when the desktop does not respond. Open turns to ChooseProgram when no
 * application fits the type or the launch fails. ShowInFolder and ShowProperties go through
 * CallFileManager, which runs the fallback they hand it when the bus is down or the call fails.
 * Reachable stands before the steps that need a usable path and tells the user the reason through
 * the message sink.
 */
#include "platform/ShellActions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "engine/Paths.h"
#include "platform/DesktopApps.h"
#include "platform/MessageSink.h"
#include "platform/OpenWithDialog.h"
#include "platform/PropertiesDialog.h"
#include "platform/QtText.h"

namespace corvela::platform {

namespace {

// Serves as both the bus name and the interface name in CallFileManager.
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// A file manager that is being started by the bus may take a while; past this the folder opens.
constexpr int kFileManagerTimeoutMs = 10000;

// The file URL of a path's exact bytes, so that a name that is not UTF-8 still names its file.
QUrl FileUrl(const std::string& path) {
  return QUrl::fromEncoded(
      QByteArrayLiteral("file://") +
      QByteArray::fromStdString(path).toPercentEncoding(QByteArrayLiteral("/")));
}

}  // namespace

bool SystemLauncher::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

bool SystemLauncher::StartDetached(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // The detached program gets an empty input rather than sharing this program's.
  process.setStandardInputFile(QProcess::nullDevice());
  return process.startDetached();
}

QMimeData* FileListMimeData(const std::vector<std::string>& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray gnome = QByteArrayLiteral("copy");
  QString plain;
  for (const std::string& path : paths) {
    const QUrl url = FileUrl(path);
    urls << url;
    gnome += '\n' + url.toEncoded();
    if (!plain.isEmpty()) plain += u'\n';
    plain += DecodeName(path);
  }
  data->setUrls(urls);
  data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
  data->setText(plain);
  return data;
}

QString UnreachableFileText(const std::string& path) {
  struct stat st {};
  if (path.empty()) return QStringLiteral("ファイルが見つかりません。");
  int error = 0;
  // access runs only after stat succeeds, so errno belongs to whichever call failed. A file that
  // exists but may not be read therefore counts as unreachable too.
  if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) error = errno;
  if (error == 0) return QString();
  QString reason;
  switch (error) {
    case ENOENT:
    // A part of the path that should be a folder is something else, so the file cannot be there.
    case ENOTDIR:
      reason = QStringLiteral("ファイルが見つかりません。");
      break;
    case EACCES:
    case EPERM:
      reason = QStringLiteral("ファイルにアクセスする権限がありません。");
      break;
    case ENAMETOOLONG:
      reason = QStringLiteral("パスが長すぎます。");
      break;
    default:
      reason = QString::fromLocal8Bit(std::strerror(error));
  }
  return DecodeName(path) + u'\n' + reason;
}

DesktopShell::DesktopShell(Launcher& launcher, MessageSink& messages, QDBusConnection bus,
                           QObject* parent)
    : QObject(parent),
      applicationFolders(ApplicationFolders()),
      terminalEmulator(TerminalEmulator()),
      launcher_(launcher),
      messages_(messages),
      bus_(std::move(bus)) {}

// Shows the warning itself, so callers just return on false.
bool DesktopShell::Reachable(QWidget* owner, const std::string& path) {
  const QString text = UnreachableFileText(path);
  if (text.isEmpty()) return true;
  messages_.Show(owner, text, ApplicationTitle(), MessageKind::Warning);
  return false;
}

void DesktopShell::Open(QWidget* owner, const std::string& path) {
  if (!Reachable(owner, path)) return;
  // With no application for the type, xdg-open would fail silently: the user chooses instead.
  const QString type = QMimeDatabase().mimeTypeForFile(DecodeName(path)).name();
  if (ApplicationsFor(LoadApplications(applicationFolders), type).empty() ||
      !launcher_.OpenUrl(FileUrl(path))) {
    ChooseProgram(owner, path);
  }
}

void DesktopShell::ChooseProgram(QWidget* owner, const std::string& path) {
  if (!Reachable(owner, path)) return;
  const QString qpath = DecodeName(path);
  const QString type = QMimeDatabase().mimeTypeForFile(qpath).name();
  OpenWithDialog dialog(qpath, ApplicationsFor(LoadApplications(applicationFolders), type),
                        terminalEmulator, owner);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::optional<QStringList> command = dialog.Command();
  if (!command) return;
  // The first item is the program and the rest are its arguments: {"view", "-n", "/a"} starts view
  // with -n and /a.
  if (!launcher_.StartDetached(command->front(), command->mid(1))) {
    messages_.Show(owner, command->front() + QStringLiteral("\nプログラムを起動できませんでした。"),
                   ApplicationTitle(), MessageKind::Warning);
  }
}

// The fallback runs at most once, and before fileManagerDone is emitted. Without a bus both happen
// before this method returns, so a listener has to be connected before the call.
void DesktopShell::CallFileManager(const QString& method, const std::string& path,
                                   std::function<void()> fallback) {
  QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                     kFileManagerService, method);
  // The interface takes a list of URIs and a startup id, which is left empty.
  call << QStringList{QString::fromLatin1(FileUrl(path).toEncoded())} << QString();
  if (!bus_.isConnected()) {
    fallback();
    emit fileManagerDone(false);
    return;
  }
  // As a child of the shell the watcher goes with it, and a pending fallback is then dropped.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kFileManagerTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
            // A missing service and a timeout both arrive as errors.
            const bool answered = !w->isError();
            w->deleteLater();
            if (!answered) fallback();
            emit fileManagerDone(answered);
          });
}

void DesktopShell::ShowInFolder(QWidget* owner, const std::string& path) {
  const std::string folder = FolderOfFile(path);
  // A file that may not be read takes this way as well, without a call to the file manager.
  if (!UnreachableFileText(path).isEmpty()) {
    // The file has gone: its folder still opens when it is there.
    if (Reachable(owner, folder)) launcher_.OpenUrl(FileUrl(folder));
    return;
  }
  CallFileManager(QStringLiteral("ShowItems"), path,
                  [this, folder] { launcher_.OpenUrl(FileUrl(folder)); });
}

void DesktopShell::ShowProperties(QWidget* owner, const std::string& path) {
  // The facts of a file that may not be read can still be shown: only a missing one is told.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && !Reachable(owner, path)) return;
  // The answer may come after the owner is destroyed; the pointer is then null and the box opens
  // without a parent.
  QPointer<QWidget> guard(owner);
  CallFileManager(QStringLiteral("ShowItemProperties"), path, [guard, path] {
    auto* box = new PropertiesDialog(path, guard.data());
    // open returns at once, so the box must outlive this call and delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  });
}

void DesktopShell::CopyFiles(const std::vector<std::string>& paths) {
  // An empty list leaves the clipboard's present contents in place.
  if (paths.empty()) return;
  QGuiApplication::clipboard()->setMimeData(FileListMimeData(paths));
}

}  // namespace corvela::platform
