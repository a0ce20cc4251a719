// Facts about the running system that the windows adapt to.
#pragma once

namespace corvela::platform {

// The system class the windows and the power-off steps test against; Linux counts as the
// newest class.
constexpr int OsClass() {
  return 6;
}

// Bits per pixel of the primary screen; 24 when no screen is known (no QGuiApplication, or
// none attached). Below 10 the windows use plain system colours.
int ColorDepth();

}  // namespace corvela::platform
