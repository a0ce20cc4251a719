// Finds the first position in a buffer where the compiled content matches: a quick byte filter
// proposes candidates, the full comparison decides.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/ScanKernels.h"
#include "engine/TextForms.h"
#include "engine/UnicodeMatch.h"

namespace corvela {

// The byte forms compared in one kind of file, prepared once: the primary pattern and, when the
// alternatives are in force, the two full-width variants. Finds the first position where any of
// them matches, testing the full comparison only where a quick byte filter lets a match start.
class Searcher {
 public:
  // Which forms a file is compared with; views into the compiled pattern.
  struct Forms {
    std::string_view primary;
    std::string_view variants[2];
    int variantCount = 0;
    // With widths and kana folded: the form of the search that tells them apart, compared with
    // that search's rules.
    std::string_view exact;
    bool hasExact = false;
    bool wideData = false;  // the data are UTF-16LE text: a line break is 0D 00
    // With a choice of encodings: whether the CP932 forms above are compared, and the other
    // forms whose data are read as CP932 text and compared with the same forms and rules (the
    // forms above are then those of a plain file, and each has a UTF-16 form).
    bool cp932 = true;
    TextFormSet unicodeForms = 0;
    // UTF-16 matches may start at any offset, not only at even ones: in .doc files, where the
    // search without a choice compares UTF-16LE at every offset.
    bool utf16AnyOffset = false;
    // A regular expression in place of the forms above, run in these of its forms.
    const RegexProgram* regex = nullptr;
    TextFormSet regexForms = 0;
  };

  explicit Searcher(const Forms& forms, const MatchOptions& options);

  // The forms for a file with this lower-case extension (no dot): UTF-16LE for a .doc file with
  // a text content that is not all letters and digits and has a UTF-16 form. With a choice of
  // encodings, a text content is compared in each chosen form in every file (UTF-16 at any
  // offset in a .doc file, so that the choice never finds less than the search without it).
  static Forms FormsForFile(const CompiledPattern& pattern, const MatchOptions& options,
                            std::string_view lowerExtension);
  static Searcher ForFile(const CompiledPattern& pattern, const MatchOptions& options,
                          std::string_view lowerExtension) {
    return Searcher(FormsForFile(pattern, options, lowerExtension), options);
  }
  // Built from exactly these forms and options.
  bool Holds(const Forms& forms, const MatchOptions& options) const;

  // The smallest s in [from, to) where a form matches; comparisons see data[0 .. size) only.
  // A text content (not a byte list) in 8-bit data never matches from the second byte of a
  // double-byte character; `firstIsTrail` says whether data[0] is one (from the bytes before).
  // Binary data (`binary`) have no characters: there a match may start on any byte;
  // `secondByteMatch`, when given, is set when a match was passed over for starting on a second
  // byte (so that a caller that has not yet told whether the data are binary needs to).
  // A UTF-16 match starts at an even offset of the file (any offset with `utf16AnyOffset`):
  // `oddBase` says whether data[0] lies at an odd one. `form`, when given, receives the form of the
  // match (the first in the order of TextForm where several match at the same position).
  // An EUC-JP match starts where a character does; `eucPending` says how many bytes of an EUC-JP
  // character begun before data[0] are due there (see EucPendingAt). An ISO-2022-JP match starts
  // where a character of its set does; `iso` is the state at data[0] (see IsoStateAt).
  std::optional<size_t> Find(const unsigned char* data, size_t size, size_t from, size_t to,
                             bool firstIsTrail = false, bool oddBase = false,
                             TextForm* form = nullptr, bool binary = false,
                             bool* secondByteMatch = nullptr, size_t eucPending = 0,
                             IsoState iso = {}) const;

  // The data bytes the match Find reported at s in `form` covers (at least 1 where the content is
  // empty, so that a search that goes on after it moves): the first of the forms in the order
  // MatchesAt tries them that matches there. `iso` is the ISO-2022-JP state at data[0].
  size_t MatchLength(const unsigned char* data, size_t size, size_t s, TextForm form,
                     IsoState iso = {}) const;

  // The forms a match can be reported in, and whether the data are UTF-16LE where a match
  // reports CP932 (Forms::wideData).
  TextFormSet FormsFound() const {
    return static_cast<TextFormSet>((cp932_ ? FormBit(TextForm::Cp932) : 0) | unicodeForms_);
  }
  bool WideData() const { return wideData_; }

  // Whether EUC-JP is one of the forms compared (the caller then keeps `eucPending`).
  bool ReadsEucJp() const { return (unicodeForms_ & FormBit(TextForm::EucJp)) != 0; }
  // The same for ISO-2022-JP and `iso`.
  bool ReadsIso2022Jp() const { return (unicodeForms_ & FormBit(TextForm::Iso2022Jp)) != 0; }

  // Whether data[i] (i may equal the size) is the second byte of a double-byte character: the
  // run of lead-range bytes just before it is odd, counting the run before data[0] as
  // `firstIsTrail` says.
  static bool IsTrailByte(const unsigned char* data, size_t i, bool firstIsTrail);

  // Finds candidates with plain byte tests only, as on a processor without vector support.
  void DisableVectorKernels() {
    kernel_ = nullptr;
    firstKernel_ = nullptr;
  }

  // The most data bytes one comparison can look at from its start: a position s is decided by
  // data[s .. s + MaxSpan()) (or by the end of the data).
  size_t MaxSpan() const { return maxSpan_; }
  // The bytes before a decided position that a later search still needs to see (look-behinds
  // and line starts of a regular expression): a caller keeps them and searches from there.
  size_t ContextBytes() const { return regex_ != nullptr ? RegexProgram::kContext : 0; }
  // Whether the last Find stopped a regular expression at its retry limits: the data are not
  // searched, which is not the same as holding no match.
  bool GaveUp() const { return regexGaveUp_; }

 private:
  struct ByteFilter {
    int groups = 0;  // (byte & mask) == value for any group; 0 means every byte passes
    std::array<unsigned char, 4> mask{};
    std::array<unsigned char, 4> value{};
    std::array<bool, 256> table{};  // the exact set, for the scalar tail
  };

  // The bytes the candidate filter lets through at its two tested offsets; `secondAny`: the
  // second offset can hold any byte (the filter tests one byte only).
  struct CandidateBytes {
    std::array<bool, 256> first{};
    std::array<bool, 256> second{};
    bool secondAny = false;
  };

  // Sets up the spans and the candidate filter for the forms held.
  void Prepare();
  // How many data bytes a comparison can look at, and whether an empty form matches everywhere.
  void PrepareSpans(bool skip, bool foldChars);
  // Whether every match covers exactly the primary form's bytes (one CP932 form, no folding of
  // double-byte characters, no skipped line breaks): any two of its bytes can then be tested.
  bool SpansExactly(bool skip, bool foldChars) const;
  // For such a form: its two rarest bytes, and their offsets in firstOffset_ and secondOffset_.
  CandidateBytes RarestPairBytes();
  // The bytes that can begin and go on with a match of the CP932 forms.
  void AddCp932AnchorBytes(bool skip, bool foldChars, CandidateBytes& bytes) const;
  // The same for the forms other than CP932 (their units are prepared here).
  void AddOtherFormAnchorBytes(bool skip, CandidateBytes& bytes);
  // The filters and the kernels that find candidates with these bytes.
  void InstallFilter(const CandidateBytes& bytes);
  // The forms other than CP932 that these forms and options compare.
  static TextFormSet UnicodeFormsOf(const Forms& forms, const MatchOptions& options);
  static ByteFilter MakeFilter(const std::array<bool, 256>& set);
  // Candidates s lie below this bound, so that every byte the filter tests is inside the data.
  size_t CandidateEnd(size_t size, size_t to) const;
  // The first s in [i, end) whose data[s + firstOffset_] passes first_, or SIZE_MAX.
  size_t NextFirst(const unsigned char* data, size_t i, size_t end) const;
  // The first s in [i, end) that passes the whole filter, or SIZE_MAX.
  size_t NextCandidate(const unsigned char* data, size_t i, size_t end) const;
  bool MatchesAt(const unsigned char* data, size_t size, size_t s) const;
  // The bytes the first matching form covers at s, or 0 when none matches.
  size_t MatchedBytesAt(const unsigned char* data, size_t size, size_t s) const;
  // Whether the CP932 forms match the data read in `form` (not CP932) from s.
  bool MatchesInForm(const unsigned char* data, size_t size, size_t s, TextForm form) const;
  // The units that can be the first and the second character of a match in a form other than
  // CP932, from the CP932 forms' first two characters.
  void PrepareUnicodeUnits(bool skip);
  // Where EUC-JP characters start, decided up to `known` (see EucPendingAt); positions asked
  // about only grow. `secondByteMatch` as in Find.
  struct EucStarts {
    size_t known = 0;
    size_t pending = 0;
    bool* secondByteMatch = nullptr;
    bool checkEuc = true;  // false in binary data, where a match may start on any byte
    // The ISO-2022-JP state at `isoKnown`.
    size_t isoKnown = 0;
    IsoState iso;
  };
  // One call of Find: its data and bounds, where it reports, and what it has learnt of the
  // data's characters so far.
  struct FindCall {
    const unsigned char* data;
    size_t size;
    size_t from;
    size_t to;
    bool oddBase;
    TextForm* form;
    bool* secondByteMatch;
    bool wholeCharacters;  // a match starts only on a character's first byte
    // Where a second byte was last decided, so that no run of lead bytes is counted twice.
    size_t known;
    bool knownTrail;
    EucStarts euc;
  };
  // What the first-byte search left: `decided` (found, or no candidate is left) or the rest
  // for the two-byte filter.
  struct FirstByteSearch {
    bool decided = false;
    std::optional<size_t> found;
  };
  // Reports a match of `form` at s.
  static std::optional<size_t> Found(const FindCall& call, size_t s, TextForm form);
  // Whether a match may start at s; notes a match passed over for starting on a second byte.
  static bool StartsWholeCharacter(FindCall& call, size_t s);
  // With an empty form: the first position in the bounds where a character starts.
  static std::optional<size_t> FirstCharacterStart(FindCall& call);
  // Whether candidates are first looked for by the first tested byte alone.
  bool FirstByteLeads() const;
  // Candidates by the first tested byte from i on, while that byte stays rare.
  FirstByteSearch FindByFirstByte(FindCall& call, size_t& i, size_t end) const;
  // Candidates by the whole filter from i on.
  std::optional<size_t> FindByPair(FindCall& call, size_t i, size_t end) const;
  // The start of a match at candidate t (which may be a UTF-16BE match's second byte), or
  // nullopt.
  std::optional<size_t> MatchAtCandidate(FindCall& call, size_t t) const;
  // The first form other than CP932 that matches at s, in TextForm order. An EUC-JP match counts
  // only where a character starts, as `euc` tells; ISO-2022-JP is read only with `euc`.
  std::optional<TextForm> UnicodeMatchAt(const unsigned char* data, size_t size, size_t s,
                                         bool oddBase, TextFormSet forms,
                                         EucStarts* euc = nullptr) const;
  // Whether the ISO-2022-JP data match at s (never without `euc`, which keeps the state).
  bool IsoMatchAt(const unsigned char* data, size_t size, size_t s, EucStarts* euc) const;
  // Whether the EUC-JP data match at s, where a character starts as `euc` tells.
  bool EucMatchAt(const unsigned char* data, size_t size, size_t s, EucStarts* euc) const;
  // Whether the data in UTF-8 or UTF-16 (only at an `even` offset) match at s.
  bool UnitMatchAt(const unsigned char* data, size_t size, size_t s, TextForm form,
                   bool even) const;
  // With UTF-16 compared at any offset: whether the content's UTF-16LE form matches at s + 1.
  // The bytes of a UTF-16LE text whose characters share a high byte (a run of kana) also read as
  // UTF-16BE one byte earlier; that reading is a false hit.
  bool LittleEndianAfter(const unsigned char* data, size_t size, size_t s) const;
  // Whether data[s] is not a character's second byte. `known` is a position at or before s
  // whose state `knownTrail` holds; both move to s.
  static bool StartsCharacter(const unsigned char* data, size_t s, size_t& known, bool& knownTrail);

  std::optional<size_t> FindRegex(const unsigned char* data, size_t size, size_t from, size_t to,
                                  bool firstIsTrail, bool oddBase, TextForm* form,
                                  size_t eucPending, bool binary) const;

  const RegexProgram* regex_ = nullptr;
  TextFormSet regexForms_ = 0;
  // The searcher belongs to one thread: Find leaves here what MatchLength and GaveUp tell.
  mutable bool regexGaveUp_ = false;
  mutable const unsigned char* regexLastData_ = nullptr;
  mutable size_t regexLastStart_ = 0;
  mutable size_t regexLastLength_ = 0;
  mutable TextForm regexLastForm_ = TextForm::Cp932;

  std::string primary_;
  std::string variants_[2];
  int variantCount_ = 0;
  std::string exact_;
  bool hasExact_ = false;
  bool wideData_ = false;
  bool cp932_ = true;
  TextFormSet unicodeForms_ = 0;
  bool utf16AnyOffset_ = false;
  // In the forms other than CP932: the bytes of CP932 text a comparison may read (MaxSpan() for
  // CP932 data), and the units a match can begin with, then go on with (any: `secondAny_`).
  size_t cp932Span_ = 1;
  UnitSet firstUnits_;
  UnitSet secondUnits_;
  UnitSet firstCodes_;  // the same as CP932 codes, for EUC-JP
  UnitSet secondCodes_;
  bool secondAny_ = false;
  bool nothingToCompare_ = false;
  MatchOptions options_;
  MatchOptions exactRules_;         // the rules of exact_
  bool rejectTrailStarts_ = false;  // a text content in 8-bit data
  size_t maxSpan_ = 1;
  bool matchesEverywhere_ = false;  // an empty form
  // The candidate filter: data[s + firstOffset_] must pass first_ and, with a pair,
  // data[s + secondOffset_] must pass second_.
  ByteFilter first_;
  ByteFilter second_;
  size_t firstOffset_ = 0;
  size_t secondOffset_ = 1;
  bool hasPair_ = false;
  size_t fixedSpan_ = 0;            // every match covers exactly this many bytes (0: it varies)
  int singleByte_ = -1;             // first_ is this one byte: memchr finds candidates
  KernelFn kernel_ = nullptr;       // vector form of the filter, when the processor has one
  KernelFn firstKernel_ = nullptr;  // vector form of first_ alone
};

}  // namespace corvela
