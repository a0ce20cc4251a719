// The version box's animated picture: which of the two frames to draw, the small random jump of
// its position and the random growing and shrinking of its size, and the mouse's push on it.
#pragma once

#include <functional>

namespace corvela {

class PictureMotion {
 public:
  static constexpr int kFrameSize = 64;

  // `random` gives non-negative pseudo-random numbers.
  PictureMotion(int jumpXY, int stretchMax, std::function<int()> random);

  struct Tick {
    int frameLeft = 0;  // left edge of the frame to draw in the two-frame picture
    bool jumped = false;
    int dx = 0, dy = 0;  // the picture's shift from its home position (when jumped)
    int size = kFrameSize;
  };

  // One timer step: draws the current frame, flips to the other, then either jumps (when the
  // next frame is the second) or wanders the size by one pixel.
  Tick Step();

  // The mouse over the picture makes it big, a press makes it small; the walk brings it back.
  void MouseOverPicture();
  void MousePressOnPicture();
  void MouseOverPanel();

  int FrameNo() const { return frameNo_; }
  int Stretch() const { return stretch_; }
  bool Pressed() const { return pressed_; }

 private:
  int Shift();

  int jumpXY_;
  int stretchMax_;
  std::function<int()> random_;
  int frameNo_ = 0;
  int stretch_ = 0;
  bool pressed_ = false;
};

}  // namespace corvela
