#include "engine/Searcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/CharFold.h"
#include "engine/Cp932.h"
#include "engine/TextHelpers.h"

namespace corvela {

namespace {

// ---- which data bytes can take part in a match ------------------------------------------------

// Whether each byte of a variant is the second byte of a double-byte character.
std::vector<bool> TrailBytes(std::string_view text) {
  std::vector<bool> trail(text.size(), false);
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLengthAt(text, i);
    if (len == 2) trail[i + 1] = true;
    i += len;
  }
  return trail;
}

// Data bytes that can match primary byte k.
void PrimaryBytes(std::string_view p, size_t k, bool exact, ByteSet& out) {
  const unsigned char c = static_cast<unsigned char>(p[k]);
  if (exact) {
    out[c] = true;
    return;
  }
  for (int b = 0; b < 256; ++b) {
    if (FoldAscii(static_cast<unsigned char>(b)) == FoldAscii(c)) out[b] = true;
  }
}

// With double-byte characters folded: the byte at k's place in every code that folds to the
// same code as the form's character that holds byte k.
void AddEquivalentBytes(std::string_view form, const std::vector<bool>& trail, size_t k,
                        bool foldCase, ByteSet& out) {
  size_t start = k;
  if (trail[k]) {
    start = k - 1;
  } else if (k + 1 >= form.size() || !trail[k + 1]) {
    return;  // a single-byte character
  }
  const auto lead = static_cast<unsigned char>(form[start]);
  const auto second = static_cast<unsigned char>(form[start + 1]);
  for (DoubleByteCode code : EquivalentCodes(lead, second, foldCase)) {
    out[start == k ? code >> 8 : code & 0xFF] = true;
  }
}

// Data bytes that can match variant byte k (a superset: the byte before is not known here).
// Returns true when one data byte can also stand for bytes k and k + 1.
bool VariantBytes(std::string_view v, const std::vector<bool>& trail, size_t k, bool caseSensitive,
                  bool foldChars, ByteSet& out) {
  const unsigned char c = static_cast<unsigned char>(v[k]);
  out[c] = true;
  if (foldChars) AddEquivalentBytes(v, trail, k, !caseSensitive, out);
  if (caseSensitive) return false;
  if (trail[k] && c >= 0x60 + 0x21 && c <= 0x79 + 0x21) out[c - 0x21] = true;
  const unsigned char c2 = k + 1 < v.size() ? static_cast<unsigned char>(v[k + 1]) : 0;
  bool foldsData = false;
  const int e = HalfWidthStandIn(c, c2, foldsData);
  if (e < 0) return false;
  out[e] = true;
  if (foldsData && e >= 'a' && e <= 'z') out[e - 0x20] = true;
  return true;
}

// Whether data[i] is the second byte of a double-byte character, knowing whether data[known]
// is one (known <= i): the run of lead-range bytes before i is odd.
bool TrailAfter(const unsigned char* data, size_t known, bool knownTrail, size_t i) {
  size_t j = i;
  while (j > known && IsLeadByte(data[j - 1])) --j;
  const bool odd = ((i - j) & 1) != 0;
  return j == known ? odd != knownTrail : odd;
}

int CountBits(unsigned char m) {
  return std::popcount(static_cast<unsigned>(m));
}

// The one byte of the set, or -1 when it holds none or several.
int OnlyByteOf(const ByteSet& set) {
  int count = 0;
  int only = -1;
  for (int v = 0; v < 256; ++v) {
    if (set[v]) {
      ++count;
      only = v;
    }
  }
  return count == 1 ? only : -1;
}

// How common a byte is in everyday files (text in English and Japanese, source, binaries), on
// a rough scale; the filter tests the pattern's rarest bytes first.
int Commonness(int b) {
  // Letter frequencies of English text, in tenths of a percent, a to z.
  static constexpr int kLetters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                       67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2, 20, 1};
  if (b >= 'a' && b <= 'z') return 20 + 2 * kLetters[b - 'a'];
  if (b >= 'A' && b <= 'Z') return 10 + kLetters[b - 'A'] / 2;
  if (b == ' ' || b == 0x00) return 255;
  if (b == 0x81 || b == 0x82 || b == 0x83) return 200;  // kana and punctuation, CP932
  if (b == '\r' || b == '\n') return 150;
  if (b >= 0x88 && b <= 0x9F) return 100;  // first bytes of common kanji
  if (std::string_view(",.;:()=-_/\"'\t").find(static_cast<char>(b)) != std::string_view::npos) {
    return 100;
  }
  if (b >= '0' && b <= '9') return 60;
  if (b >= 0x40 && b <= 0xFC) return 70;  // second bytes of double-byte characters
  if (b == 0xFF) return 60;
  return 30;
}

}  // namespace

// ---- Searcher ----------------------------------------------------------------------------------

TextFormSet Searcher::UnicodeFormsOf(const Forms& forms, const MatchOptions& options) {
  // The other forms read their data as 8-bit CP932 text: they compare a text content's forms of
  // a plain file (an empty content has nothing to read).
  if (options.byteListMode || forms.wideData || forms.primary.empty()) return 0;
  return forms.unicodeForms & static_cast<TextFormSet>(~FormBit(TextForm::Cp932));
}

Searcher::Searcher(const Forms& forms, const MatchOptions& options)
    : primary_(forms.primary),
      exact_(forms.exact),
      hasExact_(forms.hasExact),
      wideData_(forms.wideData),
      cp932_(forms.cp932),
      unicodeForms_(UnicodeFormsOf(forms, options)),
      utf16AnyOffset_(forms.utf16AnyOffset),
      options_(options),
      exactRules_(options.ExactWidthRules()),
      rejectTrailStarts_(!options.byteListMode && !forms.wideData) {
  variantCount_ = std::clamp(forms.variantCount, 0, 2);
  for (int f = 0; f < variantCount_; ++f) variants_[f] = forms.variants[f];
  if (forms.regex != nullptr) {
    regex_ = forms.regex;
    regexForms_ = forms.regexForms & regex_->Forms();
    unicodeForms_ = regexForms_ & static_cast<TextFormSet>(~FormBit(TextForm::Cp932));
    cp932_ = (regexForms_ & FormBit(TextForm::Cp932)) != 0;
    // A match of up to the window's length is decided with the bytes held after its start.
    maxSpan_ = RegexProgram::kWindow + 1;
    nothingToCompare_ = regexForms_ == 0;
    return;
  }
  Prepare();
}

bool Searcher::Holds(const Forms& forms, const MatchOptions& options) const {
  if (forms.regex != regex_) return false;
  if (regex_ != nullptr) {
    return options == options_ && (forms.regexForms & regex_->Forms()) == regexForms_ &&
           forms.utf16AnyOffset == utf16AnyOffset_;
  }
  if (!(options == options_) || forms.wideData != wideData_ || forms.primary != primary_ ||
      forms.variantCount != variantCount_ || forms.hasExact != hasExact_ || forms.exact != exact_ ||
      forms.cp932 != cp932_ || UnicodeFormsOf(forms, options) != unicodeForms_ ||
      forms.utf16AnyOffset != utf16AnyOffset_) {
    return false;
  }
  for (int f = 0; f < variantCount_; ++f) {
    if (forms.variants[f] != variants_[f]) return false;
  }
  return true;
}

Searcher::Forms Searcher::FormsForFile(const CompiledPattern& pattern, const MatchOptions& options,
                                       std::string_view lowerExtension) {
  if (pattern.Regex) {
    Forms forms;
    forms.regex = pattern.Regex.get();
    forms.primary = pattern.PrimaryPattern;  // the expression: never compared, but not empty
    const bool doc = lowerExtension == "doc";
    if (options.textForms != kNoFormChoice) {
      forms.regexForms = options.textForms;
      forms.utf16AnyOffset = doc;
    } else {
      // As a text is: UTF-16LE in .doc files, CP932 elsewhere (with the UTF-16 box only UTF-16LE
      // was compiled), UTF-16 at any offset in .doc files.
      forms.regexForms = doc || pattern.Regex->Forms() == FormBit(TextForm::Utf16Le)
                             ? FormBit(TextForm::Utf16Le)
                             : FormBit(TextForm::Cp932);
      forms.utf16AnyOffset = doc;
    }
    return forms;
  }
  if (options.textForms != kNoFormChoice && !pattern.ByteListMode) {
    // Every file alike: the CP932 forms as for a plain file, and the others.
    MatchOptions plain = options;
    plain.textForms = kNoFormChoice;
    Forms forms = FormsForFile(pattern, plain, {});
    forms.cp932 = (options.textForms & FormBit(TextForm::Cp932)) != 0;
    forms.unicodeForms = options.textForms & static_cast<TextFormSet>(~FormBit(TextForm::Cp932));
    // A content without a UTF-16 form is not compared in the Unicode forms.
    if (!pattern.HasWide) forms.unicodeForms = 0;
    forms.utf16AnyOffset = lowerExtension == "doc";
    return forms;
  }
  const bool doc = lowerExtension == "doc";
  // A content without a UTF-16 form is never compared in UTF-16.
  const bool wideForms = doc && pattern.HasWide && !pattern.ByteListMode;
  Forms forms;
  forms.wideData = wideForms && !pattern.AllAlnum;
  forms.primary = forms.wideData ? pattern.WidePrimary : pattern.PrimaryPattern;
  if (options.UseVariants()) {
    forms.variantCount = 2;
    forms.variants[0] = wideForms ? pattern.WideHiraganaVariant : pattern.HiraganaVariant;
    forms.variants[1] = wideForms ? pattern.WideKatakanaVariant : pattern.KatakanaVariant;
    // The search with widths and kana told apart would compare this file in UTF-16 just when
    // this one does: both forms have a UTF-16 form or neither has.
    forms.hasExact = true;
    forms.exact = forms.wideData ? pattern.WideExactPattern : pattern.ExactPattern;
  }
  return forms;
}

Searcher::ByteFilter Searcher::MakeFilter(const ByteSet& set) {
  ByteFilter f;
  f.table = set;
  struct Group {
    unsigned char mask;
    unsigned char value;
  };
  std::vector<Group> groups;
  for (int b = 0; b < 256; ++b) {
    if (set[b]) groups.push_back({0xFF, static_cast<unsigned char>(b)});
  }
  auto merged = [](const Group& a, const Group& b) {
    const unsigned char mask = a.mask & b.mask & static_cast<unsigned char>(~(a.value ^ b.value));
    return Group{mask, static_cast<unsigned char>(a.value & mask)};
  };
  // First the merges that add no byte (such as a letter and its other case), then, while more
  // than four groups remain, the merge that lets the fewest extra bytes through.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < groups.size() && !again; ++i) {
      for (size_t j = i + 1; j < groups.size() && !again; ++j) {
        const Group m = merged(groups[i], groups[j]);
        if (groups[i].mask == groups[j].mask &&
            CountBits(m.mask) + 1 == CountBits(groups[i].mask)) {
          groups[i] = m;
          groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(j));
          again = true;
        }
      }
    }
  }
  while (groups.size() > 4) {
    size_t bi = 0, bj = 1;
    int best = -1;
    for (size_t i = 0; i < groups.size(); ++i) {
      for (size_t j = i + 1; j < groups.size(); ++j) {
        const int kept = CountBits(merged(groups[i], groups[j]).mask);
        if (kept > best) {
          best = kept;
          bi = i;
          bj = j;
        }
      }
    }
    groups[bi] = merged(groups[bi], groups[bj]);
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  f.groups = static_cast<int>(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    f.mask[g] = groups[g].mask;
    f.value[g] = groups[g].value;
  }
  return f;
}

void Searcher::Prepare() {
  const bool skip = options_.skipLineBreaks && !options_.byteListMode;
  // Double-byte characters fold to one another in 8-bit data while widths and kana are folded.
  const bool foldChars = options_.UseVariants() && !wideData_;
  PrepareSpans(skip, foldChars);
  if (matchesEverywhere_) return;
  nothingToCompare_ = !cp932_ && unicodeForms_ == 0;
  if (nothingToCompare_) return;
  CandidateBytes bytes;
  if (SpansExactly(skip, foldChars)) {
    bytes = RarestPairBytes();
  } else {
    AddCp932AnchorBytes(skip, foldChars, bytes);
    AddOtherFormAnchorBytes(skip, bytes);
    firstOffset_ = 0;
    secondOffset_ = 1;
  }
  InstallFilter(bytes);
}

void Searcher::PrepareSpans(bool skip, bool foldChars) {
  size_t longest = 0;
  bool emptyForm = false;
  auto consider = [&](std::string_view form) {
    emptyForm = emptyForm || form.empty();
    longest = std::max(longest, form.size());
  };
  consider(primary_);
  for (int f = 0; f < variantCount_; ++f) consider(variants_[f]);
  if (hasExact_) consider(exact_);
  // Each pattern byte after the first may be preceded by a skipped line break (at most two
  // bytes, CR LF); the byte after a match tells whether a voiced mark follows a half-width kana.
  cp932Span_ = longest == 0 ? 1 : skip ? 3 * longest - 2 : longest;
  if (foldChars) cp932Span_ += 1;
  matchesEverywhere_ = cp932_ && emptyForm;
  maxSpan_ = cp932_ ? cp932Span_ : 1;
  // Read as CP932, every byte of that text comes from a character of one to three bytes.
  if (unicodeForms_ != 0) maxSpan_ = std::max(maxSpan_, 3 * cp932Span_);
  // ISO-2022-JP: an escape sequence may come before each character.
  if (ReadsIso2022Jp()) maxSpan_ = std::max(maxSpan_, 4 * cp932Span_);
}

bool Searcher::SpansExactly(bool skip, bool foldChars) const {
  return variantCount_ == 0 && !hasExact_ && !foldChars && !skip && primary_.size() >= 2 &&
         cp932_ && unicodeForms_ == 0;
}

Searcher::CandidateBytes Searcher::RarestPairBytes() {
  // The match spans exactly the pattern, so any two of its bytes can be tested at fixed
  // offsets: take the two that are rarest in common data.
  const bool exact = options_.Exact();
  fixedSpan_ = primary_.size();
  std::vector<ByteSet> sets(primary_.size(), ByteSet{});
  std::vector<int> score(primary_.size(), 0);
  for (size_t k = 0; k < primary_.size(); ++k) {
    PrimaryBytes(primary_, k, exact, sets[k]);
    for (int v = 0; v < 256; ++v) score[k] += sets[k][v] ? Commonness(v) : 0;
  }
  size_t k1 = 0;
  for (size_t k = 1; k < score.size(); ++k) {
    if (score[k] < score[k1]) k1 = k;
  }
  size_t k2 = k1 == 0 ? 1 : 0;
  for (size_t k = 0; k < score.size(); ++k) {
    if (k != k1 && score[k] < score[k2]) k2 = k;
  }
  firstOffset_ = k1;
  secondOffset_ = k2;
  CandidateBytes bytes;
  bytes.first = sets[k1];
  bytes.second = sets[k2];
  return bytes;
}

void Searcher::AddCp932AnchorBytes(bool skip, bool foldChars, CandidateBytes& bytes) const {
  if (!cp932_) return;
  const bool exact = options_.Exact();
  const bool foldCase = !options_.caseSensitive;
  // The first two bytes of every form compared with CompareAt.
  auto addPrimaryForm = [&](std::string_view form, bool folds) {
    const std::vector<bool> trail = TrailBytes(form);
    PrimaryBytes(form, 0, exact, bytes.first);
    if (folds) AddEquivalentBytes(form, trail, 0, foldCase, bytes.first);
    if (form.size() < 2) {
      bytes.secondAny = true;
      return;
    }
    PrimaryBytes(form, 1, exact, bytes.second);
    if (folds) AddEquivalentBytes(form, trail, 1, foldCase, bytes.second);
  };
  addPrimaryForm(primary_, foldChars);
  if (hasExact_) addPrimaryForm(exact_, false);
  for (int f = 0; f < variantCount_; ++f) {
    const std::string_view v = variants_[f];
    const std::vector<bool> trail = TrailBytes(v);
    const bool folds = VariantBytes(v, trail, 0, options_.caseSensitive, foldChars, bytes.first);
    for (size_t next = 1; next <= (folds ? 2u : 1u); ++next) {
      if (next >= v.size()) {
        bytes.secondAny = true;
      } else {
        VariantBytes(v, trail, next, options_.caseSensitive, foldChars, bytes.second);
      }
    }
  }
  // A skipped line break before the second byte: CR LF, CR or LF.
  if (skip) bytes.second[0x0D] = bytes.second[0x0A] = true;
}

void Searcher::AddOtherFormAnchorBytes(bool skip, CandidateBytes& bytes) {
  if (unicodeForms_ == 0) return;
  PrepareUnicodeUnits(skip);
  for (TextForm form : {TextForm::Utf8, TextForm::Utf16Le, TextForm::Utf16Be}) {
    if ((unicodeForms_ & FormBit(form)) != 0) {
      AddUnicodeAnchorBytes(form, firstUnits_, secondUnits_, secondAny_, bytes.first, bytes.second,
                            bytes.secondAny);
    }
  }
  if (ReadsEucJp()) {
    AddEucAnchorBytes(firstCodes_, secondCodes_, secondAny_, bytes.first, bytes.second,
                      bytes.secondAny);
  }
  if (ReadsIso2022Jp()) {
    AddIsoAnchorBytes(firstCodes_, secondCodes_, secondAny_, bytes.first, bytes.second,
                      bytes.secondAny);
  }
}

void Searcher::InstallFilter(const CandidateBytes& bytes) {
  first_ = MakeFilter(bytes.first);
  hasPair_ = !bytes.secondAny;
  if (hasPair_) second_ = MakeFilter(bytes.second);
  singleByte_ = OnlyByteOf(bytes.first);
  bool firstMasked = false;
  for (int g = 0; g < first_.groups; ++g) firstMasked = firstMasked || first_.mask[g] != 0xFF;
  bool masked = firstMasked;
  for (int g = 0; g < second_.groups; ++g) masked = masked || second_.mask[g] != 0xFF;
  kernel_ = PickKernel(first_.groups, hasPair_ ? second_.groups : 0, masked);
  // The first byte alone is worth a first look only when few groups describe it.
  if (first_.groups <= 2) firstKernel_ = PickKernel(first_.groups, 0, firstMasked);
}

bool Searcher::MatchesAt(const unsigned char* data, size_t size, size_t s) const {
  if (CompareAt(data, size, s, primary_, wideData_, options_).matched) return true;
  for (int f = 0; f < variantCount_; ++f) {
    if (CompareVariantAt(data, size, s, variants_[f], wideData_, options_).matched) return true;
  }
  return hasExact_ && CompareAt(data, size, s, exact_, wideData_, exactRules_).matched;
}

size_t Searcher::MatchedBytesAt(const unsigned char* data, size_t size, size_t s) const {
  auto bytes = [](std::string_view form, const Match& m) {
    return m.matched ? static_cast<size_t>(static_cast<int64_t>(form.size()) + m.SpanAdjust) : 0;
  };
  if (const Match m = CompareAt(data, size, s, primary_, wideData_, options_); m.matched) {
    return bytes(primary_, m);
  }
  for (int f = 0; f < variantCount_; ++f) {
    const Match m = CompareVariantAt(data, size, s, variants_[f], wideData_, options_);
    if (m.matched) return bytes(variants_[f], m);
  }
  if (hasExact_) return bytes(exact_, CompareAt(data, size, s, exact_, wideData_, exactRules_));
  return 0;
}

size_t Searcher::MatchLength(const unsigned char* data, size_t size, size_t s, TextForm form,
                             IsoState iso) const {
  if (regex_ != nullptr) {
    if (data != regexLastData_ || s != regexLastStart_ || form != regexLastForm_) {
      const auto found = regex_->Find(form, data, size, s, s + 1, RegexPlace{});
      regexLastLength_ = found.hit && found.hit->start == s ? found.hit->length : 0;
    }
    return std::max<size_t>(1, regexLastLength_);
  }
  if (matchesEverywhere_) return 1;
  if (form == TextForm::Cp932) return std::max<size_t>(1, MatchedBytesAt(data, size, s));
  std::vector<unsigned char> text(cp932Span_ + 1);
  const IsoState at = form == TextForm::Iso2022Jp ? IsoStateAt(data, s, 0, iso) : IsoState{};
  auto read = [&](size_t end) {
    return form == TextForm::Iso2022Jp ? ReadIsoAsCp932(data, end, s, at, cp932Span_, text.data())
                                       : ReadAsCp932(data, end, s, form, cp932Span_, text.data());
  };
  const size_t n = read(size);
  const size_t want = n > 0 ? MatchedBytesAt(text.data(), n, 0) : 0;
  if (want == 0) return 1;
  // The data read as CP932 text grow with the data bytes allowed, whole characters at a time:
  // the fewest bytes that give the matched text end the match.
  size_t low = s + 1;
  size_t high = size;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (read(mid) >= want) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return high - s;
}

void Searcher::PrepareUnicodeUnits(bool skip) {
  firstUnits_.assign(size_t{1} << 16, false);
  secondUnits_.assign(size_t{1} << 16, false);
  firstCodes_.assign(size_t{1} << 16, false);
  secondCodes_.assign(size_t{1} << 16, false);
  secondAny_ = false;
  struct Form {
    std::string_view text;
    bool variant;
    const MatchOptions* rules;
  };
  std::vector<Form> forms = {{primary_, false, &options_}};
  for (int f = 0; f < variantCount_; ++f) forms.push_back({variants_[f], true, &options_});
  if (hasExact_) forms.push_back({exact_, false, &exactRules_});
  // Whether the data character `code` matches the form's character `ch` whole.
  auto matches = [](const Form& f, std::string_view ch, const unsigned char* code, size_t n) {
    const Match m = f.variant ? CompareVariantAt(code, n, 0, ch, false, *f.rules)
                              : CompareAt(code, n, 0, ch, false, *f.rules);
    return m.matched && static_cast<int>(ch.size()) + m.SpanAdjust == static_cast<int>(n);
  };
  for (const Form& f : forms) {
    // A data character always stands for one character of the form (a half-width stand-in for
    // one full-width character), so the form's first two characters say which units a match
    // can begin and go on with.
    const size_t len0 = CharLengthAt(f.text, 0);
    const std::string_view c0 = f.text.substr(0, len0);
    const bool hasSecond = len0 < f.text.size();
    const std::string_view c1 =
        hasSecond ? f.text.substr(len0, CharLengthAt(f.text, len0)) : std::string_view();
    secondAny_ = secondAny_ || !hasSecond;
    for (const UnitCode& u : UnitsWithCp932Form()) {
      unsigned char code[2];
      const size_t n = CodeBytes(u.code, code);
      if (matches(f, c0, code, n)) firstUnits_[u.unit] = firstCodes_[u.code] = true;
      if (hasSecond && matches(f, c1, code, n)) secondUnits_[u.unit] = secondCodes_[u.code] = true;
    }
  }
  // A line break skipped before the second character.
  if (skip) {
    secondUnits_[u'\r'] = secondUnits_[u'\n'] = true;
    secondCodes_['\r'] = secondCodes_['\n'] = true;
  }
}

namespace {

// Room for a candidate's text read as CP932: on the stack for the usual short content, on the
// heap beyond.
class SpanBuffer {
 public:
  unsigned char* Get(size_t size) {
    if (size <= sizeof local_) return local_;
    longer_.resize(size);
    return longer_.data();
  }

 private:
  unsigned char local_[256];
  std::vector<unsigned char> longer_;
};

}  // namespace

bool Searcher::MatchesInForm(const unsigned char* data, size_t size, size_t s,
                             TextForm form) const {
  SpanBuffer buffer;
  unsigned char* text = buffer.Get(cp932Span_ + 1);
  const size_t n = ReadAsCp932(data, size, s, form, cp932Span_, text);
  // The text starts with a whole character: no second-byte rule to apply.
  return n > 0 && MatchesAt(text, n, 0);
}

// The three matchers below stay in the candidate loop: called instead, they made a search of
// EUC-JP text with a candidate every few characters take 1.16 times as long.
[[gnu::always_inline]] inline bool Searcher::IsoMatchAt(const unsigned char* data, size_t size,
                                                        size_t s, EucStarts* euc) const {
  if (euc == nullptr) return false;
  euc->iso = IsoStateAt(data, s, euc->isoKnown, euc->iso);
  euc->isoKnown = s;
  if (!euc->iso.StartsCharacter()) return false;
  // The first character is looked up before the text is read.
  unsigned char firstCode[4];
  const size_t firstLen = ReadIsoAsCp932(data, size, s, euc->iso, 1, firstCode);
  if (firstLen == 0) return false;
  const uint16_t code = firstLen == 1 ? firstCode[0] : uint16_t(firstCode[0] << 8 | firstCode[1]);
  if (!firstCodes_[code]) return false;
  SpanBuffer buffer;
  unsigned char* text = buffer.Get(cp932Span_ + 1);
  const size_t n = ReadIsoAsCp932(data, size, s, euc->iso, cp932Span_, text);
  return n > 0 && MatchesAt(text, n, 0);
}

[[gnu::always_inline]] inline bool Searcher::EucMatchAt(const unsigned char* data, size_t size,
                                                        size_t s, EucStarts* euc) const {
  const EucChar first = DecodeEucAt(data, size, s);
  if (first.len == 0 || first.code == kNoCp932Code || !firstCodes_[first.code]) return false;
  if (!secondAny_) {
    const EucChar next = DecodeEucAt(data, size, s + first.len);
    if (next.len == 0 || next.code == kNoCp932Code || !secondCodes_[next.code]) return false;
  }
  if (!MatchesInForm(data, size, s, TextForm::EucJp)) return false;
  if (euc != nullptr && euc->checkEuc) {
    euc->pending = EucPendingAt(data, size, s, euc->known, euc->pending);
    euc->known = s;
    if (euc->pending != 0) {
      if (euc->secondByteMatch != nullptr) *euc->secondByteMatch = true;
      return false;
    }
  }
  return true;
}

[[gnu::always_inline]] inline bool Searcher::UnitMatchAt(const unsigned char* data, size_t size,
                                                         size_t s, TextForm form, bool even) const {
  if (form != TextForm::Utf8 && !even) return false;
  // The first two characters are looked up before the text is read as CP932.
  const DecodedUnit first = DecodeUnitAt(data, size, s, form);
  if (first.len == 0 || !firstUnits_[first.unit]) return false;
  if (!secondAny_) {
    const DecodedUnit next = DecodeUnitAt(data, size, s + first.len, form);
    if (next.len == 0 || !secondUnits_[next.unit]) return false;
  }
  return MatchesInForm(data, size, s, form);
}

std::optional<TextForm> Searcher::UnicodeMatchAt(const unsigned char* data, size_t size, size_t s,
                                                 bool oddBase, TextFormSet forms,
                                                 EucStarts* euc) const {
  const bool even = utf16AnyOffset_ || ((s + (oddBase ? 1 : 0)) & 1) == 0;
  for (TextForm form : {TextForm::Utf8, TextForm::Utf16Le, TextForm::Utf16Be, TextForm::EucJp,
                        TextForm::Iso2022Jp}) {
    if ((forms & FormBit(form)) == 0) continue;
    const bool matched = form == TextForm::Iso2022Jp ? IsoMatchAt(data, size, s, euc)
                         : form == TextForm::EucJp   ? EucMatchAt(data, size, s, euc)
                                                     : UnitMatchAt(data, size, s, form, even);
    if (matched) return form;
  }
  return std::nullopt;
}

bool Searcher::LittleEndianAfter(const unsigned char* data, size_t size, size_t s) const {
  // Where alignment is fixed by the offset, the file's own alignment decides.
  if (!utf16AnyOffset_) return false;
  return UnicodeMatchAt(data, size, s + 1, false, FormBit(TextForm::Utf16Le)).has_value();
}

bool Searcher::StartsCharacter(const unsigned char* data, size_t s, size_t& known,
                               bool& knownTrail) {
  knownTrail = TrailAfter(data, known, knownTrail, s);
  known = s;
  return !knownTrail;
}

bool Searcher::IsTrailByte(const unsigned char* data, size_t i, bool firstIsTrail) {
  return TrailAfter(data, 0, firstIsTrail, i);
}

size_t Searcher::CandidateEnd(size_t size, size_t to) const {
  size_t last = std::max(firstOffset_, hasPair_ ? secondOffset_ : 0);
  if (fixedSpan_ > 0) last = std::max(last, fixedSpan_ - 1);
  // Every byte tested must lie inside the data.
  return size <= last ? 0 : std::min(to, size - last);
}

size_t Searcher::NextFirst(const unsigned char* data, size_t i, size_t end) const {
  const unsigned char* const base = data + firstOffset_;
  if (singleByte_ >= 0) {
    const void* hit = std::memchr(base + i, singleByte_, end - i);
    return hit == nullptr ? kNoCandidate
                          : static_cast<size_t>(static_cast<const unsigned char*>(hit) - base);
  }
  if (firstKernel_ != nullptr) {
    const size_t hit =
        firstKernel_(base, &i, end, 0, first_.mask.data(), first_.value.data(), nullptr, nullptr);
    if (hit != kNoCandidate) return hit;
  }
  for (; i < end; ++i) {
    if (first_.table[base[i]]) return i;
  }
  return kNoCandidate;
}

size_t Searcher::NextCandidate(const unsigned char* data, size_t i, size_t end) const {
  const unsigned char* const base = data + firstOffset_;
  const std::ptrdiff_t off =
      static_cast<std::ptrdiff_t>(secondOffset_) - static_cast<std::ptrdiff_t>(firstOffset_);
  if (kernel_ != nullptr && i < end) {
    const size_t hit = kernel_(base, &i, end, off, first_.mask.data(), first_.value.data(),
                               second_.mask.data(), second_.value.data());
    if (hit != kNoCandidate) return hit;
  }
  for (; i < end; ++i) {
    if (first_.table[data[i + firstOffset_]] &&
        (!hasPair_ || second_.table[data[i + secondOffset_]])) {
      return i;
    }
  }
  return kNoCandidate;
}

std::optional<size_t> Searcher::Find(const unsigned char* data, size_t size, size_t from, size_t to,
                                     bool firstIsTrail, bool oddBase, TextForm* form, bool binary,
                                     bool* secondByteMatch, size_t eucPending, IsoState iso) const {
  if (regex_ != nullptr) {
    auto found = FindRegex(data, size, from, to, firstIsTrail, oddBase, form, eucPending, binary);
    // Until the caller knows whether the data are binary, nothing found may be for lack of
    // that knowledge (in binary data a match is also tried where its literal lies): ask.
    if (!found && !regexGaveUp_ && secondByteMatch != nullptr) *secondByteMatch = true;
    return found;
  }
  to = std::min(to, size);
  if (from >= to || nothingToCompare_) return std::nullopt;
  const bool wholeCharacters = rejectTrailStarts_ && !binary;
  FindCall call{.data = data,
                .size = size,
                .from = from,
                .to = to,
                .oddBase = oddBase,
                .form = form,
                .secondByteMatch = secondByteMatch,
                .wholeCharacters = wholeCharacters,
                .known = 0,
                .knownTrail = firstIsTrail,
                .euc = {0, eucPending, secondByteMatch, wholeCharacters, 0, iso}};
  if (matchesEverywhere_) return FirstCharacterStart(call);
  const bool bigEndian = (unicodeForms_ & FormBit(TextForm::Utf16Be)) != 0;
  // A UTF-16BE match is anchored at its second byte: candidates run one byte further.
  const size_t end = CandidateEnd(size, bigEndian ? std::min(to + 1, size) : to);
  size_t i = from;
  if (FirstByteLeads()) {
    if (const FirstByteSearch first = FindByFirstByte(call, i, end); first.decided) {
      return first.found;
    }
  }
  return FindByPair(call, i, end);
}

std::optional<size_t> Searcher::Found(const FindCall& call, size_t s, TextForm form) {
  if (call.form != nullptr) *call.form = form;
  return s;
}

bool Searcher::StartsWholeCharacter(FindCall& call, size_t s) {
  if (!call.wholeCharacters || StartsCharacter(call.data, s, call.known, call.knownTrail)) {
    return true;
  }
  if (call.secondByteMatch != nullptr) *call.secondByteMatch = true;
  return false;
}

std::optional<size_t> Searcher::FirstCharacterStart(FindCall& call) {
  for (size_t s = call.from; s < call.to; ++s) {
    if (StartsWholeCharacter(call, s)) return Found(call, s, TextForm::Cp932);
  }
  return std::nullopt;
}

bool Searcher::FirstByteLeads() const {
  return !hasPair_ || singleByte_ >= 0 || firstKernel_ != nullptr;
}

// Inline in both candidate loops: called instead, it made a UTF-8 search with a candidate every
// few characters take about 1.1 times as long.
[[gnu::always_inline]] inline std::optional<size_t> Searcher::MatchAtCandidate(FindCall& call,
                                                                               size_t t) const {
  const unsigned char* const data = call.data;
  const size_t size = call.size;
  // A UTF-16BE match is anchored at its second byte: the candidate is its second byte.
  if ((unicodeForms_ & FormBit(TextForm::Utf16Be)) != 0 && t > call.from && t - 1 < call.to &&
      UnicodeMatchAt(data, size, t - 1, call.oddBase, FormBit(TextForm::Utf16Be)) &&
      !LittleEndianAfter(data, size, t - 1)) {
    return Found(call, t - 1, TextForm::Utf16Be);
  }
  if (t >= call.to) return std::nullopt;
  if (cp932_ && MatchesAt(data, size, t) && StartsWholeCharacter(call, t)) {
    return Found(call, t, TextForm::Cp932);
  }
  const TextFormSet atAnchor =
      unicodeForms_ & static_cast<TextFormSet>(~FormBit(TextForm::Utf16Be));
  if (atAnchor != 0) {
    if (auto found = UnicodeMatchAt(data, size, t, call.oddBase, atAnchor, &call.euc)) {
      return Found(call, t, *found);
    }
  }
  return std::nullopt;
}

Searcher::FirstByteSearch Searcher::FindByFirstByte(FindCall& call, size_t& i, size_t end) const {
  // Looking for the first tested byte alone is fastest while it stays rare; once it proves
  // common, the two-byte filter takes over for the rest of the data.
  size_t misses = 0;
  while (i < end) {
    const size_t s = NextFirst(call.data, i, end);
    if (s == kNoCandidate) return {true, std::nullopt};
    if (!hasPair_ || second_.table[call.data[s + secondOffset_]]) {
      if (auto found = MatchAtCandidate(call, s)) return {true, found};
    }
    i = s + 1;
    ++misses;
    if (hasPair_ && misses >= 8 && misses * 1024 > i - call.from) return {false, std::nullopt};
  }
  return {false, std::nullopt};
}

std::optional<size_t> Searcher::FindByPair(FindCall& call, size_t i, size_t end) const {
  while (i < end) {
    const size_t s = NextCandidate(call.data, i, end);
    if (s == kNoCandidate) return std::nullopt;
    if (auto found = MatchAtCandidate(call, s)) return found;
    i = s + 1;
  }
  return std::nullopt;
}

std::optional<size_t> Searcher::FindRegex(const unsigned char* data, size_t size, size_t from,
                                          size_t to, bool firstIsTrail, bool oddBase,
                                          TextForm* form, size_t eucPending, bool binary) const {
  regexGaveUp_ = false;
  std::optional<RegexHit> best;
  TextForm bestForm = TextForm::Cp932;
  const RegexPlace place{firstIsTrail, oddBase, eucPending, binary};
  for (TextForm f :
       {TextForm::Cp932, TextForm::Utf8, TextForm::Utf16Le, TextForm::Utf16Be, TextForm::EucJp}) {
    if ((regexForms_ & FormBit(f)) == 0) continue;
    const bool wide = f == TextForm::Utf16Le || f == TextForm::Utf16Be;
    for (int parity = 0; parity < (wide && utf16AnyOffset_ ? 2 : 1); ++parity) {
      RegexPlace at = place;
      if (parity == 1) at.oddBase = !at.oddBase;
      // Only an earlier start can win over the best so far (the first form wins a tie).
      const size_t bound = best ? best->start : to;
      const RegexFound found = regex_->Find(f, data, size, from, bound, at);
      if (found.gaveUp) {
        regexGaveUp_ = true;
        return std::nullopt;
      }
      if (found.hit) {
        best = found.hit;
        bestForm = f;
      }
    }
  }
  if (!best) return std::nullopt;
  if (form != nullptr) *form = bestForm;
  regexLastData_ = data;
  regexLastStart_ = best->start;
  regexLastLength_ = best->length;
  regexLastForm_ = bestForm;
  return best->start;
}

}  // namespace corvela
