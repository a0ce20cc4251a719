// The desktop's applications as their launcher files (".desktop") in the XDG data folders
// declare them, and the command line one of them runs for a file.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvela::platform {

struct DesktopApp {
  QString id;    // the launcher's id: its path below "applications/", "/" written as "-"
  QString name;  // Japanese name when the file has one
  QString exec;  // the Exec value, string escapes already removed
  QString icon;
  QString file;  // where the launcher file lies
  QStringList mimeTypes;
  bool terminal = false;  // "Terminal=true": a program that needs a terminal to run in
};

// "applications" folders in precedence order: $XDG_DATA_HOME (default ~/.local/share), then
// each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
QStringList ApplicationFolders();

// The applications that can be started, one per id (the first folder holding an id wins; a
// hidden launcher there hides the id), sorted by name. Launchers that are not applications,
// have no Exec, are hidden from menus or name a TryExec program that is not there are left out.
std::vector<DesktopApp> LoadApplications(const QStringList& folders);

// The applications that declare `mimeType` or one of the types it derives from.
std::vector<DesktopApp> ApplicationsFor(const std::vector<DesktopApp>& apps,
                                        const QString& mimeType);

// The program and its arguments for opening `path` with `app`: the Exec value split by the
// launcher format's quoting, every file or URL field code replaced by the path as one argument
// (the path appended when the value has none), other field codes filled or dropped. Nothing
// passes through a shell. Nothing when the value has no program or its quoting is broken.
std::optional<QStringList> CommandFor(const DesktopApp& app, const QString& path);

// The terminal emulator that runs programs needing a terminal: Debian's "x-terminal-emulator"
// alternative from the path, empty when there is none.
QString TerminalEmulator();

// The applications of `apps` that can be started here: one that needs a terminal only when
// there is a terminal emulator to run it in (started without one it would do nothing).
std::vector<DesktopApp> StartableApplications(std::vector<DesktopApp> apps,
                                              const QString& terminal);

// `command` run inside `terminal`: the emulator, "-e", then the program and its arguments as
// separate words (the form every x-terminal-emulator takes), so nothing passes through a shell.
QStringList InTerminal(const QString& terminal, const QStringList& command);

// A command typed by the user: words between blanks, double quotes grouping a word with blanks
// (no other shell meaning), the path appended as one argument.
std::optional<QStringList> CommandForTyped(const QString& command, const QString& path);

}  // namespace corvela::platform
