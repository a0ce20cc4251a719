// The texts of a result row that come from the file itself: the content at the first hit, the
// size and the date, and the size text read back for sorting. Texts are CP932.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Pattern.h"
#include "engine/Searcher.h"
#include "engine/TextForms.h"
#include "engine/UnicodeMatch.h"
#include "resultview/PreviewHits.h"

namespace corvela {

// Finds again the form a hit was found in, for rows that do not carry it (a history of a
// search in several encodings). Built once for the content; used by the reader threads.
class FormFinder {
 public:
  // nullptr when the content is no text (a byte list, or nothing to compile).
  // `regex`: the content is a regular expression.
  static std::shared_ptr<const FormFinder> ForContent(const std::string& content, bool commaIsText,
                                                      bool regex = false);
  // The form of a match of the content that starts at data[0]; `oddStart`: data[0] lies at an
  // odd offset of the file; `iso`: the ISO-2022-JP state there. Nullopt when none starts there
  // (the file has changed).
  std::optional<TextForm> FormAt(const unsigned char* data, size_t size, bool oddStart, bool doc,
                                 IsoState iso = {}) const;
  // The bytes from the hit that FormAt needs to decide.
  size_t Span() const { return span_; }

  FormFinder(const CompiledPattern& pattern, const MatchOptions& options);

 private:
  Searcher plain_;
  Searcher doc_;  // a .doc file, where UTF-16 may start at any offset
  size_t span_ = 0;
};

// What the content column depends on besides the file: the search's options and the
// converter state, as they were when the result set was shown.
struct ContentContext {
  bool commaIsText = false;    // a comma is part of the content
  bool byteListShown = false;  // the content shown begins with "," (a list of byte values)
  int byteDisplay = 0;         // 0 hexadecimal, 1 one-byte characters, other: nothing
  bool allAlnum = false;       // the content is ASCII letters and digits only
  bool searchUtf16 = false;    // the UTF-16 box
  bool convertedUtf8 = false;  // the converter produced UTF-8 bytes
  bool convertedUtf16 = false;
  // Office, OpenDocument and PDF files were searched through their text: a hit's offset lies in
  // that text, which the column shows.
  bool documents = false;
  // The encodings of the rows: none shown (a search as before, a byte list), the form each hit
  // carries (a search in several encodings), or found again at each hit's offset (a history of
  // such a search), with this finder.
  enum class Forms : uint8_t { None, FromHits, FindAgain };
  Forms forms = Forms::None;
  std::shared_ptr<const FormFinder> formFinder;
  // What the rows' hits are of, for the preview of every hit; shared by the contexts of one
  // content, so that an equal content keeps its context.
  std::shared_ptr<const HitQuery> query;
  friend bool operator==(const ContentContext&, const ContentContext&) = default;
};

// The most bytes of a file the content column shows.
inline constexpr size_t kContentTextBytes = 64;

// At most 64 bytes of the file from `offset` as text: RTF through its plain text, a ".doc"
// searched for more than letters and digits (and every UTF-16 or converted search) as wide
// text, else the bytes up to the first zero byte. Empty for a negative offset and for a file
// that is not a regular file or cannot be read.
std::string ContentTextAt(const std::string& path, int64_t offset, const ContentContext& context);

// The bytes at `offset`, for a content given as byte values: "4A,00,FF" (display 0) or the
// printable ASCII bytes with "." for the others (display 1).
std::string ByteTextAt(const std::string& path, int64_t offset, int display);

// The content column: text, unless the content is a byte list and the comma is no text.
std::string ContentColumnText(const std::string& path, int64_t offset,
                              const ContentContext& context);

// The content column and the form of the hit. With forms shown, the text at the hit is decoded
// in its form (`hitForm` for forms from the hits, else the form found again); a row whose form
// is not known shows the text as ContentColumnText does.
struct HitText {
  std::string content;  // CP932
  std::optional<TextForm> form;
};
HitText HitTextAt(const std::string& path, int64_t offset, TextForm hitForm,
                  const ContentContext& context);

// "yyyy/mm/dd hh:nn" in local time.
std::string FormatRowDate(std::time_t t);

// The byte count a size text stands for: "12KB" -> 12288; unreadable numbers count as 0.
uint64_t ParseSizeText(std::string_view text);

}  // namespace corvela
