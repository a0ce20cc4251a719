// The version box picture's motion: frames alternate, the jump stays within its range, the size
// wanders within its limit and the mouse pushes it out of it.
#include <gtest/gtest.h>

#include <deque>

#include "version/PictureMotion.h"

namespace corvela {
namespace {

// Pseudo-random numbers from a script; 5 (no change of size) when it runs dry.
struct Script {
  std::deque<int> values;
  int operator()() {
    if (values.empty()) return 5;
    const int v = values.front();
    values.pop_front();
    return v;
  }
};

TEST(PictureMotion, AlternatesFramesJumpingBeforeTheSecond) {
  PictureMotion motion(2, 5, Script{});
  const PictureMotion::Tick first = motion.Step();
  EXPECT_EQ(first.frameLeft, 0);
  EXPECT_TRUE(first.jumped);
  const PictureMotion::Tick second = motion.Step();
  EXPECT_EQ(second.frameLeft, 64);
  EXPECT_FALSE(second.jumped);
  EXPECT_EQ(motion.Step().frameLeft, 0);
}

TEST(PictureMotion, JumpsWithinTheRange) {
  struct Case {
    int jumpXY, random, shift;
  };
  const Case cases[] = {
      {2, 0, 0},  {2, 1, 1}, {2, 7, 1},  // 1 is not above 2 / 2: never negative
      {5, 0, 0},  {5, 2, 2}, {5, 3, -2}, {5, 4, -1},
      {5, 12, 2}, {0, 9, 0}, {-3, 9, 0},  // no range, no jump
  };
  for (const Case& c : cases) {
    PictureMotion motion(c.jumpXY, 5, Script{{c.random, c.random}});
    const PictureMotion::Tick tick = motion.Step();
    EXPECT_EQ(tick.dx, c.shift) << c.jumpXY << " " << c.random;
    EXPECT_EQ(tick.dy, c.shift) << c.jumpXY << " " << c.random;
  }
}

// Steps the motion through its next wander (a jump step first when one is due).
int WanderOnce(PictureMotion& motion) {
  if (motion.FrameNo() == 0) motion.Step();  // a jump step: 2 numbers from the script
  return motion.Step().size;
}

TEST(PictureMotion, WandersTheSizeWithinItsLimit) {
  Script script;
  PictureMotion motion(0, 2, [&script] { return script(); });
  // 6 to 9 grow, 0 to 4 shrink, 5 keeps; never beyond 64 +- 2.
  const std::pair<int, int> steps[] = {{6, 65}, {9, 66}, {7, 66}, {5, 66}, {4, 65},
                                       {0, 64}, {3, 63}, {1, 62}, {2, 62}, {18, 63}};
  for (const auto& [r, size] : steps) {
    script.values = {r};
    EXPECT_EQ(WanderOnce(motion), size) << r;
  }
}

TEST(PictureMotion, MouseGrowsAndPressShrinksUntilThePanelIsReached) {
  Script script;
  PictureMotion motion(0, 5, [&script] { return script(); });
  motion.MouseOverPicture();
  EXPECT_EQ(motion.Stretch(), 10);
  motion.MousePressOnPicture();
  EXPECT_EQ(motion.Stretch(), -10);
  EXPECT_TRUE(motion.Pressed());
  motion.MouseOverPicture();  // still pressed: no growth
  EXPECT_EQ(motion.Stretch(), -10);
  // The walk brings it back towards the range: growing from -10 while below +5.
  script.values = {9};
  EXPECT_EQ(WanderOnce(motion), 55);
  motion.MouseOverPanel();
  EXPECT_FALSE(motion.Pressed());
  motion.MouseOverPicture();
  EXPECT_EQ(motion.Stretch(), 10);
  // Above the limit only shrinking moves it.
  script.values = {9};
  EXPECT_EQ(WanderOnce(motion), 74);
  script.values = {0};
  EXPECT_EQ(WanderOnce(motion), 73);
}

TEST(PictureMotion, SizeNeverGoesBelowOnePixel) {
  Script script;
  PictureMotion motion(0, 100, [&script] { return script(); });
  for (int i = 0; i < 80; ++i) {
    script.values = {0};
    EXPECT_GE(WanderOnce(motion), 1);
  }
}

}  // namespace
}  // namespace corvela
