// Every hit of a file with the line it lies on, and the counter that finds those lines while the
// scan passes the file's blocks once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "engine/DocumentText.h"
#include "engine/TextForms.h"

namespace corvela {

// The line a hit lies on. Lines are counted in the encoding of the line's bytes (`form`):
//  - in CP932, EUC-JP and ISO-2022-JP (and the CP932 text of RTF files and documents) a break
//    is CR, LF or CR LF, one break;
//  - in UTF-8 also U+2028 (E2 80 A8);
//  - in UTF-16 the same characters as 16-bit units at even offsets of the file (so in a .doc
//    file, where UTF-16 may match at an odd offset, such a hit's line is still counted in the
//    file's even units).
// `start` and `end` are offsets in the same data as the hit's (the file's bytes, or the text of
// an RTF file or document): the line is data[start .. end), its break left out. A hit that
// spans breaks (skipped line breaks) has the lines from its first to its last: `number` is its
// first line's. A line longer than the window is cut to kLineWindow bytes before the hit and
// after its end; `cutBefore` / `cutAfter` say so, and then the cut may fall inside a character
// (a decoder drops the broken one). A scan that stopped or failed before the line's end was
// seen cuts it at the last byte it read (`cutAfter`).
struct HitLine {
  static constexpr int64_t kLineWindow = 1024;  // even: UTF-16 units stay whole

  int64_t number = 1;  // from 1
  int64_t start = 0;
  int64_t end = 0;
  bool cutBefore = false;
  bool cutAfter = false;
  // The encoding of the line's bytes: the hit's form, except in a .doc file's UTF-16LE text,
  // where a hit reports the content's form (CP932) and the line is UTF-16LE.
  TextForm form = TextForm::Cp932;
};

// One hit of a file: where it starts, the data bytes it covers (in an RTF file or a document,
// in their text) and the encoding it was found in, with its line.
struct FileHit {
  int64_t offset = 0;
  size_t length = 0;
  TextForm form = TextForm::Cp932;
  HitLine line;
  // The offsets count bytes of the file's text (RTF's plain text, a document's extracted text,
  // both CP932), not of the file.
  bool inText = false;
  // In a document: the page, slide, sheet and cell the hit lies in, when the reader gave one.
  std::optional<TextLabel> label;
};
using HitSink = std::function<void(const FileHit&)>;

// Counts breaks in every line form a file's hits can be in, as its data pass in order, and hands
// each hit on once its line's end is known (at most kLineWindow bytes after the hit). Memory is
// bounded: the counts, and the hits of the last window.
class HitLines {
 public:
  // A new file (or its text): hits go to `sink`; `forms` are those the hits can be found in
  // (FormBit), `wide` says the data are UTF-16LE where a hit says CP932 (.doc files). Hits not
  // yet handed on from before go out cut.
  void Start(const HitSink* sink, TextFormSet forms, bool wide, bool inText);
  // Counts the data up to `upto` (data[0] lies at `base`; the data before where counting stopped
  // must still be held, and counting never goes back).
  void CountTo(const unsigned char* data, int64_t base, size_t upto);
  // A hit at or after where counting stopped, within the data held.
  void Add(FileHit hit, const unsigned char* data, int64_t base);
  // The data ended: at the end of the file or text (`complete`), or where the scan stopped.
  // Every hit not yet handed on goes out.
  void Finish(bool complete);

 private:
  enum Family : uint8_t { kBytes, kUtf8, kUtf16Le, kUtf16Be, kFamilies };
  struct Count {
    bool active = false;
    int64_t breaks = 0;     // before `counted_`
    int64_t lineStart = 0;  // just past the last break before `counted_`
    bool afterCr = false;   // the last character counted was CR
    int partial = 0;        // UTF-8: bytes of E2 80 A8 seen; UTF-16: 1 with `low` held
    unsigned low = 0;       // UTF-16: the first byte of a unit
  };
  struct Pending {
    FileHit hit;
    Family family;
    bool done = false;
  };

  Family FamilyOf(TextForm form) const;
  // The data [from, to) of one family, byte by byte, ending pending hits' lines.
  void StepBytes(Family f, const unsigned char* d, int64_t base, int64_t from, int64_t to);
  // The same, without pending hits: only the counts.
  void CountFast(Family f, const unsigned char* d, int64_t base, int64_t from, int64_t to);
  // CountFast in UTF-16, a unit at a time.
  void CountUnits(Family f, const unsigned char* d, int64_t base, int64_t from, int64_t to);
  static unsigned UnitOf(Family f, unsigned first, unsigned second);
  // A whole UTF-16 unit at `at`.
  void Unit(Family f, unsigned unit, int64_t at);
  void Break(Family f, int64_t at, int64_t next);
  void Ended(Family f, int64_t at);  // a break (or the CR's LF) at `at`: lines end there
  void CutPassed(Family f, int64_t at);
  void Flush();

  const HitSink* sink_ = nullptr;
  bool wide_ = false;
  bool inText_ = false;
  int64_t counted_ = 0;
  Count counts_[kFamilies];
  size_t open_[kFamilies] = {};  // pending hits whose line has not ended, per family
  std::deque<Pending> pending_;
};

}  // namespace corvela
