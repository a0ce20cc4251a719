// Finding the compiled content on binary pages: on one page, and forward across a file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "binaryview/PagedFile.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/SearchOptions.h"

namespace corvela {

// The byte forms a page is compared with, taken from the compiled pattern and the option boxes
// at the moment of the search.
struct PageForms {
  std::string primary;
  std::string variants[2];
  int variantCount = 0;
  // With widths and kana folded: the content as the search that tells them apart has it,
  // compared with that search's rules.
  std::string exact;
  bool hasExact = false;
  bool wideData = false;  // the file is compared as UTF-16LE text
  // With a choice of encodings, as the content scanner compares the file: whether the forms
  // above are compared as CP932, the other encodings, and UTF-16 at any offset (a .doc file).
  bool cp932 = true;
  TextFormSet unicodeForms = 0;
  bool utf16AnyOffset = false;
  // A regular expression in place of the forms above, held while a find runs, in these forms.
  std::shared_ptr<const RegexProgram> regex;
  TextFormSet regexForms = 0;
  MatchOptions options;
};

// Whether a view of the file at `path` searches with the UTF-16 forms: a .doc file, a text
// content that is not all ASCII letters and digits, and one that has a UTF-16 form.
bool DocWideSearchFor(std::string_view path, const CompiledPattern& pattern);

// `run` the options of the last run, `now` the boxes as they are: the alternatives are tried
// while the options box is ticked and widths and kana are not told apart, and the encodings
// chosen now are compared, each by its own rules, as the content scanner compares the file at
// `path`.
PageForms MakePageForms(const CompiledPattern& pattern, const SearchOptions& run,
                        const OptionBoxes& now, std::string_view path);

// The forms whose state at a page's start the pages must carry (see ReadPage).
TextFormSet CarriedForms(const PageForms& forms);

// The bytes a page must hold after its 256 so that any hit starting on it is compared whole:
// at least 64 (and the 32 bytes of the extra rows).
size_t LookAheadFor(const PageForms& forms);

struct PageHit {
  int index = 0;   // where the hit starts on the page
  int length = 0;  // bytes the hit covers, in its form
  TextForm form = TextForm::Cp932;
};

// The first hit on the page starting at an index from `from` to 255; the comparison sees only
// the page buffer, whose bytes past those read are zeros. A text hit starts where a character of
// its form starts (never on the second byte of a double-byte character, also at the page's
// start), as the content scanner decides it.
std::optional<PageHit> FindOnPage(const PageBuffer& page, int from, const PageForms& forms);

// The hit's bytes as a text (CP932), read in its form: up to a zero byte (none in UTF-16), line
// breaks left out, at most `length` bytes from `index` of the page.
std::string HitTextOnPage(const PageBuffer& page, int index, int length, TextForm form);

// A find forward from (page, index) to the last page.
struct FindJob {
  int64_t page = 0;
  int index = 0;
  int64_t lastPage = 0;
  uint64_t fileSize = 0;
  bool rtfText = false;  // pages are RTF plain text: searched page by page
  PageForms forms;
  // Bytes the fast search reads at a time, between two looks at the stop request and the
  // progress.
  uint64_t chunkBytes = uint64_t{1} << 20;
};

struct FindOutcome {
  enum class Kind { Found, PastEnd, NotFound, Stopped };
  Kind kind = Kind::NotFound;
  // Found and PastEnd: the hit. NotFound: where the page search stopped (the page after the
  // last, index 0). Stopped: where the search would go on.
  int64_t page = 0;
  int index = 0;
  int length = 0;
  TextForm form = TextForm::Cp932;
};

// Runs the find: the same result as FindOnPage page after page, but over the pages wholly inside
// the file the content scanner's search runs on large reads, with the state of each form carried
// from one read to the next. `stop` ends it at the next read or page; `progress` (may be empty)
// hears the page reached now and then. Safe on a worker thread: it uses only `file`'s
// thread-safe reads.
FindOutcome RunFind(const PagedFile& file, const FindJob& job, const std::atomic<bool>* stop,
                    const std::function<void(int64_t page)>& progress);

}  // namespace corvela
