/*
 * Passes beeps to the desktop and ignores requests to play files.
 */
#include "platform/Sound.h"

#include <QApplication>

namespace corvela::platform {

void SystemSoundPlayer::Beep() {
  QApplication::beep();
}

void SystemSoundPlayer::PlayFileAsync(const QString&) {}

}  // namespace corvela::platform
