/*
 * Computes the picture's next frame, position and size without drawing anything. Calls to Step
 * alternate between a jump and a change of size, while the mouse methods set the size offset that
 * Step then walks back.
 */
#include "version/PictureMotion.h"

#include <algorithm>
#include <utility>

namespace corvela {

PictureMotion::PictureMotion(int jumpXY, int stretchMax, std::function<int()> random)
    : jumpXY_(jumpXY), stretchMax_(stretchMax), random_(std::move(random)) {}

PictureMotion::Tick PictureMotion::Step() {
  Tick tick;
  tick.frameLeft = kFrameSize * frameNo_;
  frameNo_ = frameNo_ == 0 ? 1 : 0;
  if (frameNo_ == 1) {
    tick.jumped = true;
    tick.dx = Shift();
    tick.dy = Shift();
  } else {
    const int r = random_() % 10;
    // Of ten values, 6 to 9 grow and 0 to 4 shrink. A mouse offset of 10 with a limit of 5 can
    // only shrink until it is below the limit.
    if (r > 5 && stretch_ < stretchMax_) {
      ++stretch_;
    } else if (r <= 4 && stretch_ > -stretchMax_) {
      --stretch_;
    }
  }
  tick.size = std::max(1, kFrameSize + stretch_);
  return tick;
}

int PictureMotion::Shift() {
  if (jumpXY_ <= 0) return 0;  // no range, no jump
  const int r = random_() % jumpXY_;
  // Folds the upper half to negative: a range of 5 turns 0..4 into 0, 1, 2, -2, -1.
  return r > jumpXY_ / 2 ? r - jumpXY_ : r;
}

void PictureMotion::MouseOverPicture() {
  if (!pressed_) stretch_ = 10;
}

void PictureMotion::MousePressOnPicture() {
  stretch_ = -10;
  pressed_ = true;
}

void PictureMotion::MouseOverPanel() {
  pressed_ = false;
}

}  // namespace corvela
