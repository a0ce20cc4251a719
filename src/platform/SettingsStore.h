// The settings kept between runs, in a QSettings INI file (organisation "Velto", application
// "Corvela β") under the XDG config folder, with the value names the program has always used.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "engine/Result.h"

namespace corvela::platform {

struct SettingsValues {
  std::string Path;        // "path": folder the browser showed at close (written, never read)
  std::string ExtPath;     // "extpath": history file most recently created by a save
  bool ExitFrg = false;    // "exit frg": that result waits to be viewed
  bool PrsRowFrg = false;  // "prsrowfrg": the binary view shows two extra rows
  bool TextOnly = false;   // "text only": the binary view shows .rtf pages as plain text
  // "auto encoding": the main window's "文字コード自動" box; ticked until the user unticks it
  bool AutoEncoding = true;
  // "search documents": the box "文書ファイルの本文を検索"; ticked until the user unticks it
  bool SearchDocuments = true;
  // "regex": the box "正規表現"; unticked until the user ticks it
  bool Regex = false;
  int ShutDownMode = 0;  // "shut downmode": 0 log off, 1 shut down, 2 stand by, 3 hibernate
  int Option = 0;        // "option": byte-list hits shown 0 in hexadecimal, 1 as characters
  // Where the user left off, so that the next start opens the same way; each is left out of
  // the file (and reads as empty or 0) until it has been set.
  std::string ExportFolder;  // "export folder": the folder of the last CSV or JSON export
  std::string OpenFolder;    // "open folder": the folder last chosen with "開く(&O)"
  int WindowWidth = 0;       // "window width", "window height": the main window at close,
  int WindowHeight = 0;      //   without its lower part
  int FolderListWidth = 0;   // "folder list width": the folder list beside the search controls
  // "preview pane": the result view shows the selected file's hits; left out while off
  bool PreviewPane = false;
  friend bool operator==(const SettingsValues&, const SettingsValues&) = default;
};

class SettingsStore {
 public:
  // The default file: <config folder>/Velto/Corvela β.conf, the config folder being
  // $XDG_CONFIG_HOME or ~/.config, looked up at construction.
  SettingsStore();
  explicit SettingsStore(QString filePath);

  const QString& FilePath() const { return path_; }

  // Reads the values that are present and readable; each missing one, or one of the wrong
  // kind, keeps its default, and an unreadable file gives all defaults. Writes "updatepath" =
  // `programFolder` when that value is missing (never reads it).
  SettingsValues Load(const std::string& programFolder);

  // "updatepath": the update site's base address for the version box; empty when absent.
  // Until the user sets an address it holds the program folder that Load wrote, which the box
  // does not take for an address.
  QString UpdatePath() const;

  // Writes every value but "updatepath" at once; on failure the old file stays as it was.
  Result<> Save(const SettingsValues& values);

  static QString DefaultFilePath();

 private:
  QString path_;
};

}  // namespace corvela::platform
