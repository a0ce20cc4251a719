/*
 * Reads the primary screen's colour depth, with 24 as the answer whenever no positive depth is
 * available.
 */
#include "platform/SystemInfo.h"

#include <QGuiApplication>
#include <QScreen>

namespace corvela::platform {

int ColorDepth() {
  // A plain QCoreApplication fails this cast too.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return 24;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 24;
  int depth = screen->depth();
  return depth > 0 ? depth : 24;
}

}  // namespace corvela::platform
