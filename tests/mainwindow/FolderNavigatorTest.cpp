// The folder browser's navigation without widgets: volume lookup, the path strip's names, up
// across volume roots, back; over made-up volumes and a made-up set of existing folders.
#include "mainwindow/FolderNavigator.h"

#include <gtest/gtest.h>

#include <set>

namespace corvela {
namespace {

Volume MakeVolume(std::string mountPoint, std::string displayName) {
  Volume v;
  v.mountPoint = std::move(mountPoint);
  v.displayName = std::move(displayName);
  return v;
}

class FolderNavigatorTest : public ::testing::Test {
 protected:
  std::set<std::string> folders_ = {"/",        "/home",         "/home/ann",   "/mnt",
                                    "/mnt/usb", "/mnt/usb/docs", "/mnt/usbkey", "/mnt/usb/a/b"};
  FolderNavigator nav_{[this](const std::string& p) { return folders_.count(p) != 0; }};

  void SetUp() override {
    nav_.SetVolumes({MakeVolume("/", "/"), MakeVolume("/mnt/usb", "STICK (/mnt/usb)"),
                     MakeVolume("/mnt/usbkey", "usbkey (/mnt/usbkey)")});
  }
};

TEST_F(FolderNavigatorTest, VolumeOfIsTheLongestMountPointHoldingThePath) {
  const struct {
    const char* path;
    const char* volume;  // nullptr: none
  } cases[] = {
      {"/home/ann", "/"},
      {"/mnt/usb", "/mnt/usb"},
      {"/mnt/usb/", "/mnt/usb"},
      {"/mnt/usb/docs", "/mnt/usb"},
      {"/mnt/usbkey/x", "/mnt/usbkey"},  // a longer name beside, not below, /mnt/usb
      {"/mnt/usbx", "/"},
      {"", nullptr},
      {"relative/name", nullptr},
  };
  for (const auto& c : cases) {
    const Volume* v = nav_.VolumeOf(c.path);
    if (c.volume == nullptr) {
      EXPECT_EQ(v, nullptr) << c.path;
    } else {
      ASSERT_NE(v, nullptr) << c.path;
      EXPECT_EQ(v->mountPoint, c.volume) << c.path;
    }
  }
}

TEST_F(FolderNavigatorTest, StripNamesAVolumeRootByItsDisplayName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},
      {"/mnt/usb", "STICK (/mnt/usb)"},
      {"/mnt/usb/", "STICK (/mnt/usb)"},
      {"/mnt/usb/docs", "docs"},
      {"/mnt", "mnt"},
      {"/mnt/usbkey", "usbkey (/mnt/usbkey)"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(nav_.DisplayName(path), name) << path;
  // Without a listed "/" the root still has a name.
  nav_.SetVolumes({});
  EXPECT_EQ(nav_.DisplayName("/"), "/");
  EXPECT_EQ(nav_.DisplayName("/mnt/usb"), "usb");
}

TEST_F(FolderNavigatorTest, UpWalksToTheVolumeRootThenToTheVolumeList) {
  using Show = FolderNavigator::UpStep::Show;
  nav_.Shown("/mnt/usb/docs");
  FolderNavigator::UpStep step = nav_.Up();
  EXPECT_EQ(step.show, Show::Folder);
  EXPECT_EQ(step.folder, "/mnt/usb");
  EXPECT_EQ(step.selectName, "docs");
  EXPECT_EQ(nav_.CurrentFolder(), "/mnt/usb");

  // The mount point is the volume's root: up from it goes to the volume list, not to /mnt, with
  // the volume just left to select and nothing left to go back to.
  step = nav_.Up();
  EXPECT_EQ(step.show, Show::Volumes);
  EXPECT_EQ(step.folder, "");
  EXPECT_EQ(step.selectPath, "/mnt/usb");
  EXPECT_EQ(nav_.CurrentFolder(), "");
  EXPECT_TRUE(nav_.BackHistory().empty());
}

TEST_F(FolderNavigatorTest, UpFromTheSystemRootAndFromAFolderBesideAVolume) {
  using Show = FolderNavigator::UpStep::Show;
  nav_.Shown("/home/ann");
  EXPECT_EQ(nav_.Up().folder, "/home");
  EXPECT_EQ(nav_.Up().folder, "/");
  const FolderNavigator::UpStep step = nav_.Up();
  EXPECT_EQ(step.show, Show::Volumes);
  EXPECT_EQ(step.selectPath, "/");
  EXPECT_EQ(step.selectName, "");

  nav_.Shown("/mnt");  // not a volume: its parent is "/"
  EXPECT_EQ(nav_.Up().folder, "/");
}

TEST_F(FolderNavigatorTest, UpToAParentThatIsGoneMovesTheFolderButShowsNothingNew) {
  nav_.Shown("/mnt/usb/a/b/c");  // /mnt/usb/a is not in the set of existing folders
  EXPECT_EQ(nav_.Up().show, FolderNavigator::UpStep::Show::Folder);
  const FolderNavigator::UpStep step = nav_.Up();
  EXPECT_EQ(step.show, FolderNavigator::UpStep::Show::Nothing);
  EXPECT_EQ(nav_.CurrentFolder(), "/mnt/usb/a");
  EXPECT_EQ(nav_.BackHistory(), (std::vector<std::string>{"/mnt/usb/a/b/c", "/mnt/usb/a/b"}));
}

TEST_F(FolderNavigatorTest, BackRetracesTheRememberedFoldersToTheVolumeList) {
  EXPECT_FALSE(nav_.Back().has_value());
  nav_.RememberCurrent();  // from the volume list into a volume
  nav_.Shown("/mnt/usb");
  nav_.RememberCurrent();
  nav_.Shown("/mnt/usb/docs");
  nav_.Up();
  EXPECT_EQ(nav_.BackHistory(), (std::vector<std::string>{"", "/mnt/usb", "/mnt/usb/docs"}));
  EXPECT_EQ(nav_.Back(), std::optional<std::string>("/mnt/usb/docs"));
  EXPECT_EQ(nav_.CurrentFolder(), "/mnt/usb/docs");
  EXPECT_EQ(nav_.Back(), std::optional<std::string>("/mnt/usb"));
  EXPECT_EQ(nav_.Back(), std::optional<std::string>(""));
  EXPECT_EQ(nav_.CurrentFolder(), "");
  EXPECT_FALSE(nav_.Back().has_value());
}

}  // namespace
}  // namespace corvela
