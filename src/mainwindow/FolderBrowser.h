// The folder browser at the left of the main window: the volume list or the subfolders of one
// folder, with back, up, the volume box, the path display and the view toggle.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "engine/Volumes.h"
#include "mainwindow/FolderNavigator.h"

class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace corvela {

namespace platform {
class SoundPlayer;
}

class PathDisplay;

// The volume box; tells before its list drops down, so the browser can point it at the volume
// shown.
class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  std::function<void()> beforePopup;
  void showPopup() override;
};

class FolderBrowser : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    std::function<std::vector<Volume>()> volumes;  // the "drives", in order
    platform::SoundPlayer* sound = nullptr;
    std::string startSoundPath;  // DataFolder + "start.wav"
    int osClass = 6;
    // The folder picker: gives the chosen folder, empty when cancelled.
    std::function<QString(QWidget* owner, const QString& title, const QString& initial)> pickFolder;
  };

  // Data roles of the list entries.
  static constexpr int PathRole = Qt::UserRole;        // QByteArray: the full path's bytes
  static constexpr int HiddenRole = Qt::UserRole + 1;  // bool: drawn ghosted

  FolderBrowser(Services services, QWidget* parent = nullptr);

  const std::string& CurrentFolder() const { return navigator_.CurrentFolder(); }
  const std::vector<std::string>& BackHistory() const { return navigator_.BackHistory(); }
  // Full paths of the selected entries in list order.
  std::vector<std::string> SelectedPaths() const;

  void ShowDrives(bool withSound);
  void OpenFolder(const std::string& path);
  void FillFolder(const std::string& path, bool clear);
  void GoUp();
  void GoBack();
  // The double-click: opens the first selected entry.
  void OpenSelected();
  // "開く(&O)": the folder picker, then the folder chosen. The picker opens at the folder
  // chosen last (kept in the settings), while it still is one.
  void OpenWithPicker();
  const std::string& PickedFolder() const { return pickedFolder_; }
  void SetPickedFolder(std::string folder) { pickedFolder_ = std::move(folder); }
  void SelectAll();
  void InvertSelection();
  // "隠し属性を表示"; the list is filled again when a folder is shown.
  void SetShowHidden(bool show);
  bool ShowHidden() const { return showHidden_; }
  // The view toggle: large icons when on, the list when off.
  void SetLargeIcons(bool on);
  bool LargeIcons() const;
  // A volume chosen in the volume box: its root is listed (no sound, no back step).
  void ChooseDrive(int index);

  bool CheckPath(const std::string& path) const;
  QString PathDisplayText(const std::string& path) const;
  void PlayStartSound();

  QListWidget* ListView1 = nullptr;
  QToolButton* SpeedButton4 = nullptr;     // back, "戻る"
  QToolButton* SpeedButton5 = nullptr;     // up, "一つ上のフォルダ"
  QToolButton* ViewStyleButton = nullptr;  // "表示切換", stays down when pressed
  DriveComboBox* DriveComboBox1 = nullptr;
  PathDisplay* ListBox1 = nullptr;

 signals:
  void largeIconsChanged(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReloadDriveBox();
  void SyncDriveBox();
  void SelectAfterUp(const std::string& name, const std::string& path);
  // The path strip's icon for a folder: a volume's drive icon, else the folder's own.
  QIcon StripIcon(const std::string& folder) const;

  Services services_;
  FolderNavigator navigator_;
  bool showHidden_ = false;
  std::string pickedFolder_;
};

}  // namespace corvela
