/*
 * Tracks two places in the data shown, each a page and a byte index: where the next find starts
 * and where the last hit lies. A find runs either on the page buffer in FindOnPage, or through
 * PrepareFind, RunFind and ApplyFind, where the job holds a copy of the search place and the model
 * moves only once the outcome is applied. Clicks and jumps move just the search place. Switching
 * between bytes and text resets both places, since pages count in whatever is shown.
 */
#include "binaryview/BinaryViewModel.h"

#include <algorithm>

#include "binaryview/SavedPositions.h"
#include "engine/Scanner.h"

namespace corvela {

BinaryViewModel::BinaryViewModel(std::string path, int64_t startOffset)
    : path_(std::move(path)), startOffset_(startOffset) {
  const std::string ext = LowerExtension(path_);
  ext_ = ext.empty() ? std::string() : "." + ext;
  StartOver();
}

void BinaryViewModel::StartOver() {
  // Offset 600 gives page 2, byte 88; a negative offset gives page 0, byte 0.
  searchPage_ = foundPage_ = std::max<int64_t>(PageOfOffset(startOffset_), 0);
  searchIndex_ = startOffset_ >= 0 ? static_cast<int>(startOffset_ % kPageSize) : 0;
  foundIndex_ = 0;
  hitLength_ = 0;
  hitForm_ = TextForm::Cp932;
  shown_.page = -1;  // read again from what is shown now
}

bool BinaryViewModel::Open() {
  return file_.Open(path_);
}

void BinaryViewModel::TakeDocumentText(std::string text) {
  text_.OpenText(std::move(text));
}

void BinaryViewModel::ShowText(bool on) {
  // Asking for text before it is held counts as asking for bytes, so Pages() does not switch to an
  // unopened text.
  on = on && text_.IsOpen();
  if (on == showText_) return;
  showText_ = on;
  StartOver();
}

bool BinaryViewModel::LocateStartHit(const PageForms& forms, bool rtfText) {
  // searchPage_ goes in by reference, so a miss moves it on to the next page.
  const bool hit = FindOnPage(searchPage_, forms, rtfText);
  if (hit) {
    foundIndex_ = searchIndex_;
    ++searchIndex_;  // the next find starts one byte after the hit's first byte
  }
  return hit;
}

const PageBuffer& BinaryViewModel::ReadShownPage(int64_t position, const PageForms& forms,
                                                 bool rtfText) {
  ReadPage(Pages(), position, LookAheadFor(forms), rtfText, shown_, CarriedForms(forms));
  return shown_;
}

bool BinaryViewModel::FindOnPage(int64_t& page, const PageForms& forms, bool rtfText) {
  if (page < 0) {
    hitLength_ = 0;
    return false;
  }
  // A search that goes on within the page shown uses the bytes read for it.
  const size_t lookAhead = LookAheadFor(forms);
  const TextFormSet carried = CarriedForms(forms);
  // The buffer is reused only when it holds this page in the same RTF mode, with at least the
  // look-ahead and the carried encoding states these forms need. A start at byte 0 reads it again
  // regardless.
  if (searchIndex_ == 0 || shown_.page != page || shown_.lookAhead < lookAhead ||
      shown_.rtfText != rtfText || (shown_.carried & carried) != carried) {
    ReadPage(Pages(), page, lookAhead, rtfText, shown_, carried);
  }
  if (auto hit = corvela::FindOnPage(shown_, searchIndex_, forms)) {
    searchIndex_ = hit->index;
    hitLength_ = hit->length;
    hitForm_ = hit->form;
    return true;
  }
  ++page;
  searchIndex_ = 0;
  return false;
}

FindJob BinaryViewModel::PrepareFind(const PageForms& forms, bool rtfText) const {
  FindJob job;
  job.page = searchPage_;
  job.index = searchIndex_;
  job.lastPage = LastPage();
  job.fileSize = FileSize();
  job.rtfText = rtfText;
  job.forms = forms;
  return job;
}

bool BinaryViewModel::ApplyFind(const FindOutcome& outcome) {
  switch (outcome.kind) {
    case FindOutcome::Kind::Found:
      searchPage_ = foundPage_ = outcome.page;
      foundIndex_ = outcome.index;
      hitLength_ = outcome.length;
      hitForm_ = outcome.form;
      // A hit at byte 255 leaves 256 here, one past the page, and RunFind then goes on with the
      // next page.
      searchIndex_ = outcome.index + 1;  // overlapping hits are found too
      return true;
    case FindOutcome::Kind::PastEnd:
      // The hit lies in the zero fill past the end: the last page is searched again next time.
      searchPage_ = LastPage();
      // Without the + 1 of a real hit, the next find looks at this same byte again; the found
      // position stays as it was.
      searchIndex_ = outcome.index;
      return false;
    case FindOutcome::Kind::NotFound:
      searchPage_ = LastPage();
      searchIndex_ = 0;
      return false;
    case FindOutcome::Kind::Stopped:
      searchPage_ = outcome.page;
      searchIndex_ = outcome.index;
      return false;
  }
  return false;
}

// The whole outcome is returned because ApplyFind's result does not tell PastEnd, NotFound and
// Stopped apart.
FindOutcome BinaryViewModel::FindNext(const PageForms& forms, bool rtfText,
                                      const std::atomic<bool>* stop) {
  const FindOutcome outcome = RunFind(Pages(), PrepareFind(forms, rtfText), stop, {});
  ApplyFind(outcome);
  return outcome;
}

int64_t BinaryViewModel::GoToFound() {
  searchPage_ = foundPage_;
  searchIndex_ = foundIndex_ + 1;
  return foundPage_;
}

// Leaves the search place alone; GoToFound moves it to one byte after the saved hit.
void BinaryViewModel::ApplySavedKey(std::string_view entry) {
  const SavedKey key = ParseSavedKey(entry);
  hitLength_ = key.length;
  hitForm_ = TextForm::Cp932;
  foundPage_ = key.page;
  foundIndex_ = key.index;
}

void BinaryViewModel::StartSearchAtPage(int64_t position) {
  searchIndex_ = 0;
  searchPage_ = position;
}

void BinaryViewModel::StartSearchAt(int64_t page, int index) {
  searchPage_ = page;
  // An index of -1, which ParsePageTarget gives for a plain page number, becomes byte 0.
  searchIndex_ = static_cast<int>(std::clamp<int64_t>(index, 0, kPageSize - 1));
}

void BinaryViewModel::ClickHexColumn(int64_t caret, int64_t position, bool textMode) {
  if (textMode) {
    searchIndex_ = static_cast<int>(std::clamp<int64_t>(caret, 0, kPageSize));
    return;
  }
  searchIndex_ = HexIndexAt(caret);
  searchPage_ = position;
}

void BinaryViewModel::ClickCharColumn(int64_t caret, int64_t position) {
  searchIndex_ = CharIndexAt(caret);
  searchPage_ = position;
}

}  // namespace corvela
