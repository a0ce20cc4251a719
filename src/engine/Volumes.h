// The mounted volumes that stand in for drives: real file systems from the mount table, sorted
// by mount point, with the mount point as the drive text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvela {

struct Volume {
  std::string mountPoint;  // file system bytes, escapes decoded
  std::string device;
  std::string fsType;
  std::string label;        // empty when the volume has none (or it cannot be read)
  std::string displayName;  // "LABEL (/mnt/x)", "x (/mnt/x)" or "/"
};

// A mount table field with its octal escapes ("\040" for a space) decoded.
std::string DecodeMountField(std::string_view field);

// proc, sysfs, devtmpfs and the like: kernel views that hold no user files.
bool IsPseudoFileSystem(std::string_view fsType);

// The same for a file system type number as statfs gives it (f_type). devtmpfs is not among
// them: it reports the type of tmpfs, so the mount table has to tell it.
bool IsPseudoFileSystemMagic(uint32_t type);

// Whether files of this file system (the f_type of statfs) are searched through a memory map when
// large: local disk and memory file systems, whose pages a fault finds at once. Network and FUSE
// file systems are read: a fault there waits on a server or a process (and a vanished one ends
// the access), and their reads are no copy from the page cache that a map could save.
bool IsMappableFileSystemMagic(uint32_t type);

// Whether a mount table entry is a volume worth walking: block devices, network and FUSE mounts,
// overlay roots; no pseudo file systems and no memory file systems under /run, /dev, /sys, /proc.
bool IsRealVolume(std::string_view device, std::string_view fsType, std::string_view mountPoint);

// Label or last path part, with the mount point in brackets; the bare mount point when there is
// neither ("/").
std::string VolumeDisplayName(std::string_view label, std::string_view mountPoint);

// The volumes of a mount table text (the form of /proc/self/mounts); `labelOf` gives a device's
// label (empty: none). A mount point mounted twice keeps its last entry (the one in view).
// Sorted by mount point bytes.
std::vector<Volume> ParseVolumes(std::string_view mountsText,
                                 const std::function<std::string(const std::string&)>& labelOf);

// Mount points of the pseudo file systems in a mount table text.
std::vector<std::string> ParsePseudoMountPoints(std::string_view mountsText);

// Device path (symbolic links resolved) -> label, from a folder of links named by label in
// udev's escaped form ("My\x20Disk"); empty when the folder cannot be read.
std::map<std::string, std::string> ReadVolumeLabels(const std::string& byLabelFolder);

// The volumes of this system whose mount points are folders.
std::vector<Volume> ListVolumes();

// The drive texts (mount points) of ListVolumes, in its order.
std::vector<std::string> ListDrives();

// Device numbers of the mounted pseudo file systems, to tell the folders that hold them.
std::set<dev_t> PseudoFileSystemDevices();

}  // namespace corvela
