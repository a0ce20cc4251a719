// A small argument reader shared by the subcommands, and the options that mirror the main
// window's boxes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Pattern.h"
#include "engine/SearchOptions.h"

namespace corvela::cli {

// Raised for a bad command line; main prints the message and exits 2.
struct UsageError {
  std::string message;
};

// Reads "--name value", "--name=value", "-x value" and flags, leaving the rest as operands.
class ArgReader {
 public:
  ArgReader(int argc, char** argv, int first);

  // Declare before Parse(): a flag (no value) or an option taking a value.
  void Flag(std::string longName, char shortName, bool* target);
  void Value(std::string longName, char shortName, std::function<void(const std::string&)> set);
  void Parse();  // throws UsageError

  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  struct Spec {
    char shortName;
    bool takesValue;
    bool* flag;
    std::function<void(const std::string&)> set;
  };
  std::vector<std::string> args_;
  std::map<std::string, Spec> specs_;
  std::vector<std::string> operands_;
};

// The options every content-related subcommand shares.
struct ContentOptions {
  std::string contentUtf8;
  std::string nameBoxUtf8;
  bool fullHalfUnticked = false;  // --fold-width
  OptionBoxes boxes;              // textForms: the encodings given, see Boxes()
  bool formsGiven = false;        // --encoding was given
  bool documents = false;         // --documents (the default)
  bool noDocuments = false;       // --no-documents: Office, OpenDocument and PDF files as bytes

  void Declare(ArgReader& reader);
  // Boxes with the width box and the encodings applied; call after Parse(). As a fresh settings
  // file ticks "文字コード自動", every encoding is searched unless --encoding says otherwise;
  // "cp932" alone is the search without that box (CP932, and UTF-16LE in .doc files).
  OptionBoxes Boxes() const;
  // Content and name box in CP932; throws UsageError with the message of a refused character.
  std::string ContentCp932() const;
  std::string NameBoxCp932() const;
};

// Compiles the content as the Start button does; throws UsageError with the compile message,
// and for a text content holding a line break.
CompiledPattern CompileOrThrow(const ContentOptions& options);

// The options a run would start with (no size or date filters).
SearchOptions OptionsFrom(const ContentOptions& options);

// Writes `text` to standard output as it stands.
void PrintLine(std::string_view text);

}  // namespace corvela::cli
