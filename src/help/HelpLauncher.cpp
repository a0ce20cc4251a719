#include "help/HelpLauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <filesystem>

#include "help/HelpWire.h"
#include "history/DataFolders.h"
#include "platform/QtText.h"

namespace corvela::help {

using platform::DecodeName;

namespace {

constexpr std::string_view kBesideFolder = "Help/";

bool HelpBesideProgram(std::string_view programFolder) {
  std::string path(programFolder);
  path += kBesideFolder;
  path += kHelpProgramName;
  return QFileInfo(DecodeName(path)).isFile();
}

// The folder of the help program or of its page: "Help/" beside the program, else the installed
// place. The program's folder is the running program's resolved path, so ".." steps out of it can
// be taken by the text alone.
std::string Folder(std::string_view programFolder, std::string_view installed) {
  if (HelpBesideProgram(programFolder))
    return std::string(programFolder) + std::string(kBesideFolder);
  return (std::filesystem::path(programFolder) / installed).lexically_normal().string();
}

}  // namespace

std::string HelpProgramPath(std::string_view programFolder) {
  return Folder(programFolder, kInstalledHelpProgramFolder) + std::string(kHelpProgramName);
}

std::string HelpFolder(std::string_view programFolder) {
  return Folder(programFolder, kInstalledHelpPageFolder);
}

HelpLauncher::HelpLauncher(std::string programFolder, QString socketPath)
    : programFolder_(std::move(programFolder)), socketPath_(std::move(socketPath)) {}

void HelpLauncher::ShowHelp(std::string_view anchor) const {
  OpenHelpWindow(HelpTarget(HelpFolder(programFolder_), anchor));
}

void HelpLauncher::OpenHelpWindow(const std::string& target) const {
  // A running help program shows the target and comes to the front by itself.
  if (SendHelpRequest(socketPath_, target)) return;

  const QString program = DecodeName(HelpProgramPath(programFolder_));
  if (!QFileInfo(program).isFile()) return;
  // The target is one argument, never read by a shell: spaces and quotes in it stay as they are.
  if (!QProcess::startDetached(program, {DecodeName(target)})) return;
  // It takes the target from its command line; wait, with the windows live, until it listens.
  for (int pass = 0; pass < kWaitPasses && !HelpProgramAnswers(socketPath_); ++pass) {
    QThread::msleep(1);
    QCoreApplication::processEvents();
  }
}

void ShowHelp(std::string_view anchor) {
  HelpLauncher(ProgramFolder()).ShowHelp(anchor);
}

}  // namespace corvela::help
