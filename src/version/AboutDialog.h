// The version box as a component: the texts, colours and update settings that the window holding
// it gives, and Execute, which shows the box modally.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/ColorProgressBar.h"
#include "version/UpdateClient.h"

class QWidget;

namespace corvela {

namespace platform {
class MessageSink;
}

class TVersionBox;

// What the box needs from outside; tests give fakes.
struct VersionServices {
  platform::MessageSink* messages = nullptr;  // required
  // The folder picker; a QFileDialog when not given. Empty answer: cancelled.
  std::function<QString(QWidget* owner, const QString& caption)> pickFolder;
  // Opens a web page or a folder; QDesktopServices when not given.
  std::function<void(const QUrl&)> openUrl;
  // Bits per pixel of the screen; the screen's own when not given.
  std::optional<int> colorDepth;
  // The settings file that holds the update site's address ("updatepath"), named by the hint
  // of the Update button while no address is set.
  QString settingsFile;
  // Non-negative pseudo-random numbers for the picture's motion; QRandomGenerator when not given.
  std::function<int()> random;
  UpdateLimits limits;
};

class TAboutDialog : public QObject {
  Q_OBJECT

 public:
  explicit TAboutDialog(VersionServices services, QObject* parent = nullptr);
  ~TAboutDialog() override;

  // Texts of the box.
  QString ApplicationTitle;  // first part of the title line, and the title of its messages
  QString VerNo;             // second part of the title line
  QString VerNoMain;         // version line
  QString ProgramerName;     // shown after "Programming by "
  QString Year;              // year line
  QString Corp;              // maker's name, the link to the home page

  // The update check; byte strings compared with, or joined into addresses on, the update site.
  std::string UpdateName;      // front part of archive names; empty finds none
  std::string VerStr;          // running version, compared with an archive's 4 characters
  std::string UpdateFileName;  // the update page; empty: "UpdateFilePage.html"
  std::string UpdateFolderName = "DownLoadHtml";
  std::string UpdateDownFolder = "UpdateFile";
  bool NoChkDownLoad = false;  // offer any archive found, whatever its version
  QString UpdateBase;          // the site's base address (home page); see UpdateBaseUrl

  QColor BackColor = QColor(BgrColor(12582897));
  QColor DateColor = QColor(BgrColor(6316128));
  QColor TitleFontColor = Qt::black;
  QColor VerFontColor = QColor(BgrColor(6316128));
  int JumpXY = 2;
  int StretchMax = 5;

  // Shows the box modally and returns when it is closed; does nothing while a box is shown.
  void Execute();
  // The box Execute shows, built from the properties; for tests and for Execute.
  std::unique_ptr<TVersionBox> CreateBox(QWidget* owner = nullptr);
  bool Busy() const { return busy_; }

  // The values the main window gives its version box.
  void SetMainWindowValues();

 private:
  VersionServices services_;
  bool busy_ = false;
};

}  // namespace corvela
