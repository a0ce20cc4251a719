// Regular expressions (Oniguruma, Ruby syntax) run over a file's bytes in each text form,
// without transcoding: the expression is compiled once per form in that form's encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "engine/TextForms.h"

namespace corvela {

class Searcher;

// How an expression is compiled.
struct RegexRules {
  bool caseSensitive = false;
  // A match may span line breaks: `.` matches one too. Otherwise each line is searched as a text
  // of its own, so that nothing (`.`, a class, `\s`) matches across a line break.
  bool multiLine = false;
  // The forms to compile for. ISO-2022-JP has no Oniguruma encoding: it is left out.
  TextFormSet forms = FormBit(TextForm::Cp932);
};

// A match: its start and the bytes it covers.
struct RegexHit {
  size_t start = 0;
  size_t length = 0;
};

// Where the bytes handed to a search lie in their text (see RegexProgram::Find).
struct RegexPlace {
  bool firstIsTrail = false;  // CP932: data[0] is a character's second byte
  bool oddBase = false;       // data[0] lies at an odd offset of the file (UTF-16)
  size_t eucPending = 0;      // EUC-JP: bytes of a character begun before data[0] due there
  // Binary data have no characters to keep to: a match at a place its literal lies is also
  // tried from there, as a text match may start on any byte of binary data.
  bool binary = false;
};

// What a search gives: a hit, none, or a search stopped by the retry limits.
struct RegexFound {
  std::optional<RegexHit> hit;
  bool gaveUp = false;
};

// One compiled expression in every form asked for. Compiled and freed on one thread at a time;
// searched from any number of threads.
class RegexProgram {
 public:
  // A match is found whenever it covers at most this many bytes: the scanner keeps this many
  // bytes between read blocks. A longer one is found where the bytes held allow.
  static constexpr size_t kWindow = size_t{64} << 10;
  // The bytes before a search's start that look-behinds, `^` and `\b` see.
  static constexpr size_t kContext = 1024;
  // Oniguruma's limits on backtracking: one expression cannot hold a file for long.
  static constexpr unsigned long kRetryLimitInMatch = 2'000'000;
  static constexpr unsigned long kRetryLimitInSearch = 20'000'000;

  ~RegexProgram();
  RegexProgram(const RegexProgram&) = delete;
  RegexProgram& operator=(const RegexProgram&) = delete;

  // Compiles the CP932 expression. A bad expression gives Oniguruma's message, in the shape of
  // the other content errors. A form whose encoding cannot hold a character of the expression
  // is left out.
  static Result<std::shared_ptr<const RegexProgram>> Compile(std::string_view cp932,
                                                             const RegexRules& rules);

  TextFormSet Forms() const { return forms_; }
  const RegexRules& Rules() const { return rules_; }
  // The literal every match holds, in this form's bytes (empty: none is known).
  std::string_view Literal(TextForm form) const;

  // The first match in `form` whose start lies in [from, to), reading data[0 .. size) only.
  // data[0 .. from) are context only (already searched or before the text): from == 0 means
  // data[0] is the start of the text; to == size means data[size] is its end. Starts are whole
  // characters of the form.
  RegexFound Find(TextForm form, const unsigned char* data, size_t size, size_t from, size_t to,
                  const RegexPlace& place) const;

 private:
  struct Compiled;
  RegexProgram();

  RegexRules rules_;
  TextFormSet forms_ = 0;
  std::unique_ptr<Compiled> compiled_[6];
};

// The error number a file passed over for the retry limits is reported with, beside the
// system's own numbers.
inline constexpr int kRegexGaveUpError = 0x3FFF0001;

}  // namespace corvela
