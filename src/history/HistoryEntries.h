// The entries of a search history, held compactly: a history of millions of entries is read
// whole, so each entry is a small record and every name is kept in one arena, a folder's name
// once for all its files. An entry is handed out as a Hit, made when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/HitList.h"

namespace corvela {

class HistoryEntries {
 public:
  HistoryEntries() = default;
  // A record made from a result set (the encodings the hits were found in are not stored);
  // not explicit, so that a hit list is given wherever entries are wanted.
  HistoryEntries(const HitList& hits);
  HistoryEntries(std::initializer_list<Hit> hits);

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // Room for `entries` entries and `nameBytes` bytes of names, so a read never copies them.
  void reserve(size_t entries, size_t nameBytes = 0);

  // An entry by its whole path.
  void push_back(const Hit& hit);
  // The entries added next belong to the folder with this prefix (its path and a final "/").
  void BeginFolder(std::string_view prefix);
  // An entry of the current folder, with its offset text as read; the text is kept when it is
  // not the offset's plain decimal form.
  void AddInFolder(std::string_view name, std::string_view offsetText);
  // The same offset (and kept text) as entry `from` for the last entry added.
  void CopyOffsetToLast(size_t from);

  std::string_view Name(size_t i) const;  // the part after the folder (the whole path without one)
  void AppendPath(size_t i, std::string& out) const;
  std::string Path(size_t i) const;
  int64_t Offset(size_t i) const { return records_[i].offset; }
  Hit operator[](size_t i) const;
  HitList ToHitList() const;

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Hit;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Hit;
    const_iterator(const HistoryEntries* entries, size_t at) : entries_(entries), at_(at) {}
    Hit operator*() const { return (*entries_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }

   private:
    const HistoryEntries* entries_;
    size_t at_;
  };
  using iterator = const_iterator;
  using value_type = Hit;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Entry by entry: the same paths, offsets and kept texts.
  friend bool operator==(const HistoryEntries& a, const HistoryEntries& b);
  friend bool operator==(const HistoryEntries& a, const HitList& b);

 private:
  static constexpr uint32_t kNoFolder = 0x7FFFFFFF;
  static constexpr uint32_t kKeptBit = 0x80000000;  // in `folder`: the offset text is kept
  struct Record {
    uint32_t folder;  // index into folderStarts_, or kNoFolder; kKeptBit when a text is kept
    uint32_t nameAt;  // where the name starts in names_; it ends where the next one starts
    int64_t offset;
  };
  uint32_t Arena(std::string& arena, std::string_view bytes);
  std::string_view FolderPrefix(uint32_t folder) const;
  std::string_view KeptText(size_t i) const;
  void Keep(std::string_view text);

  std::vector<Record> records_;
  std::string names_;
  std::string folderNames_;
  std::vector<uint32_t> folderStarts_;
  // The kept offset texts, by entry index in entry order (rare: most offsets are numbers).
  std::vector<std::pair<uint32_t, std::string>> kept_;
};

}  // namespace corvela
