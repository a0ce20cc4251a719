#include "engine/Walker.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/Cp932.h"
#include "engine/TextHelpers.h"

namespace corvela {

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The year box read as a decimal number; 0 when it is not one.
int ParseYear(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

enum class Kind { Folder, File, Other };

struct Entry {
  std::string name;
  unsigned char type;
};

// Reads a whole folder and closes it at once, so that no descriptor stays open per level.
bool ReadFolder(const std::string& prefix, std::vector<Entry>& entries,
                const std::atomic<bool>& stop) {
  DIR* dir = opendir(prefix.c_str());
  if (dir == nullptr) return false;
  while (dirent* e = readdir(dir)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    entries.push_back({n, e->d_type});
    if ((entries.size() & 1023) == 0 && stop.load(std::memory_order_relaxed)) break;
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

WalkSettings MakeWalkSettings(const SearchRequest& request, std::set<dev_t> pseudoDevices) {
  WalkSettings s;
  s.hidden = request.Boxes.includeHidden;
  s.system = request.Boxes.includeSystem;
  s.optionsApplied = request.OptionsApplied;
  s.contentEmpty = request.ContentAtStart.empty();
  for (const std::string& filter : request.NameFilters) {
    std::optional<std::string> utf8 = Cp932ToUtf8(filter);
    s.nameFilters.push_back(utf8 ? *utf8 : Cp932ToUtf8Lossy(filter));
    s.nameFiltersLower.push_back(AsciiLower(s.nameFilters.back()));
  }
  s.caseSensitive = request.Boxes.caseSensitive;
  s.excludeNames = request.Boxes.excludeNames;
  s.sizeFilterOn = request.SizeFilterOn;
  s.sizeMode = request.SizeMode;
  s.sizeThreshold = request.SizeThreshold;
  s.dateFilterOn = request.DateFilterOn;
  s.yearText = request.YearText;
  s.dateFrom = request.DateFrom;
  s.dateTo = request.DateTo;
  s.excludeDates = request.Boxes.excludeDates;
  s.pseudoDevices = std::move(pseudoDevices);
  return s;
}

bool NameFilterPasses(const WalkSettings& settings, std::string_view name, bool caseSensitive) {
  if (settings.nameFilters.empty()) return true;
  const std::vector<std::string>& filters =
      caseSensitive ? settings.nameFilters : settings.nameFiltersLower;
  std::string lowered;
  if (!caseSensitive) {
    lowered = AsciiLower(name);
    name = lowered;
  }
  bool found = false;
  for (const std::string& f : filters) {
    if (!f.empty() && name.find(f) != std::string_view::npos) {
      found = true;
      break;
    }
  }
  return found != settings.excludeNames;
}

SizeVerdict SizeFilter(const WalkSettings& settings, uint64_t size, bool listWithoutComparing) {
  SizeVerdict v{true, listWithoutComparing};
  if (settings.sizeMode == 1) {
    v.passes = size >= settings.sizeThreshold;
  } else {
    // A 1-byte ceiling lists the empty files without reading them, whatever the content.
    v.listWithoutComparing = settings.sizeThreshold == 1 && size == 0;
    v.passes = size <= settings.sizeThreshold;
  }
  return v;
}

bool DateFilterPasses(const WalkSettings& settings, time_t lastWrite) {
  struct tm local {};
  if (localtime_r(&lastWrite, &local) == nullptr) return false;
  int fileYear = local.tm_year + 1900;
  if (!settings.yearText.empty()) {
    int year = ParseYear(settings.yearText) & 0xFFFF;
    return (year == fileYear) != settings.excludeDates;
  }
  // Whole days: from the start of the first day to the end of the last.
  CivilDate day{fileYear, local.tm_mon + 1, local.tm_mday};
  bool outside = day < settings.dateFrom || day > settings.dateTo;
  return outside == settings.excludeDates;
}

std::string FolderPrefix(const std::string& path) {
  if (path.empty()) return path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
  if (path.back() == '/') return path;
  return path + "/";
}

void Walker::WalkFolder(const std::string& path, WalkSink& sink) {
  Traverse(path, &sink);
}

uint64_t Walker::CountFolder(const std::string& path) {
  return Traverse(path, nullptr);
}

uint64_t Walker::Traverse(const std::string& root, WalkSink* sink) {
  struct Frame {
    std::string prefix;
    std::vector<std::string> folders;
    size_t next = 0;
    FolderId id;
  };
  // The current walk path (folders with subfolders still to enter): no recursion, so depth
  // costs no call stack.
  std::vector<Frame> stack;
  uint64_t count = 0;

  auto onPath = [&stack](FolderId id) {
    return std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.id == id; });
  };

  std::vector<Entry> entries;
  // Examines one folder's files and leaves a frame holding its subfolders.
  auto enter = [&](std::string prefix, FolderId id) {
    entries.clear();
    if (!ReadFolder(prefix, entries, stop_)) return;
    Frame frame{std::move(prefix), {}, 0, id};
    std::string full;
    for (Entry& e : entries) {
      if (stop_.load(std::memory_order_relaxed)) return;
      full.assign(frame.prefix).append(e.name);
      struct stat st {};
      bool haveStat = false;
      Kind kind = Kind::Other;
      if (e.type == DT_DIR) {
        kind = Kind::Folder;
      } else if (e.type == DT_REG) {
        kind = Kind::File;
      } else if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
        // Links are followed; a dangling link, or one to a device or FIFO, is a system entry.
        if (stat(full.c_str(), &st) == 0) {
          haveStat = true;
          kind = S_ISDIR(st.st_mode)   ? Kind::Folder
                 : S_ISREG(st.st_mode) ? Kind::File
                                       : Kind::Other;
        }
      }
      if (kind == Kind::Folder) {
        frame.folders.push_back(std::move(e.name));
        continue;
      }
      if (e.name[0] == '.' && !settings_.hidden) continue;
      if (kind == Kind::Other && !settings_.system) continue;
      if (sink == nullptr) {
        ++count;
        continue;
      }
      sink->AtFile(full);
      if (EndsWith(e.name, ".lnk") || EndsWith(e.name, ".url")) continue;
      if (full.size() >= PATH_MAX) {
        // No call can open this path: neither listed nor scanned.
        sink->Examined();
        continue;
      }
      bool list = false;
      bool passes = true;
      if (settings_.optionsApplied) {
        passes = NameFilterPasses(settings_, e.name, settings_.caseSensitive);
        if (passes && settings_.contentEmpty) list = true;
        if (passes && (settings_.sizeFilterOn || settings_.dateFilterOn) && !haveStat) {
          haveStat = stat(full.c_str(), &st) == 0;
          passes = haveStat;  // gone or unreadable: nothing to compare
        }
        if (passes && settings_.sizeFilterOn) {
          SizeVerdict v = SizeFilter(settings_, static_cast<uint64_t>(st.st_size), list);
          passes = v.passes;
          list = v.listWithoutComparing;
        }
        if (passes && settings_.dateFilterOn) passes = DateFilterPasses(settings_, st.st_mtime);
      }
      if (passes) {
        if (list) {
          sink->Listed(full);
        } else if (kind == Kind::File) {
          sink->Candidate(full);  // FIFOs, sockets and devices are never opened
        }
      }
      sink->Examined();
    }
    if (!frame.folders.empty()) stack.push_back(std::move(frame));
  };

  std::string prefix = FolderPrefix(root);
  struct stat rootStat {};
  if (prefix.empty() || stat(prefix.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
    return 0;
  }
  enter(prefix, FolderId{rootStat.st_dev, rootStat.st_ino});

  std::string full;
  while (!stack.empty()) {
    if (stop_.load(std::memory_order_relaxed)) break;
    Frame& f = stack.back();
    if (f.next >= f.folders.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = f.folders[f.next++];
    if (name[0] == '.' && !settings_.hidden) continue;
    full.assign(f.prefix).append(name);
    struct stat st {};
    if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (settings_.pseudoDevices.count(st.st_dev) != 0 && !settings_.system) continue;
    FolderId id{st.st_dev, st.st_ino};
    if (onPath(id) || skipped_.count(id) != 0) continue;
    // `f` may move when enter() pushes: the folder's own frame goes on top of the stack.
    full.push_back('/');
    enter(full, id);
  }
  return count;
}

uint64_t Walker::WalkAllDrives(const std::vector<std::string>& drives, WalkSink* sink,
                               const std::function<void(const std::string&)>& onDrive) {
  std::vector<FolderId> ids;
  std::set<FolderId> all;
  for (const std::string& d : drives) {
    struct stat st {};
    FolderId id{0, 0};
    if (stat(d.c_str(), &st) == 0) id = {st.st_dev, st.st_ino};
    ids.push_back(id);
    all.insert(id);
  }
  uint64_t total = 0;
  std::set<FolderId> done;
  for (size_t i = 0; i < drives.size(); ++i) {
    if (stop_.load(std::memory_order_relaxed)) break;
    // A volume mounted at two places is walked once.
    if (ids[i] != FolderId{0, 0} && !done.insert(ids[i]).second) continue;
    std::set<FolderId> others = all;
    others.erase(ids[i]);
    SetSkippedFolders(std::move(others));
    if (onDrive) onDrive(drives[i]);
    total += Traverse(drives[i], sink);
  }
  SetSkippedFolders({});
  return total;
}

}  // namespace corvela
