#include "help/HelpLauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "help/HelpWire.h"
#include "platform/DataFolders.h"

namespace corvela::help {

std::string HelpFolder(std::string_view programFolder) {
  return std::string(programFolder) + "Help/";
}

HelpLauncher::HelpLauncher(std::string programFolder, QString socketPath)
    : programFolder_(std::move(programFolder)), socketPath_(std::move(socketPath)) {}

void HelpLauncher::ShowHelp(std::string_view anchor) const {
  OpenHelpWindow(HelpTarget(HelpFolder(programFolder_), anchor));
}

void HelpLauncher::OpenHelpWindow(const std::string& target) const {
  // A running help program shows the target and comes to the front by itself.
  if (SendHelpRequest(socketPath_, target)) return;

  std::string programPath = HelpFolder(programFolder_);
  programPath += kHelpProgramName;
  const QString program = QFile::decodeName(QByteArray::fromStdString(programPath));
  if (!QFileInfo(program).isFile()) return;
  // The target is one argument, never read by a shell: spaces and quotes in it stay as they are.
  if (!QProcess::startDetached(program, {QFile::decodeName(QByteArray::fromStdString(target))}))
    return;
  // It takes the target from its command line; wait, with the windows live, until it listens.
  for (int pass = 0; pass < kWaitPasses && !HelpProgramAnswers(socketPath_); ++pass) {
    QThread::msleep(1);
    QCoreApplication::processEvents();
  }
}

void ShowHelp(std::string_view anchor) {
  HelpLauncher(platform::ProgramFolder()).ShowHelp(anchor);
}

}  // namespace corvela::help
