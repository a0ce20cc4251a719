// The one-line path strip beside the volume box: the icon of the shown folder and its name.
#pragma once

#include <QIcon>
#include <QWidget>

namespace corvela {

class PathDisplay : public QWidget {
  Q_OBJECT

 public:
  explicit PathDisplay(QWidget* parent = nullptr);

  // The strip's line; both empty for the volume list. The browser looks the icon up once per
  // folder shown, so painting never waits on the file system.
  void setLine(const QIcon& icon, const QString& text);
  QString text() const { return text_; }
  QIcon icon() const { return icon_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QIcon icon_;
  QString text_;
};

}  // namespace corvela
