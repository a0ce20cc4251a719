#include "mainwindow/PathDisplay.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>

#include "platform/Shortcuts.h"

namespace corvela {

PathDisplay::PathDisplay(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void PathDisplay::setLine(const std::string& folder, const QString& text) {
  folder_ = folder;
  text_ = text;
  update();
}

QSize PathDisplay::sizeHint() const {
  return {160, std::max(18, fontMetrics().height() + 4)};
}

void PathDisplay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (text_.isEmpty() && folder_.empty()) return;
  const std::string target = platform::ResolveShortcut(folder_);
  const QString resolved = QFile::decodeName(QByteArray(target.data(), qsizetype(target.size())));
  QFileIconProvider icons;
  const QIcon icon = folder_.empty() ? QIcon() : icons.icon(QFileInfo(resolved));
  const int y = (height() - 16) / 2;
  if (!icon.isNull()) icon.paint(&painter, QRect(1, y, 16, 16));
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(QRect(19, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace corvela
