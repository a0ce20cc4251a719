// F1 in the program's windows: the help page with the window's anchor, shown by the help
// program. A running help program is handed the target over its socket; otherwise the help
// program is started with the target as its one argument, and the window stays live while it
// comes up.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "help/HelpChannel.h"

namespace corvela::help {

// The help program's file name.
inline constexpr std::string_view kHelpProgramName = "Pagolin";

// Where an installation keeps the help program and its page, relative to the folder of the
// installed main program (set by the build from its install folders).
inline constexpr std::string_view kInstalledHelpProgramFolder =
    CORVELA_INSTALLED_HELP_PROGRAM_FOLDER;
inline constexpr std::string_view kInstalledHelpPageFolder = CORVELA_INSTALLED_HELP_PAGE_FOLDER;

// The help program and its page, for the main program in `programFolder` (ending in "/"): both
// in "Help/" beside it when that holds the help program (the build tree, or a folder that holds
// the whole program), else where an installation keeps them. The one place that knows it.
std::string HelpProgramPath(std::string_view programFolder);
// The page's folder, ending in "/".
std::string HelpFolder(std::string_view programFolder);

class HelpLauncher {
 public:
  // `programFolder` ends in "/".
  explicit HelpLauncher(std::string programFolder, QString socketPath = HelpSocketPath());

  // The help page with `anchor` (empty or beginning with "#"). Reports nothing: with the help
  // program missing or failing to start, nothing visible happens.
  void ShowHelp(std::string_view anchor) const;

  // Passes of 1 ms, at most, spent waiting for a started help program to answer.
  static constexpr int kWaitPasses = 3000;

 private:
  void OpenHelpWindow(const std::string& target) const;

  std::string programFolder_;
  QString socketPath_;
};

// The one call for a window's F1: the help page with `anchor`, for the running program.
void ShowHelp(std::string_view anchor);

}  // namespace corvela::help
