// The one-line path display beside the volume box: the icon of the shown folder and its name.
#pragma once

#include <QWidget>
#include <string>

namespace corvela {

class PathDisplay : public QWidget {
  Q_OBJECT

 public:
  explicit PathDisplay(QWidget* parent = nullptr);

  // `folder` is the folder shown (file system bytes, empty for the volume list) and `text` its
  // line. The icon is that of the folder a symbolic link leads to.
  void setLine(const std::string& folder, const QString& text);
  QString text() const { return text_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string folder_;
  QString text_;
};

}  // namespace corvela
