/*
 * Turns command-line arguments into search options and a compiled pattern. Options are first
 * declared on an ArgReader, each tied to a bool or a setter; Parse then writes through those ties
 * and collects the operands. The boxes, converted texts and pattern are worked out from the stored
 * values afterwards, so they hold only once Parse has returned. Bad input at either stage is
 * thrown as a UsageError.
 */
#include "cli/CliArgs.h"

#include <cstdio>

namespace corvela::cli {

ArgReader::ArgReader(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
}

void ArgReader::Flag(std::string longName, char shortName, bool* target) {
  specs_[std::move(longName)] = Spec{shortName, false, target, nullptr};
}

void ArgReader::Value(std::string longName, char shortName,
                      std::function<void(const std::string&)> set) {
  specs_[std::move(longName)] = Spec{shortName, true, nullptr, std::move(set)};
}

void ArgReader::Parse() {
  bool onlyOperands = false;
  for (size_t i = 0; i < args_.size(); ++i) {
    const std::string& a = args_[i];
    // A lone "-" and an empty argument are operands too, being shorter than two characters.
    if (onlyOperands || a.size() < 2 || a[0] != '-') {
      operands_.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyOperands = true;
      continue;
    }
    std::string name;
    std::string inlineValue;
    bool hasInline = false;
    const Spec* spec = nullptr;
    if (a[1] == '-') {
      name = a.substr(2);
      // Split at the first "=", so "--content=a=b" gives the value "a=b".
      if (auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
        hasInline = true;
      }
      auto it = specs_.find(name);
      if (it != specs_.end()) spec = &it->second;
    } else {
      for (auto& [longName, s] : specs_) {
        // A short name of 0 matches nothing, since an argument holds no zero byte.
        if (s.shortName == a[1]) {
          name = longName;
          spec = &s;
        }
      }
      // "-C3": a short option's value may follow it at once, as grep reads it.
      if (a.size() > 2) {
        // Short flags cannot be bundled: for a flag, "-xy" is refused as unknown.
        if (spec == nullptr || !spec->takesValue) spec = nullptr;
        inlineValue = a.substr(2);
        hasInline = true;
      }
    }
    if (spec == nullptr) throw UsageError{"unknown option: " + a};
    if (!spec->takesValue) {
      if (hasInline) throw UsageError{"option --" + name + " takes no value"};
      *spec->flag = true;
      continue;
    }
    if (!hasInline) {
      if (i + 1 >= args_.size()) throw UsageError{"option --" + name + " needs a value"};
      // The next argument is taken whatever it looks like: "-e --case" searches for "--case".
      inlineValue = args_[++i];
    }
    spec->set(inlineValue);
  }
}

// The reader keeps pointers into this object, which must stay in place until Parse is done.
void ContentOptions::Declare(ArgReader& reader) {
  reader.Value("content", 'e', [this](const std::string& v) { contentUtf8 = v; });
  reader.Flag("options", 0, &boxes.optionsOn);
  reader.Flag("case", 0, &boxes.caseSensitive);
  reader.Flag("fold-width", 0, &fullHalfUnticked);
  reader.Flag("comma-text", 0, &boxes.commaIsText);
  reader.Flag("skip-newlines", 0, &boxes.skipLineBreaks);
  reader.Flag("utf16", 0, &boxes.searchUtf16);
  reader.Flag("regex", 0, &boxes.regex);
  reader.Value("encoding", 0, [this](const std::string& v) {
    const auto forms = ParseTextForms(v);
    if (!forms) {
      throw UsageError{
          "--encoding wants auto, cp932, utf8, utf16le, utf16be, eucjp or iso2022jp (several with "
          "commas), not '" +
          v + "'"};
    }
    // Repeated --encoding options add up rather than replace each other.
    boxes.textForms |= *forms;
    formsGiven = true;
  });
  reader.Value("name", 0, [this](const std::string& v) { nameBoxUtf8 = v; });
  reader.Flag("exclude-names", 0, &boxes.excludeNames);
  reader.Flag("documents", 0, &documents);
  reader.Flag("no-documents", 0, &noDocuments);
}

OptionBoxes ContentOptions::Boxes() const {
  OptionBoxes b = boxes;
  b.distinguishWidthKana = !fullHalfUnticked;
  // Checked here because Parse sees one option at a time, in either order.
  if (documents && noDocuments) throw UsageError{"--documents and --no-documents contradict"};
  b.searchDocuments = !noDocuments;
  // No --encoding means all forms, while CP932 alone becomes kNoFormChoice; a mix such as
  // "cp932,utf8" stays as given.
  if (!formsGiven) {
    b.textForms = kAllTextForms;
  } else if (b.textForms == FormBit(TextForm::Cp932)) {
    b.textForms = kNoFormChoice;
  }
  return b;
}

namespace {
std::string ToCp932OrThrow(const std::string& utf8) {
  std::string out;
  CompileOutcome r = TypedTextToCp932(utf8, out);
  if (!r.ok()) throw UsageError{r.error()};
  return out;
}
}  // namespace

std::string ContentOptions::ContentCp932() const {
  return ToCp932OrThrow(contentUtf8);
}
std::string ContentOptions::NameBoxCp932() const {
  return ToCp932OrThrow(nameBoxUtf8);
}

// Compiles first, so a content the compiler refuses reports that error before the line-break rule
// is applied.
CompiledPattern CompileOrThrow(const ContentOptions& options) {
  CompiledPattern pattern;
  const OptionBoxes boxes = options.Boxes();
  CompileOutcome r = CompileSearchContent(options.ContentCp932(), options.NameBoxCp932(), boxes,
                                          ConverterState{}, pattern);
  if (!r.ok()) throw UsageError{r.error()};
  // The window's content box holds one line, and a history stores the content on one line; a
  // byte list as typed has no line breaks in its text.
  const bool typedByteList = pattern.ByteListMode && !boxes.searchUtf16;
  // Looks at the text as typed, in UTF-8. A byte list with UTF-16 ticked falls under the rule as
  // well.
  if (!typedByteList && options.contentUtf8.find_first_of("\r\n") != std::string::npos) {
    throw UsageError{
        "a text content cannot hold a line break (CR or LF); search line-break bytes with a "
        "byte list such as \",13,10\""};
  }
  return pattern;
}

// Converts the texts again from UTF-8 without compiling them, and throws as Boxes() and the
// conversions do.
SearchOptions OptionsFrom(const ContentOptions& options) {
  SearchOptions search;
  search.content = options.ContentCp932();
  search.nameBox = options.NameBoxCp932();
  search.boxes = options.Boxes();
  return search;
}

void PrintLine(std::string_view text) {
  // Written by length, since a string_view need not end in a zero byte.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace corvela::cli
