// The main window's status line: one panel showing the long hint of the control under the
// mouse, drawn embossed on its own colour.
#pragma once

#include <QColor>
#include <QStatusBar>

namespace corvela {

class StatusLine : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);

  QColor statusColor() const { return statusColor_; }
  void setStatusColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor statusColor_;
};

}  // namespace corvela
