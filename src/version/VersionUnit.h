// The version box: title, version, author, years and the maker's link over a coloured panel with
// a small animated picture, and the update check that can download a newer archive.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>

#include "version/AboutDialog.h"
#include "version/ArchiveFile.h"
#include "version/PictureMotion.h"
#include "version/UpdateClient.h"

class QPushButton;
class QTimer;

namespace corvela {

class TColorProgressBar;

// The animated picture: a canvas of one frame, drawn stretched to the widget's size.
class TVersionImage : public QWidget {
  Q_OBJECT

 public:
  explicit TVersionImage(QWidget* parent);
  QPixmap& Canvas() { return canvas_; }
  std::function<void()> onMouseMove;
  std::function<void()> onMouseDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPixmap canvas_;
};

// A panel whose mouse moves are reported.
class TVersionPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TVersionPanel(QWidget* parent);
  std::function<void()> onMouseMove;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
};

// The maker's name: a link that opens the home page when clicked.
class TVersionLink : public QLabel {
  Q_OBJECT

 public:
  explicit TVersionLink(QWidget* parent);
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class TVersionBox : public QDialog {
  Q_OBJECT

 public:
  // Builds the box from the component's properties.
  TVersionBox(const TAboutDialog& about, VersionServices services, QWidget* parent = nullptr);
  ~TVersionBox() override;

  // Handlers, by their names in the form.
  void Timer1Timer();
  void Label4Click();
  void UpdateChkBtnClick();

  // True when no download runs or an abort was asked for.
  bool StopDownload() const { return stopDownload_; }
  bool Checking() const { return checking_; }
  // A page fetch or a download is under way.
  bool TransferRunning() const { return client_->Busy(); }
  const PictureMotion& Motion() const { return motion_; }
  QPoint HomePosition() const { return home_; }

  TVersionPanel* Panel1 = nullptr;
  TVersionImage* Image1 = nullptr;
  QPixmap Image2;  // the two 64 x 64 frames side by side
  QLabel* StaticText1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* StaticText2 = nullptr;
  QLabel* Label3 = nullptr;
  TVersionLink* Label4 = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* UpdateChkBtn = nullptr;
  TColorProgressBar* ColorProgressBar1 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void BuildControls();
  void FormShow();
  void ShowWithoutAddress();
  void PageArrived(std::optional<QByteArray> page);
  void DownloadUpdate();
  void DownloadStarted(qint64 length);
  void DownloadChunk(const QByteArray& bytes);
  void DownloadEnded(DownloadEnd end);
  void ShowMessage(const QString& text);
  void OpenUrl(const QUrl& url);
  QString ShownName() const;

  VersionServices services_;
  QString title_;
  std::optional<QUrl> base_;
  std::string updateName_;
  std::string verStr_;
  std::string pageName_;
  std::string folderName_;
  std::string downFolder_;
  bool noChkDownLoad_ = false;
  PictureMotion motion_;
  QPoint home_;
  bool stopDownload_ = true;
  bool checking_ = false;
  std::string foundFileName_;
  QString targetFolder_;
  bool replaceExisting_ = false;
  uint64_t downloaded_ = 0;
  ArchiveFile archive_;
  // Last, so that it goes first: no transfer reports to a half-destroyed box.
  std::unique_ptr<UpdateClient> client_;
};

}  // namespace corvela
