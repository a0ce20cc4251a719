#include "engine/Regex.h"

#include <iconv.h>
#include <oniguruma.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/Cp932.h"
#include "engine/Searcher.h"
#include "engine/UnicodeMatch.h"

namespace corvela {
namespace {

// Oniguruma asks that no two threads make or free expressions at the same time, even different
// ones; searching is free of that.
std::mutex& CompileLock() {
  static std::mutex lock;
  return lock;
}

OnigEncoding EncodingOf(TextForm form) {
  switch (form) {
    case TextForm::Cp932:
      return ONIG_ENCODING_SJIS;
    case TextForm::Utf8:
      return ONIG_ENCODING_UTF8;
    case TextForm::Utf16Le:
      return ONIG_ENCODING_UTF16_LE;
    case TextForm::Utf16Be:
      return ONIG_ENCODING_UTF16_BE;
    case TextForm::EucJp:
      return ONIG_ENCODING_EUC_JP;
    case TextForm::Iso2022Jp:
      break;
  }
  return ONIG_ENCODING_UNDEF;
}

// CP932 text in EUC-JP as the EUC-JP-MS codec writes it (the one the scanner reads EUC-JP with).
std::optional<std::string> Cp932ToEucJp(std::string_view cp932) {
  iconv_t cd = iconv_open("EUC-JP-MS", "CP932");
  // iconv_open's failure value is (iconv_t)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(cp932.size() * 3 + 4, '\0');
  char* src = const_cast<char*>(cp932.data());
  size_t srcLeft = cp932.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok || srcLeft != 0) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

// The expression (or a literal) in a form's bytes; nullopt when the form cannot hold it.
std::optional<std::string> InForm(std::string_view cp932, TextForm form) {
  if (form == TextForm::Cp932) return std::string(cp932);
  if (form == TextForm::EucJp) return Cp932ToEucJp(cp932);
  auto units = Cp932ToUtf16(cp932);
  if (!units) return std::nullopt;
  if (form == TextForm::Utf8) return Utf16ToUtf8(*units);
  return Utf16Bytes(*units, form == TextForm::Utf16Le);
}

// Characters no case folding reaches: kana, CJK ideographs and symbols, digits, full-width
// digits and punctuation, half-width katakana.
bool Caseless(char16_t u) {
  return (u >= '0' && u <= '9') || (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) ||
         (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFF01 && u <= 0xFF20) || (u >= 0xFF3B && u <= 0xFF40) || u >= 0xFF5B;
}

bool IsAsciiLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Skips a bracketed class starting at expr[i] == '['; the index after its ']', or npos.
size_t SkipClass(std::string_view expr, size_t i) {
  int depth = 0;
  while (i < expr.size()) {
    const unsigned char c = static_cast<unsigned char>(expr[i]);
    const size_t n = CharLengthAt(expr, i);
    if (n == 2) {
      i += 2;
    } else if (c == '\\') {
      i += 1;
      if (i < expr.size()) i += CharLengthAt(expr, i);
    } else if (c == '[') {
      ++depth;
      ++i;
      // A ']' right after the opening (or its '^') is a member.
      if (i < expr.size() && expr[i] == '^') ++i;
      if (i < expr.size() && expr[i] == ']') ++i;
    } else if (c == ']') {
      ++i;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Skips a group starting at expr[i] == '('; the index after its ')', or npos.
size_t SkipGroup(std::string_view expr, size_t i) {
  int depth = 0;
  while (i < expr.size()) {
    const unsigned char c = static_cast<unsigned char>(expr[i]);
    if (CharLengthAt(expr, i) == 2) {
      i += 2;
    } else if (c == '\\') {
      i += 1;
      if (i < expr.size()) i += CharLengthAt(expr, i);
    } else if (c == '[') {
      i = SkipClass(expr, i);
      if (i == std::string_view::npos) return i;
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      ++i;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// An interval quantifier {n}, {n,}, {,m} or {n,m} at expr[i] == '{': the index after it, or npos.
size_t IntervalEnd(std::string_view expr, size_t i) {
  size_t j = i + 1;
  size_t digits = 0;
  bool comma = false;
  for (; j < expr.size(); ++j) {
    const char c = expr[j];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == ',' && !comma) {
      comma = true;
    } else {
      break;
    }
  }
  if (j < expr.size() && expr[j] == '}' && digits > 0) return j + 1;
  return std::string_view::npos;
}

}  // namespace

// The longest run of plain characters at the top level of the expression, which every match
// holds because the top level is one sequence. Anything this reading is not sure of (an
// alternation at the top, inline options, a brace that is no interval, \K) gives no literal:
// the expression is then run over all the bytes, never a hit lost.
std::string RequiredLiteral(std::string_view expr, bool caseSensitive) {
  std::vector<std::string> runs;
  std::string run;
  size_t lastLen = 0;  // bytes of the run's last character, which a quantifier takes back
  auto endRun = [&] {
    if (!run.empty()) runs.push_back(std::move(run));
    run.clear();
    lastLen = 0;
  };
  size_t i = 0;
  while (i < expr.size()) {
    const unsigned char c = static_cast<unsigned char>(expr[i]);
    const size_t n = CharLengthAt(expr, i);
    if (n == 2) {
      const auto unit = Cp932ToUtf16(expr.substr(i, 2));
      if (caseSensitive || (unit && unit->size() == 1 && Caseless((*unit)[0]))) {
        run.append(expr.substr(i, 2));
        lastLen = 2;
      } else {
        endRun();
      }
      i += 2;
      continue;
    }
    switch (c) {
      case '\\': {
        endRun();
        ++i;
        if (i >= expr.size()) return {};
        if (expr[i] == 'K' || expr[i] == 'G') return {};
        i += CharLengthAt(expr, i);
        // The rest of an escape (\p{...}, \x41, \k<name>) is never a literal.
        while (i < expr.size() && std::strchr("{}<>-'_+^,=0123456789abcdefghijklmnopqrstuvwxyz"
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                              expr[i]) != nullptr) {
          ++i;
        }
        break;
      }
      case '[':
        endRun();
        i = SkipClass(expr, i);
        if (i == std::string_view::npos) return {};
        break;
      case '(': {
        // Inline options such as (?i) or (?x) change what follows.
        if (i + 2 < expr.size() && expr[i + 1] == '?') {
          const unsigned char o = static_cast<unsigned char>(expr[i + 2]);
          if (IsAsciiLetter(o) || o == '-' || o == '^') return {};
        }
        endRun();
        i = SkipGroup(expr, i);
        if (i == std::string_view::npos) return {};
        break;
      }
      case '|':
      case ')':
        return {};
      case '*':
      case '+':
      case '?':
        if (lastLen > 0) run.resize(run.size() - lastLen);
        endRun();
        ++i;
        break;
      case '{': {
        const size_t end = IntervalEnd(expr, i);
        if (end == std::string_view::npos) return {};
        if (lastLen > 0) run.resize(run.size() - lastLen);
        endRun();
        i = end;
        break;
      }
      case '.':
      case '^':
      case '$':
      case ']':
      case '}':
        endRun();
        ++i;
        break;
      default:
        if (!caseSensitive && !(c < 0x80 && !IsAsciiLetter(c))) {
          endRun();
        } else {
          run.push_back(static_cast<char>(c));
          lastLen = 1;
        }
        ++i;
        break;
    }
  }
  endRun();
  std::string best;
  for (std::string& r : runs) {
    if (r.size() > best.size()) best = std::move(r);
  }
  return best;
}

struct RegexProgram::Compiled {
  TextForm form = TextForm::Cp932;
  OnigRegex regex = nullptr;
  std::string literal;
  std::optional<Searcher> literalSearch;  // finds the literal's bytes with the fast kernels
  // Whether the expression holds nothing that a longer text can make fail where a line alone
  // matches (look-arounds, atomic groups, possessive quantifiers, \z, $): then a search over
  // many lines at once finds every line that holds a match, and each is searched alone.
  bool monotone = false;
  // Without a literal: the bytes a match can begin with, when the expression's first character
  // is sure to be one of a known set (CP932 and UTF-8 only).
  bool hasFirstBytes = false;
  std::array<bool, 256> firstBytes{};
  // Of a character of several bytes (below F0 in UTF-8), its first two bytes (b0 << 8 | b1).
  std::vector<bool> firstPairs;

  ~Compiled() {
    if (regex != nullptr) {
      std::lock_guard<std::mutex> hold(CompileLock());
      onig_free(regex);
    }
  }
};

RegexProgram::RegexProgram() = default;
RegexProgram::~RegexProgram() = default;

std::string_view RegexProgram::Literal(TextForm form) const {
  const auto& c = compiled_[static_cast<size_t>(form)];
  return c ? std::string_view(c->literal) : std::string_view();
}

namespace {

bool Monotone(std::string_view expr) {
  for (size_t i = 0; i < expr.size(); i += CharLengthAt(expr, i)) {
    if (CharLengthAt(expr, i) == 2) continue;
    const char c = expr[i];
    const char next = i + 1 < expr.size() ? expr[i + 1] : '\0';
    if (c == '\\') {
      if (std::strchr("zZGKAbB", next) != nullptr && next != '\0') return false;
      i += 1;  // the escaped character is no operator
      continue;
    }
    // Ruby's ^ and $ know LF alone: a line ending in CR is only a line to the search by lines.
    if (c == '$' || c == '^') return false;
    if (c == '(' && next == '?' && !(i + 2 < expr.size() && expr[i + 2] == ':')) return false;
    if ((c == '*' || c == '+' || c == '?' || c == '}') && next == '+') return false;
  }
  return true;
}

// The CP932 codes (single bytes as their value, pairs as lead << 8 | trail) of the characters in
// Oniguruma's Unicode property `name` (as written in \p{...}), tested on the unit each code reads
// as; nullopt when Unicode has no such property.
std::optional<std::vector<uint32_t>> PropertyCodes(std::string_view name) {
  const std::string expr = "\\p{" + std::string(name) + "}";
  std::u16string units;
  for (char c : expr) units.push_back(static_cast<unsigned char>(c));
  const std::string pattern = Utf16Bytes(units, true);
  OnigRegex regex = nullptr;
  OnigErrorInfo info{};
  {
    std::lock_guard<std::mutex> hold(CompileLock());
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    if (onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF16_LE,
                 ONIG_SYNTAX_RUBY, &info) != ONIG_NORMAL) {
      return std::nullopt;
    }
  }
  std::vector<uint32_t> codes;
  auto test = [&](uint32_t code, char16_t unit) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF),
                                    static_cast<unsigned char>(unit >> 8)};
    if (onig_match(regex, bytes, bytes + 2, bytes, nullptr, ONIG_OPTION_NONE) == 2) {
      codes.push_back(code);
    }
  };
  for (uint32_t b = 0; b < 0x80; ++b) test(b, static_cast<char16_t>(b));
  for (uint32_t b = 0xA1; b <= 0xDF; ++b) test(b, static_cast<char16_t>(0xFF61 + (b - 0xA1)));
  for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
      const char16_t unit =
          Cp932DoubleByteUnit(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
      if (unit != 0) test(lead << 8 | trail, unit);
    }
  }
  std::lock_guard<std::mutex> hold(CompileLock());
  onig_free(regex);
  return codes;
}

// A class of these codes as Oniguruma reads code values in the form's encoding.
std::string CodeClass(std::vector<uint32_t> codes, bool negated) {
  if (codes.empty()) return negated ? "(?m:.)" : "(?!)";
  std::sort(codes.begin(), codes.end());
  std::string out = negated ? "[^" : "[";
  char piece[40];
  for (size_t i = 0; i < codes.size();) {
    size_t j = i;
    while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1) ++j;
    std::snprintf(piece, sizeof piece, i == j ? "\\x{%X}" : "\\x{%X}-\\x{%X}", codes[i], codes[j]);
    out += piece;
    i = j + 1;
  }
  out += ']';
  return out;
}

// The EUC-JP code value of a CP932 code, 0 when it has none.
uint32_t EucCodeOf(uint32_t cp932) {
  std::string bytes;
  if (cp932 > 0xFF) bytes.push_back(static_cast<char>(cp932 >> 8));
  bytes.push_back(static_cast<char>(cp932 & 0xFF));
  const auto euc = Cp932ToEucJp(bytes);
  if (!euc || euc->empty() || euc->size() > 3) return 0;
  uint32_t code = 0;
  for (unsigned char b : *euc) code = code << 8 | b;
  return code;
}

// Oniguruma knows few properties in Shift_JIS and EUC-JP (no \p{Han}), and its own sets there
// differ from Unicode's: every \p{...} and \P{...} becomes the class of the characters Unicode
// puts in it, written as code values of the form, so that each form finds the same characters.
std::string WithUnicodeProperties(std::string_view cp932, TextForm form) {
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    const size_t n = CharLengthAt(cp932, i);
    if (n == 1 && cp932[i] == '\\' && i + 2 < cp932.size() &&
        (cp932[i + 1] == 'p' || cp932[i + 1] == 'P') && cp932[i + 2] == '{') {
      const size_t close = cp932.find('}', i + 3);
      if (close != std::string_view::npos) {
        std::string_view name = cp932.substr(i + 3, close - i - 3);
        bool negated = cp932[i + 1] == 'P';
        if (!name.empty() && name[0] == '^') {
          negated = !negated;
          name.remove_prefix(1);
        }
        if (auto codes = PropertyCodes(name)) {
          if (form == TextForm::EucJp) {
            for (uint32_t& code : *codes) code = EucCodeOf(code);
            std::erase(*codes, 0u);
          }
          out += CodeClass(std::move(*codes), negated);
          i = close + 1;
          continue;
        }
      }
    }
    // An escape's second character is never the start of another.
    const size_t take =
        n == 1 && cp932[i] == '\\' && i + 1 < cp932.size() ? 1 + CharLengthAt(cp932, i + 1) : n;
    out.append(cp932.substr(i, take));
    i += take;
  }
  return out;
}

// The expression's first atom when every match begins with a character it matches: a plain
// character, a class that is not negated or \p{...}, not followed by a quantifier that lets it
// be absent, in an expression without an alternation at its top level. Empty: none is sure.
std::string FirstAtom(std::string_view expr) {
  for (size_t i = 0; i < expr.size();) {
    const unsigned char c = static_cast<unsigned char>(expr[i]);
    if (CharLengthAt(expr, i) == 2) {
      i += 2;
    } else if (c == '\\') {
      i += 1 + (i + 1 < expr.size() ? CharLengthAt(expr, i + 1) : 0);
    } else if (c == '[') {
      i = SkipClass(expr, i);
      if (i == std::string_view::npos) return {};
    } else if (c == '(') {
      i = SkipGroup(expr, i);
      if (i == std::string_view::npos) return {};
    } else if (c == '|') {
      return {};
    } else {
      ++i;
    }
  }
  if (expr.empty()) return {};
  size_t end = 0;
  const unsigned char c = static_cast<unsigned char>(expr[0]);
  if (CharLengthAt(expr, 0) == 2) {
    end = 2;
  } else if (c == '[') {
    if (expr.size() > 1 && expr[1] == '^') return {};
    end = SkipClass(expr, 0);
  } else if (c == '\\' && expr.size() > 2 && expr[1] == 'p' && expr[2] == '{') {
    if (expr.size() > 3 && expr[3] == '^') return {};
    end = expr.find('}');
    if (end != std::string_view::npos) ++end;
  } else if (c < 0x80 && std::strchr("\\.^$()[]{}|*+?#", c) == nullptr && c > ' ') {
    end = 1;
  }
  if (end == 0 || end == std::string_view::npos) return {};
  if (end < expr.size()) {
    const char q = expr[end];
    if (q == '*' || q == '?') return {};
    if (q == '{' && (end + 1 >= expr.size() || expr[end + 1] == '0' || expr[end + 1] == ',')) {
      return {};
    }
  }
  return std::string(expr.substr(0, end));
}

// Marks the first byte of every character of the form that `atom` (compiled in the form's
// bytes) matches: each CP932 code, each Unicode unit of the basic plane in UTF-8 (and every
// lead byte of the other planes). Each character is tried twice in a row, so that a case fold
// to two characters matches too.
bool MarkFirstBytes(OnigRegex atom, TextForm form, std::array<bool, 256>& bytes,
                    std::vector<bool>& pairs) {
  pairs.assign(size_t{1} << 16, false);
  auto matches = [&](const unsigned char* one, size_t n) {
    unsigned char two[8];
    std::memcpy(two, one, n);
    std::memcpy(two + n, one, n);
    return onig_match(atom, two, two + 2 * n, two, nullptr, ONIG_OPTION_NONE) > 0;
  };
  if (form == TextForm::Cp932) {
    for (unsigned b = 0; b < 0x100; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      if (IsLeadByte(byte)) {
        for (unsigned t = 0x40; t <= 0xFC; ++t) {
          const unsigned char pair[2] = {byte, static_cast<unsigned char>(t)};
          if (Cp932DoubleByteUnit(byte, pair[1]) != 0 && matches(pair, 2)) {
            bytes[b] = true;
            pairs[b << 8 | t] = true;
          }
        }
      } else if (matches(&byte, 1)) {
        bytes[b] = true;
      }
    }
    return true;
  }
  if (form != TextForm::Utf8) return false;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::string utf8 = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(u)));
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t pair = utf8.size() > 1 ? size_t{b[0]} << 8 | b[1] : 0;
    if ((utf8.size() == 1 ? bytes[b[0]] : pairs[pair]) || !matches(b, utf8.size())) continue;
    bytes[b[0]] = true;
    if (utf8.size() > 1) pairs[pair] = true;
  }
  for (unsigned b = 0xF0; b <= 0xF4; ++b) bytes[b] = true;
  return true;
}

// "[" expression "]" and the message, as the other content errors are shaped.
std::string BadExpressionText(std::string_view cp932, std::string_view message) {
  std::string text = "[";
  text += Cp932ToUtf8Lossy(cp932);
  text += "]\n正規表現に誤りがあります: ";
  text += message;
  return text;
}

}  // namespace

Result<std::shared_ptr<const RegexProgram>> RegexProgram::Compile(std::string_view cp932,
                                                                  const RegexRules& rules) {
  std::shared_ptr<RegexProgram> program(new RegexProgram());
  program->rules_ = rules;
  const std::string literal = RequiredLiteral(cp932, rules.caseSensitive);
  const bool monotone = Monotone(cp932);
  OnigOptionType options = ONIG_OPTION_NONE;
  if (!rules.caseSensitive) options |= ONIG_OPTION_IGNORECASE;
  if (rules.multiLine) options |= ONIG_OPTION_MULTILINE;
  // CP932 first, whatever the forms: its message is the one the user reads the expression in.
  const TextForm order[] = {TextForm::Cp932, TextForm::Utf8, TextForm::Utf16Le, TextForm::Utf16Be,
                            TextForm::EucJp};
  for (TextForm form : order) {
    const bool wanted = (rules.forms & FormBit(form)) != 0;
    if (!wanted && form != TextForm::Cp932) continue;
    const bool ownSets = form == TextForm::Cp932 || form == TextForm::EucJp;
    const auto pattern =
        InForm(ownSets ? WithUnicodeProperties(cp932, form) : std::string(cp932), form);
    if (!pattern) continue;
    auto compiled = std::make_unique<Compiled>();
    compiled->form = form;
    OnigErrorInfo info{};
    int r = 0;
    {
      std::lock_guard<std::mutex> hold(CompileLock());
      OnigEncoding encodings[] = {ONIG_ENCODING_SJIS, ONIG_ENCODING_UTF8, ONIG_ENCODING_UTF16_LE,
                                  ONIG_ENCODING_UTF16_BE, ONIG_ENCODING_EUC_JP};
      onig_initialize(encodings, sizeof encodings / sizeof encodings[0]);
      const auto* begin = reinterpret_cast<const OnigUChar*>(pattern->data());
      r = onig_new(&compiled->regex, begin, begin + pattern->size(), options, EncodingOf(form),
                   ONIG_SYNTAX_RUBY, &info);
    }
    if (r != ONIG_NORMAL) {
      compiled->regex = nullptr;
      OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
      onig_error_code_to_str(text, r, &info);
      // The message quotes part of the expression in the form's encoding: CP932 here.
      return Failure{BadExpressionText(
          cp932, Cp932ToUtf8Lossy(reinterpret_cast<const char*>(static_cast<OnigUChar*>(text))))};
    }
    if (!wanted) continue;  // checked only, for its message
    if (!literal.empty()) {
      if (auto bytes = InForm(literal, form)) {
        compiled->literal = std::move(*bytes);
        Searcher::Forms forms;
        forms.primary = compiled->literal;
        MatchOptions exact;
        exact.byteListMode = true;
        compiled->literalSearch.emplace(forms, exact);
      }
    }
    compiled->monotone = monotone;
    if (!compiled->literalSearch && (form == TextForm::Cp932 || form == TextForm::Utf8)) {
      const std::string atom = FirstAtom(cp932);
      const auto atomPattern =
          atom.empty()
              ? std::nullopt
              : InForm(form == TextForm::Cp932 ? WithUnicodeProperties(atom, form) : atom, form);
      OnigRegex atomRegex = nullptr;
      if (atomPattern) {
        std::lock_guard<std::mutex> hold(CompileLock());
        OnigErrorInfo atomInfo{};
        const auto* begin = reinterpret_cast<const OnigUChar*>(atomPattern->data());
        if (onig_new(&atomRegex, begin, begin + atomPattern->size(), options, EncodingOf(form),
                     ONIG_SYNTAX_RUBY, &atomInfo) != ONIG_NORMAL) {
          atomRegex = nullptr;
        }
      }
      if (atomRegex != nullptr) {
        compiled->hasFirstBytes =
            MarkFirstBytes(atomRegex, form, compiled->firstBytes, compiled->firstPairs);
        std::lock_guard<std::mutex> hold(CompileLock());
        onig_free(atomRegex);
      }
    }
    program->forms_ |= FormBit(form);
    program->compiled_[static_cast<size_t>(form)] = std::move(compiled);
  }
  return std::shared_ptr<const RegexProgram>(std::move(program));
}

namespace {

// One search in one form over one piece of data.
class FormSearch {
 public:
  FormSearch(TextForm form, OnigRegex regex, const unsigned char* data, size_t size, size_t from,
             size_t to, const RegexPlace& place)
      : form_(form),
        regex_(regex),
        data_(data),
        size_(size),
        textStart_(from == 0),
        textEnd_(to >= size),
        place_(place),
        unit_(form == TextForm::Utf16Le || form == TextForm::Utf16Be ? 2 : 1) {
    region_ = onig_region_new();
    param_ = onig_new_match_param();
    if (param_ != nullptr) {
      onig_initialize_match_param(param_);
      onig_set_retry_limit_in_match_of_match_param(param_, RegexProgram::kRetryLimitInMatch);
      onig_set_retry_limit_in_search_of_match_param(param_, RegexProgram::kRetryLimitInSearch);
    }
  }
  ~FormSearch() {
    if (region_ != nullptr) onig_region_free(region_, 1);
    if (param_ != nullptr) onig_free_match_param(param_);
  }
  FormSearch(const FormSearch&) = delete;
  FormSearch& operator=(const FormSearch&) = delete;

  bool Usable() const { return region_ != nullptr && param_ != nullptr; }
  bool ByteUnits() const { return unit_ == 1; }
  bool gaveUp = false;

  // The first character start at or after p (at most size).
  size_t Align(size_t p) const {
    if (p >= size_) return size_;
    switch (form_) {
      case TextForm::Cp932:
        return Searcher::IsTrailByte(data_, p, place_.firstIsTrail) ? p + 1 : p;
      case TextForm::Utf8: {
        size_t q = p;
        while (q < size_ && q < p + 3 && (data_[q] & 0xC0) == 0x80) ++q;
        return q;
      }
      case TextForm::Utf16Le:
      case TextForm::Utf16Be:
        return ((p & 1) != 0) != place_.oddBase ? p + 1 : p;
      case TextForm::EucJp:
        return std::min(size_, p + EucPendingAt(data_, size_, p, 0, place_.eucPending));
      case TextForm::Iso2022Jp:
        break;
    }
    return p;
  }

  // Whether a line-break unit (LF or CR) starts at p, an aligned position.
  bool BreakAt(size_t p) const {
    if (p + unit_ > size_) return false;
    if (unit_ == 1) return data_[p] == '\n' || data_[p] == '\r';
    const unsigned char low = form_ == TextForm::Utf16Le ? data_[p] : data_[p + 1];
    const unsigned char high = form_ == TextForm::Utf16Le ? data_[p + 1] : data_[p];
    return high == 0 && (low == '\n' || low == '\r');
  }
  bool LfAt(size_t p) const {
    if (p + unit_ > size_) return false;
    if (unit_ == 1) return data_[p] == '\n';
    return form_ == TextForm::Utf16Le ? data_[p] == '\n' && data_[p + 1] == 0
                                      : data_[p] == 0 && data_[p + 1] == '\n';
  }
  bool UnitAligned(size_t p) const { return unit_ == 1 || ((p & 1) != 0) == place_.oddBase; }

  // The first break unit in [p, end), or end.
  size_t NextBreak(size_t p, size_t end) const {
    while (p < end) {
      const void* lf = std::memchr(data_ + p, '\n', end - p);
      const size_t lfAt =
          lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - data_) : end;
      const void* cr = std::memchr(data_ + p, '\r', lfAt - p);
      size_t at = cr ? static_cast<size_t>(static_cast<const unsigned char*>(cr) - data_) : lfAt;
      if (at >= end) return end;
      if (unit_ == 1) return at;
      // UTF-16: the byte must be the low byte of an aligned unit whose high byte is 0.
      const size_t unitStart = form_ == TextForm::Utf16Le ? at : at - std::min<size_t>(at, 1);
      if (UnitAligned(unitStart) && unitStart + 2 <= size_ && BreakAt(unitStart)) return unitStart;
      p = at + 1;
    }
    return end;
  }
  // The position after the last break unit in [low, p), or low when there is none; `found` says
  // whether one was.
  size_t LineStart(size_t p, size_t low, bool& found) const {
    found = false;
    for (size_t q = p; q > low;) {
      const void* lf = ::memrchr(data_ + low, '\n', q - low);
      const void* cr = ::memrchr(data_ + low, '\r', q - low);
      if (lf == nullptr && cr == nullptr) return low;
      const auto* hit = static_cast<const unsigned char*>(std::max(lf, cr, std::less<>()));
      const size_t at = static_cast<size_t>(hit - data_);
      const bool big = form_ == TextForm::Utf16Be;
      if (!(big && at == 0)) {
        const size_t unitStart = big ? at - 1 : at;
        if (unitStart >= low && UnitAligned(unitStart) && BreakAt(unitStart) &&
            unitStart + unit_ <= p) {
          found = true;
          return unitStart + unit_;
        }
      }
      q = at;
    }
    return low;
  }

  // The subject data[a .. b) searched for a match starting in [start, last] (last <= b).
  // `lines`: the subject is (part of) one line.
  std::optional<RegexHit> Run(size_t a, size_t b, size_t start, size_t last, bool lines) {
    if (start < a || start > last || last > b) return std::nullopt;
    OnigOptionType options = ONIG_OPTION_NONE;
    const bool textStart = a == 0 && textStart_;
    const bool textEnd = b == size_ && textEnd_;
    const bool bol = textStart || (a >= unit_ && (lines ? BreakAt(a - unit_) : LfAt(a - unit_)));
    const bool eol = textEnd || (lines ? BreakAt(b) : LfAt(b));
    if (!bol) options |= ONIG_OPTION_NOTBOL;
    if (!eol) options |= ONIG_OPTION_NOTEOL;
    if (!textStart) options |= ONIG_OPTION_NOT_BEGIN_STRING;
    if (!textEnd) options |= ONIG_OPTION_NOT_END_STRING;
    // Otherwise the whole rest of the subject is Oniguruma's range: with an exact string in the
    // expression it bounds where that string ends, not where a match starts (a hit past `last`
    // is dropped below: it is the leftmost one).
    // One start is tried there alone: a match anchored at it (Oniguruma's search with start ==
    // range runs backwards, and its optimizations can pass such a match by).
    const int r = start == last
                      ? onig_match_with_param(regex_, data_ + a, data_ + b, data_ + start, region_,
                                              options, param_)
                      : onig_search_with_param(regex_, data_ + a, data_ + b, data_ + start,
                                               data_ + b, region_, options, param_);
    if (r == ONIG_MISMATCH) return std::nullopt;
    if (r < 0) {
      gaveUp = true;
      return std::nullopt;
    }
    const size_t s = static_cast<size_t>(region_->beg[0]) + a;
    const size_t e = static_cast<size_t>(region_->end[0]) + a;
    if (s < start || s > last) return std::nullopt;
    return RegexHit{s, e >= s ? e - s : 0};
  }

  // Whether p is the LF of a CR LF pair: it belongs to the line before.
  bool InsideCrLf(size_t p) const {
    return p >= unit_ && LfAt(p) && BreakAt(p - unit_) && !LfAt(p - unit_);
  }

  // Line mode: the first match in the line holding q that starts in [q, last].
  std::optional<RegexHit> InLine(size_t q, size_t last) {
    if (InsideCrLf(q)) q += unit_;
    if (q > last) return std::nullopt;
    const size_t W = RegexProgram::kWindow;
    const size_t reach = W + RegexProgram::kContext;
    // Tries close together in one line (each candidate of a first-byte filter) share its ends.
    size_t ls = 0;
    if (lineKnown_ && q >= lineStart_ && q < lineEnd_) {
      ls = lineStart_;
    } else {
      bool found = false;
      ls = LineStart(q, q > reach ? Align(q - reach) : 0, found);
      lineKnown_ = false;
    }
    size_t s = q;
    while (!gaveUp) {
      size_t le = 0;
      if (lineKnown_ && s >= lineStart_ && s < lineEnd_ && (lineEnded_ || s + W <= lineEnd_)) {
        le = lineEnd_;
      } else {
        const size_t limit = std::min(size_, s + 2 * W);
        le = NextBreak(s, limit);
        lineKnown_ = true;
        lineStart_ = ls;
        lineEnd_ = le;
        lineEnded_ = le < limit || le == size_;
      }
      const size_t stop = std::min({last, le, s + W});
      const size_t a = std::max(ls, ContextStart(s));
      if (auto hit = Run(a, le, s, stop, true)) return hit;
      if (stop >= last || stop >= le) break;
      s = Align(stop + 1);
    }
    return std::nullopt;
  }

  // The first byte of the line after the one holding q, or size.
  size_t NextLine(size_t q) const {
    size_t at = NextBreak(q, size_);
    if (at >= size_) return size_;
    at += unit_;
    if (InsideCrLf(at)) at += unit_;
    return std::min(at, size_);
  }

  size_t ContextStart(size_t p) const {
    return p > RegexProgram::kContext ? Align(p - RegexProgram::kContext) : 0;
  }

 private:
  TextForm form_;
  OnigRegex regex_;
  const unsigned char* data_;
  size_t size_;
  bool textStart_;
  bool textEnd_;
  RegexPlace place_;
  size_t unit_;
  OnigRegion* region_ = nullptr;
  OnigMatchParam* param_ = nullptr;
  // The line InLine last worked in: [lineStart_, lineEnd_), lineEnded_ when lineEnd_ is its
  // real end (a break or the data's end) rather than the window's.
  bool lineKnown_ = false;
  size_t lineStart_ = 0;
  size_t lineEnd_ = 0;
  bool lineEnded_ = false;
};

}  // namespace

RegexFound RegexProgram::Find(TextForm form, const unsigned char* data, size_t size, size_t from,
                              size_t to, const RegexPlace& place) const {
  to = std::min(to, size);
  const auto& compiled = compiled_[static_cast<size_t>(form)];
  if (!compiled || from >= to) return {};
  FormSearch search(form, compiled->regex, data, size, from, to, place);
  if (!search.Usable()) return {std::nullopt, true};
  const size_t first = search.Align(from);
  const size_t last = to - 1;  // starts decided here: [from, to)
  if (first > last) return {};
  const bool lines = !rules_.multiLine;

  if (!compiled->literalSearch && compiled->hasFirstBytes) {
    // Only where a byte a match can begin with lies: one anchored try there.
    const std::array<bool, 256>& begins = compiled->firstBytes;
    const std::vector<bool>& pairs = compiled->firstPairs;
    const bool sjis = form == TextForm::Cp932;
    for (size_t c = first; c <= last; ++c) {
      while (c <= last && !begins[data[c]]) ++c;
      if (c > last) break;
      // A character of two or more bytes is one the atom matches only by its first two.
      const unsigned char b0 = data[c];
      const bool several = sjis ? IsLeadByte(b0) : b0 >= 0xC2 && b0 < 0xF0;
      if (several && c + 1 < size && !pairs[size_t{b0} << 8 | data[c + 1]]) continue;
      if (search.Align(c) != c) continue;  // a second byte: its character was tried before
      auto hit =
          lines ? search.InLine(c, c) : search.Run(search.ContextStart(c), size, c, c, false);
      if (search.gaveUp) return {std::nullopt, true};
      if (hit) return {hit, false};
    }
    return {};
  }
  if (!compiled->literalSearch) {
    if (!lines) {
      auto hit = search.Run(search.ContextStart(first), size, first, last, false);
      return {hit, search.gaveUp};
    }
    for (size_t q = first; q <= last;) {
      size_t candidate = q;
      if (compiled->monotone) {
        // Over many lines at once: only a line where this finds a match can hold one.
        auto hint = search.Run(search.ContextStart(q), size, q, last, false);
        if (!hint) return {std::nullopt, search.gaveUp};
        candidate = hint->start;
      }
      if (auto hit = search.InLine(candidate, last)) return {hit, false};
      if (search.gaveUp) return {std::nullopt, true};
      const size_t next = search.NextLine(candidate);
      if (next <= q) break;
      q = search.Align(next);
    }
    return {std::nullopt, search.gaveUp};
  }

  // Around each place the literal lies: a match that holds it starts at most kWindow bytes
  // before it.
  const Searcher& literal = *compiled->literalSearch;
  const size_t litLen = compiled->literal.size();
  size_t tried = first;  // starts below this are decided
  const size_t literalEnd = std::min(size, to + kWindow + litLen);
  for (size_t p = first; p < literalEnd;) {
    const auto at = literal.Find(data, literalEnd, p, literalEnd);
    if (!at) break;
    const size_t q = *at;
    const size_t low = search.Align(std::max(tried, q > kWindow ? q - kWindow : size_t{0}));
    const size_t high = std::min(q, last);
    if (low <= high) {
      std::optional<RegexHit> hit;
      if (lines) {
        // Starts in the line holding q only.
        bool found = false;
        hit = search.InLine(search.LineStart(q, low, found), high);
      } else {
        hit = search.Run(search.ContextStart(low), std::min(size, q + 1 + kWindow + litLen), low,
                         high, false);
      }
      if (!hit && !search.gaveUp && place.binary && q <= last && search.ByteUnits()) {
        const size_t end = lines ? search.NextBreak(q, std::min(size, q + 2 * kWindow))
                                 : std::min(size, q + 1 + kWindow + litLen);
        hit = search.Run(q, end, q, q, lines);
      }
      if (search.gaveUp) return {std::nullopt, true};
      if (hit) return {hit, false};
      tried = high + 1;
    }
    p = q + 1;
  }
  return {};
}

}  // namespace corvela
