// Where the folder browser stands and how it moves: the folder shown, the folders to go back to,
// the step up (a volume's root is its own parent, so the step up from it reaches the volume list)
// and the volume a path lies on. No widgets: the browser lists what this class decides.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Volumes.h"

namespace corvela {

class FolderNavigator {
 public:
  // Whether a path is an existing folder; the file system's answer in the program.
  using FolderTest = std::function<bool(const std::string&)>;

  explicit FolderNavigator(FolderTest isFolder);

  // The volumes standing in for drives, as the volume list shows them.
  void SetVolumes(std::vector<Volume> volumes) { volumes_ = std::move(volumes); }
  const std::vector<Volume>& Volumes() const { return volumes_; }
  // The volume holding `path`: the one with the longest mount point that `path` lies in.
  const Volume* VolumeOf(std::string_view path) const;
  // "/" and every volume's mount point (with or without a final "/").
  bool IsVolumeRoot(std::string_view path) const;
  // The path strip's text, file system bytes: a volume's root shows the volume's display name,
  // any other folder its last component.
  std::string DisplayName(std::string_view path) const;

  // The folder shown, empty while the volume list is shown.
  const std::string& CurrentFolder() const { return current_; }
  // Folders to go back to, the last one first out; "" stands for the volume list.
  const std::vector<std::string>& BackHistory() const { return back_; }

  // The browser now shows `folder` ("" for the volume list).
  void Shown(std::string folder) { current_ = std::move(folder); }
  // Before a folder the user asked for is opened: the folder shown is the one to come back to.
  void RememberCurrent() { back_.push_back(current_); }
  // The step back: the folder to show again ("" the volume list), which is now the current
  // folder; nothing when there is nothing to go back to.
  std::optional<std::string> Back();

  struct UpStep {
    enum class Show {
      Volumes,  // the volume list; the back history is emptied
      Folder,   // the parent folder
      Nothing,  // the parent is gone: the old list stays, though the current folder moved
    };
    Show show = Show::Nothing;
    std::string folder;  // the parent, now the current folder ("" for the volume list)
    // What to select in the new list: the entry named `selectName` (the folder left), else the
    // entry whose path is `selectPath` (the volume's root just left; empty when not one).
    std::string selectName;
    std::string selectPath;
  };
  // The step up from the current folder.
  UpStep Up();

 private:
  FolderTest isFolder_;
  std::vector<Volume> volumes_;
  std::string current_;
  std::vector<std::string> back_;
};

}  // namespace corvela
