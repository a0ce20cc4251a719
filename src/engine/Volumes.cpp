/*
 * Turns the kernel's mount table into the list of volumes shown as drives, and tells kernel-view
 * file systems from those that hold files. Table text is split into lines and blank-separated
 * fields, decoded, filtered by type and mount point, then gathered in a map keyed by mount point.
 * The parsing functions take the text and a label lookup as arguments, so they touch no system
 * state; the functions at the end feed them /proc/self/mounts and the udev label links. Nothing is
 * cached: each listing reads the table and the labels again.
 */
#include "engine/Volumes.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/FileHandles.h"
#include "engine/Paths.h"

namespace corvela {

namespace {

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// Splits one mount table line at blanks; the fields themselves never hold a raw blank.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// `path` is `folder` or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  if (path.substr(0, folder.size()) != folder) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

struct MountEntry {
  std::string device;
  std::string mountPoint;
  std::string fsType;
};

// Fields are split first and decoded afterwards; the other way round, a mount point with a decoded
// space would break into two fields. Lines with fewer than three fields, blank ones included, are
// skipped, and fields after the third are ignored.
std::vector<MountEntry> ParseMountEntries(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> f = SplitFields(text.substr(pos, end - pos));
    pos = end + 1;
    if (f.size() < 3) continue;
    entries.push_back({DecodeMountField(f[0]), DecodeMountField(f[1]), DecodeMountField(f[2])});
  }
  return entries;
}

// udev writes unsafe label bytes as "\xNN".
std::string DecodeUdevName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Both digits are checked before std::stoi sees them, so it cannot throw here. "My\x20Disk"
    // gives 0x20, a space, and `i` moves past the four characters; an incomplete escape is copied
    // as it stands.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

// realpath allocates the result with malloc, hence the free deleter. A path that cannot be
// resolved comes back unchanged.
std::string RealPathOf(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string ReadMountTable() {
  // Read to the end of the stream, since files under /proc report no useful size. If the table
  // cannot be opened the text is empty, and the callers then find no mounts.
  std::ifstream in("/proc/self/mounts", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string DecodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Three octal digits reach 511, so the mask
      // keeps the value within one byte.
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value & 0xFF));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// tmpfs and ramfs are left out because they can hold user files; IsRealVolume judges them by where
// they are mounted.
bool IsPseudoFileSystem(std::string_view fsType) {
  static constexpr std::array<std::string_view, 23> kPseudo = {
      "proc",       "sysfs",   "devtmpfs",  "devpts",      "cgroup",   "cgroup2",
      "securityfs", "debugfs", "tracefs",   "pstore",      "bpf",      "configfs",
      "fusectl",    "mqueue",  "hugetlbfs", "binfmt_misc", "efivarfs", "selinuxfs",
      "rpc_pipefs", "nsfs",    "autofs",    "devfs",       "nfsd"};
  return std::find(kPseudo.begin(), kPseudo.end(), fsType) != kPseudo.end();
}

// A type not listed here gives false, so an unknown file system is read and not mapped.
bool IsMappableFileSystemMagic(uint32_t type) {
  static constexpr std::array<uint32_t, 9> kMappable = {
      0xef53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683e,  // btrfs
      0xf2f52010,  // f2fs
      0x2fc12fc1,  // zfs
      0xca451a4e,  // bcachefs
      0x01021994,  // tmpfs
      0x858458f6,  // ramfs
      0x794c7630,  // overlayfs (over a local layer)
  };
  return std::find(kMappable.begin(), kMappable.end(), type) != kMappable.end();
}

bool IsPseudoFileSystemMagic(uint32_t type) {
  static constexpr std::array<uint32_t, 23> kPseudo = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x1cd1,      // devpts
      0x6165676c,  // pstore
      0xcafe4a11,  // bpf
      0x62656570,  // configfs
      0xde5e81e4,  // efivarfs
      0x19800202,  // mqueue
      0x65735543,  // fusectl
      0x42494e4d,  // binfmt_misc
      0x958458f6,  // hugetlbfs
      0xf97cff8c,  // selinuxfs
      0x43415d53,  // smackfs
      0x6e736673,  // nsfs
      0x7655821,   // resctrl
      0x67596969,  // rpc_pipefs
      0x6e667364,  // nfsd
      0x0187,      // autofs
  };
  return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

bool IsRealVolume(std::string_view /*device*/, std::string_view fsType,
                  std::string_view mountPoint) {
  if (IsPseudoFileSystem(fsType)) return false;
  if (mountPoint.empty() || mountPoint[0] != '/') return false;
  // A tmpfs on /tmp stays a volume, while one on /dev/shm or /run/user/1000 is dropped.
  if (fsType == "tmpfs" || fsType == "ramfs") {
    for (std::string_view system : {"/run", "/dev", "/sys", "/proc"}) {
      if (IsAtOrBelow(mountPoint, system)) return false;
    }
  }
  return true;
}

std::string VolumeDisplayName(std::string_view label, std::string_view mountPoint) {
  std::string name = label.empty() ? LastComponent(mountPoint) : std::string(label);
  if (name.empty()) return std::string(mountPoint);
  return name + " (" + std::string(mountPoint) + ")";
}

std::vector<Volume> ParseVolumes(std::string_view mountsText,
                                 const std::function<std::string(const std::string&)>& labelOf) {
  std::map<std::string, Volume> byMountPoint;  // sorted by bytes; a later mount replaces
  // Entries are taken in table order, which lets a later mount on the same point overrule an
  // earlier one. An autofs entry followed by an nfs entry on one point leaves the nfs volume; ext4
  // followed by proc leaves none.
  for (MountEntry& e : ParseMountEntries(mountsText)) {
    if (!IsRealVolume(e.device, e.fsType, e.mountPoint)) {
      // A pseudo file system mounted over a volume hides it.
      byMountPoint.erase(e.mountPoint);
      continue;
    }
    Volume v;
    // The label has to be looked up before `e.device` is moved from below. A null `labelOf` means
    // no labels.
    v.label = labelOf ? labelOf(e.device) : std::string();
    v.displayName = VolumeDisplayName(v.label, e.mountPoint);
    v.device = std::move(e.device);
    v.fsType = std::move(e.fsType);
    // Copied, not moved, because the next line still needs it as the map key.
    v.mountPoint = e.mountPoint;
    byMountPoint[e.mountPoint] = std::move(v);
  }
  std::vector<Volume> volumes;
  volumes.reserve(byMountPoint.size());
  for (auto& [mp, v] : byMountPoint) volumes.push_back(std::move(v));
  return volumes;
}

std::vector<std::string> ParsePseudoMountPoints(std::string_view mountsText) {
  std::vector<std::string> points;
  for (MountEntry& e : ParseMountEntries(mountsText)) {
    if (IsPseudoFileSystem(e.fsType)) points.push_back(std::move(e.mountPoint));
  }
  return points;
}

// The links are named by label and lead to devices, so the map is turned round: the resolved
// target is the key. Links that do not resolve are skipped, and when two labels lead to one device
// the one read last stays.
std::map<std::string, std::string> ReadVolumeLabels(const std::string& byLabelFolder) {
  std::map<std::string, std::string> labels;
  DirStream dir = DirStream::Open(byLabelFolder.c_str());
  if (!dir) return labels;
  while (const dirent* e = dir.Next()) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::unique_ptr<char, decltype(&free)> target(
        realpath(JoinPath(byLabelFolder, name).c_str(), nullptr), &free);
    if (target) labels[target.get()] = DecodeUdevName(name);
  }
  return labels;
}

std::vector<Volume> ListVolumes() {
  std::map<std::string, std::string> labels = ReadVolumeLabels("/dev/disk/by-label");
  auto labelOf = [&labels](const std::string& device) -> std::string {
    // Devices such as "tmpfs" or "server:/share" are no absolute paths; realpath would look them
    // up from the current folder.
    if (labels.empty() || device.empty() || device[0] != '/') return {};
    // The label map is keyed by resolved paths, so a device named through a link, as under
    // /dev/mapper, must be resolved the same way to match.
    auto it = labels.find(RealPathOf(device));
    return it == labels.end() ? std::string() : it->second;
  };
  std::vector<Volume> volumes = ParseVolumes(ReadMountTable(), labelOf);
  // File bind mounts (container /etc/hosts and the like) are no drives.
  std::erase_if(volumes, [](const Volume& v) {
    struct stat st {};
    // A mount point whose status cannot be read is dropped too.
    return stat(v.mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
  });
  return volumes;
}

std::vector<std::string> ListDrives() {
  std::vector<std::string> drives;
  for (Volume& v : ListVolumes()) drives.push_back(std::move(v.mountPoint));
  return drives;
}

// Mount points that stat cannot reach are passed over, and several mounts with one device number
// give a single entry.
std::set<dev_t> PseudoFileSystemDevices() {
  std::set<dev_t> devices;
  for (const std::string& point : ParsePseudoMountPoints(ReadMountTable())) {
    struct stat st {};
    if (stat(point.c_str(), &st) == 0) devices.insert(st.st_dev);
  }
  return devices;
}

}  // namespace corvela
