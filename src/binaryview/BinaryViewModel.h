// The state of one binary view apart from its widgets: the file and the page shown, where the
// next find starts, the hit found last and how many bytes it covers. The window paints what this
// model says and forwards the user's moves to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "binaryview/PageLayout.h"
#include "binaryview/PageSearch.h"
#include "binaryview/PagedFile.h"

namespace corvela {

class BinaryViewModel {
 public:
  // The view opens at the page of `startOffset` (a hit's first byte), where the first look for
  // a hit starts at that byte; below 0 (no hit position) it starts at page 0.
  BinaryViewModel(std::string path, int64_t startOffset);

  const std::string& FilePath() const { return path_; }
  // The extension with its dot, lower-cased: ".rtf".
  const std::string& FileExt() const { return ext_; }

  // Opens the file (once, when the window is shown). False when it cannot be opened; the view
  // then shows one empty page.
  bool Open();
  bool IsOpen() const { return file_.IsOpen(); }
  int OpenError() const { return file_.Error(); }
  // What the pages show: the file's bytes, or a document's text while that is shown.
  uint64_t FileSize() const { return Pages().Size(); }
  int64_t LastPage() const { return LastPageOf(Pages().Size()); }
  const PagedFile& File() const { return Pages(); }
  // The file's own bytes, whatever is shown.
  const PagedFile& Bytes() const { return file_; }

  // A document's text (CP932, as the content scanner searched it), held to be shown in place of
  // the file's bytes; ShowText switches between the two once it is held. Each switch starts
  // again from the start offset, which counts in what is shown: the found position is its page,
  // no hit is marked, and the first look for a hit is due again.
  void TakeDocumentText(std::string text);
  bool HoldsDocumentText() const { return text_.IsOpen(); }
  void ShowText(bool on);
  bool ShowingText() const { return showText_; }

  // The first look for a hit on the start page, from the start offset's byte, when the window is
  // shown. True when found: FoundIndex is the hit and the next find starts one byte after it.
  // Otherwise the next find starts at the next page.
  bool LocateStartHit(const PageForms& forms, bool rtfText);

  // Reads the page shown at track position `position`, with the bytes after it that the extra
  // rows and a hit running over the page's end need.
  const PageBuffer& ReadShownPage(int64_t position, const PageForms& forms, bool rtfText);
  const PageBuffer& Shown() const { return shown_; }

  // Looks for the next hit on page `page` from SearchIndex: true with SearchIndex at the hit;
  // false with `page` advanced by one and SearchIndex 0. A negative page finds nothing and
  // clears the hit length.
  bool FindOnPage(int64_t& page, const PageForms& forms, bool rtfText);

  // Find-next, in three steps so that the middle one can run on a worker thread.
  FindJob PrepareFind(const PageForms& forms, bool rtfText) const;
  // Takes the outcome in: on a hit the found position moves there and the next find starts one
  // byte after it; otherwise the next find stays on the last page. Gives true on a hit.
  bool ApplyFind(const FindOutcome& outcome);
  // All three at once, on the calling thread.
  FindOutcome FindNext(const PageForms& forms, bool rtfText,
                       const std::atomic<bool>* stop = nullptr);

  // Back to the found page: gives the page to show; the next find starts after the hit.
  int64_t GoToFound();
  // A saved entry chosen: its key sets the found position and hit length.
  void ApplySavedKey(std::string_view entry);

  // The user released the track bar at `position`: the next find starts at that page's start.
  void StartSearchAtPage(int64_t position);
  // The user went to an address: the next find starts at its byte.
  void StartSearchAt(int64_t page, int index);
  // A click in a column, at a caret position of its text (see PageLayout.h).
  void ClickHexColumn(int64_t caret, int64_t position, bool textMode);
  void ClickCharColumn(int64_t caret, int64_t position);

  int64_t SearchPage() const { return searchPage_; }
  int SearchIndex() const { return searchIndex_; }
  int64_t FoundPage() const { return foundPage_; }
  int FoundIndex() const { return foundIndex_; }
  int HitLength() const { return hitLength_; }
  void SetHitLength(int length) { hitLength_ = length; }
  // The encoding the hit found last was found in (a saved position's: CP932).
  TextForm HitForm() const { return hitForm_; }

 private:
  std::string path_;
  std::string ext_;
  int64_t startOffset_ = -1;
  PagedFile file_;
  PagedFile text_;  // a document's text, once read
  bool showText_ = false;
  PageBuffer shown_;  // the page read last, for showing or for searching
  int64_t searchPage_ = 0;
  int searchIndex_ = 0;
  int64_t foundPage_ = 0;
  int foundIndex_ = 0;
  int hitLength_ = 0;
  TextForm hitForm_ = TextForm::Cp932;

  const PagedFile& Pages() const { return showText_ ? text_ : file_; }
  void StartOver();
};

}  // namespace corvela
