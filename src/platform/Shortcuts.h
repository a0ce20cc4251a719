// Symbolic links stand in for shell shortcuts.
#pragma once

#include <QString>
#include <string>

namespace corvela::platform {

// A path that is a symbolic link whose target exists comes back as that target, absolute and
// free of links; any other path (no link, a dangling link, a loop) comes back unchanged.
std::string ResolveShortcut(const std::string& path);

// The program's desktop launcher "<desktop folder>/<title>.desktop": when it exists and the
// program it starts no longer exists, it is written again to start `programPath`. A launcher
// that works, or none at all, is left alone. Gives true when it rewrote the file.
bool RepairDesktopShortcut(const QString& desktopFolder, const QString& title,
                           const QString& programPath);

}  // namespace corvela::platform
