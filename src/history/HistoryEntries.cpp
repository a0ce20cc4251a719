/*
 * Stores search hits as records that point into two growing strings, one for names and one for
 * folder prefixes, and rebuilds paths and hits on request. Names and prefixes have no stored
 * length, so records and strings must grow together, in order. A reader calls BeginFolder, then
 * AddInFolder for each line, with CopyOffsetToLast straight after an entry whose name repeats.
 * Kept offset texts sit in a separate list, flagged by a bit in the record.
 */
#include "history/HistoryEntries.h"

#include <algorithm>
#include <stdexcept>

namespace corvela {

HistoryEntries::HistoryEntries(const HitList& hits) {
  size_t bytes = 0;
  for (const Hit& hit : hits) bytes += hit.path.size();
  reserve(hits.size(), bytes);
  for (const Hit& hit : hits) push_back(hit);
}

HistoryEntries::HistoryEntries(std::initializer_list<Hit> hits) {
  for (const Hit& hit : hits) push_back(hit);
}

void HistoryEntries::reserve(size_t entries, size_t nameBytes) {
  records_.reserve(entries);
  names_.reserve(nameBytes);
}

// The limit is checked before the append, so a throw leaves the arena as it was.
uint32_t HistoryEntries::Arena(std::string& arena, std::string_view bytes) {
  // Positions are 32-bit to keep the records small; a history file is read only up to 1 GiB.
  if (arena.size() + bytes.size() > UINT32_MAX) throw std::length_error("history entries");
  const auto at = static_cast<uint32_t>(arena.size());
  arena.append(bytes);
  return at;
}

// Applies to the last record only, which keeps kept_ sorted by entry index for the binary search
// in KeptText.
void HistoryEntries::Keep(std::string_view text) {
  records_.back().folder |= kKeptBit;
  kept_.emplace_back(static_cast<uint32_t>(records_.size() - 1), std::string(text));
}

// The entry gets no folder even after BeginFolder, because its name already holds the whole path.
void HistoryEntries::push_back(const Hit& hit) {
  if (records_.size() >= kNoFolder) throw std::length_error("history entries");
  records_.push_back(Record{kNoFolder, Arena(names_, hit.path), hit.offset});
  if (hit.offsetText.Has()) Keep(hit.offsetText.Text());
}

void HistoryEntries::BeginFolder(std::string_view prefix) {
  // A folder index must stay below kNoFolder, or it would read as "no folder" or run into
  // kKeptBit.
  if (folderStarts_.size() >= kNoFolder) throw std::length_error("history folders");
  folderStarts_.push_back(Arena(folderNames_, prefix));
}

void HistoryEntries::AddInFolder(std::string_view name, std::string_view offsetText) {
  if (records_.size() >= kNoFolder) throw std::length_error("history entries");
  // Before the first BeginFolder the name stands alone, as for the hit lines of a plain history
  // without sections.
  const auto folder = folderStarts_.empty() ? kNoFolder : uint32_t(folderStarts_.size() - 1);
  const int64_t offset = ReadOffsetText(offsetText);
  records_.push_back(Record{folder, Arena(names_, name), offset});
  if (KeptOffsetText kept = KeepOffsetText(offsetText, offset); kept.Has()) Keep(kept.Text());
}

// Needs at least one entry. The last entry's own kept text goes first, so that kept_ never holds
// two texts for one index.
void HistoryEntries::CopyOffsetToLast(size_t from) {
  Record& last = records_.back();
  last.offset = records_[from].offset;
  const bool lastKept = (last.folder & kKeptBit) != 0;
  if (lastKept) {
    last.folder &= ~kKeptBit;
    kept_.pop_back();  // the last entry's text is the last one kept
  }
  if ((records_[from].folder & kKeptBit) != 0) Keep(std::string(KeptText(from)));
}

// With the prefixes "/a/" and "/b/c/" the starts are 0 and 3: folder 0 is bytes 0 to 3, folder 1
// runs on to the end at 8.
std::string_view HistoryEntries::FolderPrefix(uint32_t folder) const {
  if (folder == kNoFolder) return {};
  const size_t end =
      folder + 1 < folderStarts_.size() ? folderStarts_[folder + 1] : folderNames_.size();
  return std::string_view(folderNames_).substr(folderStarts_[folder], end - folderStarts_[folder]);
}

// The view points into names_, so adding another entry may invalidate it.
std::string_view HistoryEntries::Name(size_t i) const {
  const size_t end = i + 1 < records_.size() ? records_[i + 1].nameAt : names_.size();
  return std::string_view(names_).substr(records_[i].nameAt, end - records_[i].nameAt);
}

std::string_view HistoryEntries::KeptText(size_t i) const {
  const auto it = std::lower_bound(
      kept_.begin(), kept_.end(), i,
      [](const std::pair<uint32_t, std::string>& k, size_t index) { return k.first < index; });
  return it != kept_.end() && it->first == i ? std::string_view(it->second) : std::string_view();
}

void HistoryEntries::AppendPath(size_t i, std::string& out) const {
  // Without the mask, a flagged kNoFolder would be 0xFFFFFFFF and be taken for a folder index.
  out.append(FolderPrefix(records_[i].folder & ~kKeptBit));
  out.append(Name(i));
}

std::string HistoryEntries::Path(size_t i) const {
  std::string path;
  AppendPath(i, path);
  return path;
}

Hit HistoryEntries::operator[](size_t i) const {
  Hit hit;
  const std::string_view folder = FolderPrefix(records_[i].folder & ~kKeptBit);
  const std::string_view name = Name(i);
  hit.path.reserve(folder.size() + name.size());
  hit.path.append(folder);
  hit.path.append(name);
  hit.offset = records_[i].offset;
  if ((records_[i].folder & kKeptBit) != 0) hit.offsetText = KeptOffsetText(KeptText(i));
  return hit;
}

HitList HistoryEntries::ToHitList() const {
  HitList hits;
  hits.reserve(size());
  for (size_t i = 0; i < size(); ++i) hits.push_back((*this)[i]);
  return hits;
}

bool operator==(const HistoryEntries& a, const HistoryEntries& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whole paths are compared, so "b" in folder "/a/" equals a hit with the path "/a/b".
bool operator==(const HistoryEntries& a, const HitList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Hit hit = a[i];
    if (hit.path != b[i].path || hit.offset != b[i].offset || hit.offsetText != b[i].offsetText) {
      return false;
    }
  }
  return true;
}

}  // namespace corvela
