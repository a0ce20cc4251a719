// Every hit of one file as the result view's preview shows it: each hit with its line decoded in
// the hit's own encoding and a line of context on each side. Read on a worker thread; the first
// hits are handed over as soon as they are found.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DocumentText.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/TextForms.h"

namespace corvela {

// What a row's hits are of: the content it was last searched for, with the rules of that search.
struct HitQuery {
  CompiledPattern pattern;
  MatchOptions options;
  friend bool operator==(const HitQuery&, const HitQuery&) = default;
};

// One hit as shown. Texts are UTF-8; a line longer than the preview holds is cut around the hit.
struct PreviewHit {
  int64_t offset = 0;  // as the scanner gives it (in an RTF file or a document, in their text)
  size_t length = 0;
  TextForm form = TextForm::Cp932;
  int64_t lineNumber = 0;          // from 1; 0 when not known
  std::optional<TextLabel> label;  // a document's page, slide or sheet, when it names one
  // The hit's line: the part before the hit, the hit, the part after it.
  std::string head, hit, tail;
  bool headCut = false;  // the line begins before `head`
  bool tailCut = false;  // ... and goes on after `tail`
  // The lines before and after, when the file has them.
  std::optional<std::string> before, after;
};

// The most hits built at one go; the rest are counted, and built when asked for.
inline constexpr size_t kPreviewHitBound = 1000;
// The most bytes of a line shown on each side of its hit.
inline constexpr size_t kPreviewSideBytes = 160;

struct PreviewRequest {
  std::string path;
  std::shared_ptr<const HitQuery> query;
  // What the row read of the file; a file whose size or date differ has changed since.
  std::optional<uint64_t> size;
  std::optional<int64_t> mtime;
  int64_t rowOffset = -1;  // the row's first hit (-1: none)
  // Hits [skip, skip + limit) are built; the others only counted.
  size_t skip = 0;
  size_t limit = kPreviewHitBound;
  // A byte list not taken as text: each hit is shown as its bytes, 0 in hexadecimal, 1 as the
  // printable characters.
  bool bytesShown = false;
  int byteDisplay = 0;
};

struct PreviewOutcome {
  enum class File : uint8_t { Read, Missing, Unreadable };
  File file = File::Read;
  int error = 0;         // why it could not be read (an error number)
  bool changed = false;  // size or date differ from the row's, or the first hit moved
  uint64_t total = 0;    // every hit of the file
  bool stopped = false;  // the count did not reach the end
};

// Hits built, in file order; called on the worker thread.
using PreviewDelivery = std::function<void(std::vector<PreviewHit>&& hits)>;

// Scans the file for every hit of the request's content. The built hits reach `deliver` in
// batches, the first at once; the outcome tells what became of the file. Memory is bounded by
// the request's limit, whatever the file.
PreviewOutcome ReadPreview(const PreviewRequest& request, const PreviewDelivery& deliver,
                           const std::atomic<bool>& stop);

}  // namespace corvela
