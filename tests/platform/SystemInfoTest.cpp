// System facts the windows adapt to.
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

namespace corvela::platform {
namespace {

// The tests run on the offscreen platform, whose screen has 32 bits per pixel: the depth is the
// screen's, not the 24 assumed without one.
TEST(SystemInfo, ColorDepthIsTheScreens) {
  EXPECT_EQ(ColorDepth(), 32);
}

}  // namespace
}  // namespace corvela::platform
