/*
 * Keeps the current folder, the back history and the volumes, and works out each move without
 * touching widgets. Back and Up change this state at once and return what to show; the caller
 * lists it and confirms with Shown.
 */
#include "mainwindow/FolderNavigator.h"

#include <algorithm>

#include "engine/Paths.h"

namespace corvela {

namespace {

// `path` lies in the folder `root` (or is it).
bool IsWithin(std::string_view path, std::string_view root) {
  // "/" needs its own case: the boundary test below would look for a slash at index 1 and reject
  // "/home".
  if (root == "/") return !path.empty() && path.front() == '/';
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  // The boundary test keeps "/media/usb2" out of "/media/usb", though the first ten characters
  // agree.
  return path.substr(0, root.size()) == root &&
         (path.size() == root.size() || path[root.size()] == '/');
}

std::string_view WithoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

FolderNavigator::FolderNavigator(FolderTest isFolder) : isFolder_(std::move(isFolder)) {}

const Volume* FolderNavigator::VolumeOf(std::string_view path) const {
  const Volume* best = nullptr;
  for (const Volume& v : volumes_) {
    // The longest mount point wins: "/media/usb/a" lies in "/" (1) and "/media/usb" (10), so the
    // second is taken. Equal lengths keep the earlier volume.
    if (IsWithin(path, v.mountPoint) &&
        (best == nullptr || WithoutTrailingSlash(v.mountPoint).size() >
                                WithoutTrailingSlash(best->mountPoint).size())) {
      best = &v;
    }
  }
  return best;
}

bool FolderNavigator::IsVolumeRoot(std::string_view path) const {
  if (path.empty()) return false;
  const std::string_view bare = WithoutTrailingSlash(path);
  if (bare == "/") return true;
  return std::any_of(volumes_.begin(), volumes_.end(),
                     [&](const Volume& v) { return WithoutTrailingSlash(v.mountPoint) == bare; });
}

std::string FolderNavigator::DisplayName(std::string_view path) const {
  if (IsVolumeRoot(path)) {
    const Volume* v = VolumeOf(path);
    if (v != nullptr && !v->displayName.empty()) return v->displayName;
  }
  const std::string last = LastComponent(path);
  return last.empty() ? std::string(path) : last;
}

std::optional<std::string> FolderNavigator::Back() {
  if (back_.empty()) return std::nullopt;
  current_ = std::move(back_.back());
  back_.pop_back();
  return current_;
}

FolderNavigator::UpStep FolderNavigator::Up() {
  UpStep step;
  const std::string left = current_;
  step.selectName = LastComponent(left);
  // Leaving "/" gives a parent equal to `left`, so selectPath becomes "/", the parent is emptied
  // and the volume list follows.
  std::string parent = IsVolumeRoot(left) ? left : ParentFolder(left);
  if (parent == left) {
    step.selectPath = parent;
    parent.clear();
  }
  if (step.selectName.empty()) step.selectName = parent;
  // Makes a step up undoable by Back, unless it reaches the volume list, where the history is
  // cleared.
  back_.push_back(left);
  current_ = parent;
  step.folder = parent;
  if (parent.empty()) {
    back_.clear();
    step.show = UpStep::Show::Volumes;
  } else {
    step.show = isFolder_(parent) ? UpStep::Show::Folder : UpStep::Show::Nothing;
  }
  return step;
}

}  // namespace corvela
