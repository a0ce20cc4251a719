// corvela compile: the byte forms a content compiles to, one key=value line each.
#include <string>
#include <string_view>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "engine/Cp932.h"
#include "engine/TextHelpers.h"

namespace corvela::cli {
namespace {

// Compiles one content and prints the resulting pattern as key=value lines in a fixed order.
// RunCompile fills a ContentOptions through the reader, gives it to CompileOrThrow and passes the
// pattern's fields to PrintKey. UsageError is not caught here, and compiling comes before the
// first key, so a refused content leaves no partial listing.
constexpr std::string_view kUsage =
    "usage: corvela compile [OPTIONS]\n"
    "\n"
    "Compiles a search content as the Start button does and prints its byte forms as\n"
    "key=value lines: mode, primary, allalnum, wide, variants, hiragana, katakana,\n"
    "widehiragana, widekatakana, historyname. Bytes are upper-case hex pairs.\n"
    "\n"
    "options:\n"
    "  -e, --content TEXT  the content (UTF-8; a comma makes it a byte list)\n"
    "  --options           the options panel is ticked (gated boxes in force)\n"
    "  --case              tell upper and lower case apart\n"
    "  --fold-width        do not tell full/half width and katakana/hiragana apart\n"
    "  --comma-text        a comma is part of the text\n"
    "  --skip-newlines     skip line breaks in the data\n"
    "  --utf16             search the UTF-16LE bytes of the text\n"
    "  --regex             the content is a regular expression: checked, and shown as typed\n"
    "  --name FILTERS      the file-name box (filters separated by \"/\")\n"
    "  --exclude-names     invert the name filter\n"
    "  -h, --help          show this help\n"
    "\n"
    "A content that cannot be compiled prints its message on standard error; exit 2.\n";

// The value is written as given, without quoting; an empty one still leaves its key, as in
// "wide=".
void PrintKey(std::string_view key, std::string_view value) {
  std::string line(key);
  line += '=';
  line += value;
  PrintLine(line);
}

}  // namespace

int RunCompile(int argc, char** argv, int first) {
  ArgReader reader(argc, argv, first);
  ContentOptions options;
  options.Declare(reader);
  bool help = false;
  // Parse() writes through this pointer, so the flag is declared first and help must outlive the
  // call.
  reader.Flag("help", 'h', &help);
  reader.Parse();
  // Help is answered before the operand check, so a stray operand beside -h still returns 0.
  if (help) {
    // PrintLine gets the usage text without its final newline, just as PrintKey passes lines
    // without one.
    PrintLine(kUsage.substr(0, kUsage.size() - 1));
    return 0;
  }
  if (!reader.Operands().empty()) {
    throw UsageError{"unexpected operand '" + reader.Operands().front() +
                     "' (give the content with -e)"};
  }

  const CompiledPattern p = CompileOrThrow(options);
  PrintKey("mode", p.ByteListMode ? "bytelist" : "text");
  PrintKey("primary", HexBytes(p.PrimaryPattern, " "));
  PrintKey("allalnum", p.AllAlnum ? "1" : "0");
  // The wide forms exist only when the content has a UTF-16 form.
  PrintKey("wide", p.HasWide ? HexBytes(p.WidePrimary, " ") : "");
  // The variant forms count only when this is 1; otherwise their keys are printed empty, not left
  // out.
  PrintKey("variants", p.VariantsBuilt ? "1" : "0");
  PrintKey("hiragana", p.VariantsBuilt ? HexBytes(p.HiraganaVariant, " ") : "");
  PrintKey("katakana", p.VariantsBuilt ? HexBytes(p.KatakanaVariant, " ") : "");
  // Both conditions are needed: with variants built but no UTF-16 form, hiragana= is filled while
  // widehiragana= stays empty.
  const bool wideVariants = p.VariantsBuilt && p.HasWide;
  PrintKey("widehiragana", wideVariants ? HexBytes(p.WideHiraganaVariant, " ") : "");
  PrintKey("widekatakana", wideVariants ? HexBytes(p.WideKatakanaVariant, " ") : "");
  PrintKey("historyname", Cp932ToUtf8Lossy(p.HistoryName));
  return 0;
}

}  // namespace corvela::cli
