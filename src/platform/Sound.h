// Sounds of the windows: the standard beep and the start sound file.
#pragma once

#include <QString>

namespace corvela::platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void Beep() = 0;
  // Plays a WAV file without waiting; a missing or unplayable file is silent.
  virtual void PlayFileAsync(const QString& path) = 0;
};

// The desktop's beep. This build has no audio back end for files, so PlayFileAsync is silent
// (the caller's decision to play stays observable through the interface).
class SystemSoundPlayer : public SoundPlayer {
 public:
  void Beep() override;
  void PlayFileAsync(const QString& path) override;
};

}  // namespace corvela::platform
