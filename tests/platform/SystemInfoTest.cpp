// System facts the windows adapt to.
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace corvela::platform {
namespace {

TEST(SystemInfo, LinuxIsTheNewestClassAndTheDepthIsTheScreens) {
  static_assert(OsClass() == 6);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_EQ(ColorDepth(), QGuiApplication::primaryScreen()->depth());
  EXPECT_GE(ColorDepth(), 10);
}

}  // namespace
}  // namespace corvela::platform
