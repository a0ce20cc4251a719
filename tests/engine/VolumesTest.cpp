/*
 * Feeds fixed mount-table text to the parsers and compares the volumes, display names and pseudo
 * mount points that come out, so those results do not depend on the machine. Labels are read from
 * links in a temporary tree. Only the last test asks the running system, so it checks properties
 * that must hold for whatever is mounted.
 */
#include "engine/Volumes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/TreeFixture.h"

namespace corvela {
namespace {

using ::testing::ElementsAre;

// An escape is a backslash and three octal digits giving one byte: \040 is 4 * 8 = 32, a space. In
// \09y the 9 is no octal digit, so the text stays as it is.
TEST(Volumes, MountFieldEscapesAreDecoded) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/mnt/My\\040Disk", "/mnt/My Disk"},
      {"/mnt/a\\011b\\012c", "/mnt/a\tb\nc"},
      {"/mnt/back\\134slash", "/mnt/back\\slash"},
      {"/mnt/\\346\\227\\245", "/mnt/\xE6\x97\xA5"},
      {"/mnt/short\\04", "/mnt/short\\04"},  // not three octal digits: kept
      {"/mnt/x\\09y", "/mnt/x\\09y"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeMountField(c.in), c.out) << c.in;
}

TEST(Volumes, RealFileSystemsSortedWithLabelsAndDisplayNames) {
  const char* mounts =
      "proc /proc proc rw,relatime 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "devtmpfs /dev devtmpfs rw 0 0\n"
      "/dev/sda2 / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "tmpfs /run/user/1000 tmpfs rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "/dev/sda3 /home ext4 rw 0 0\n"
      "/dev/sdb1 /media/u/My\\040Stick vfat rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "sshfs#me@host: /mnt/remote fuse.sshfs rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/sdc1 /mnt/twice ext4 rw 0 0\n"
      "/dev/sdc2 /mnt/twice xfs rw 0 0\n"
      "/dev/sdd1 /mnt/hidden ext4 rw 0 0\n"
      "proc /mnt/hidden proc rw 0 0\n"
      "garbage\n";
  // An empty label makes the display name fall back to the last part of the mount point, as in
  // "home (/home)".
  auto labelOf = [](const std::string& device) -> std::string {
    if (device == "/dev/sdb1") return "STICK";
    if (device == "/dev/sda2") return "root";
    return "";
  };
  std::vector<Volume> v = ParseVolumes(mounts, labelOf);
  std::vector<std::string> points, names;
  for (const Volume& x : v) {
    points.push_back(x.mountPoint);
    names.push_back(x.displayName);
  }
  // /run and /run/user/1000 are left out though /tmp, also tmpfs, is kept. /mnt/hidden is missing
  // because the later proc mount covers its ext4 one.
  EXPECT_THAT(points, ElementsAre("/", "/home", "/media/u/My Stick", "/mnt/nfs", "/mnt/remote",
                                  "/mnt/twice", "/tmp"));
  EXPECT_THAT(names,
              ElementsAre("root (/)", "home (/home)", "STICK (/media/u/My Stick)", "nfs (/mnt/nfs)",
                          "remote (/mnt/remote)", "twice (/mnt/twice)", "tmp (/tmp)"));
  EXPECT_EQ(v[5].device, "/dev/sdc2");  // the later mount is the one in view
  EXPECT_EQ(v[5].fsType, "xfs");
  EXPECT_EQ(VolumeDisplayName("", "/"), "/");

  // These keep the order of the table, unlike the sorted volumes: /sys comes before /dev.
  EXPECT_THAT(ParsePseudoMountPoints(mounts),
              ElementsAre("/proc", "/sys", "/dev", "/sys/fs/cgroup", "/mnt/hidden"));
}

TEST(Volumes, LabelsComeFromUdevLinks) {
  testing_support::TempTree t;
  t.File("dev/sdb1");
  t.File("dev/sdc1");
  t.Folder("by-label");
  t.Link("by-label/My\\x20Stick", "../dev/sdb1");
  t.Link("by-label/DATA", t.Path("dev/sdc1"));
  t.Link("by-label/gone", "../dev/none");
  std::map<std::string, std::string> labels = ReadVolumeLabels(t.Path("by-label"));
  // The dangling link "gone" adds no entry. The size is checked first because operator[] below
  // would insert a missing key.
  EXPECT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[t.Path("dev/sdb1")], "My Stick");
  EXPECT_EQ(labels[t.Path("dev/sdc1")], "DATA");
  EXPECT_TRUE(ReadVolumeLabels(t.Path("missing")).empty());
}

TEST(Volumes, ThisSystemsVolumesAreFolders) {
  std::vector<Volume> volumes = ListVolumes();
  for (size_t i = 0; i < volumes.size(); ++i) {
    EXPECT_FALSE(IsPseudoFileSystem(volumes[i].fsType)) << volumes[i].mountPoint;
    if (i > 0) {
      // Strictly less, so a mount point listed twice fails as well as a wrong order.
      EXPECT_LT(volumes[i - 1].mountPoint, volumes[i].mountPoint);
    }
  }
  EXPECT_EQ(ListDrives().size(), volumes.size());
}

}  // namespace
}  // namespace corvela
