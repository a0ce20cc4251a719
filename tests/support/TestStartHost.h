// The Start steps' host for tests without a main window: the search walks one folder, and the
// Start button, the housekeeping timer and the end of the session are nobody's.
#pragma once

#include <string>

#include "searchwindows/GoThreadUnit.h"
#include "session/WindowContext.h"

namespace corvela::testing_support {

inline StartHost FolderHost(const WindowContext& context, std::string folder) {
  StartHost host(context);
  host.roots = [folder = std::move(folder)] {
    SearchRoots roots;
    roots.currentFolder = folder;
    return roots;
  };
  host.setStartEnabled = [](bool) {};
  host.setHousekeeping = [](bool) {};
  host.closingDown = [] { return false; };
  return host;
}

}  // namespace corvela::testing_support
