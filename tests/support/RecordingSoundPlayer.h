// A sound player for tests.
#pragma once

#include <QString>
#include <vector>

#include "platform/Sound.h"

namespace corvela::testing_support {

// For tests: counts the beeps and keeps the files asked for.
class RecordingSoundPlayer : public platform::SoundPlayer {
 public:
  void Beep() override { ++beeps; }
  void PlayFileAsync(const QString& path) override { played.push_back(path); }

  int beeps = 0;
  std::vector<QString> played;
};

}  // namespace corvela::testing_support
