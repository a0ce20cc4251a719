// corvela convert: the byte list of a text in CP932, UTF-8 or UTF-16, as the converter
// dialog writes it.
#include <optional>
#include <string>
#include <string_view>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "engine/ByteList.h"

namespace corvela::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: corvela convert [--utf8 | --utf16 [--big-endian]] TEXT\n"
    "\n"
    "Prints the bytes of TEXT (UTF-8, taken as its Shift-JIS form) as a byte list,\n"
    "for example 0xE3,0x81,0x82. Without an encoding option the bytes are Shift-JIS.\n"
    "\n"
    "options:\n"
    "  --utf8        the UTF-8 bytes\n"
    "  --utf16       the UTF-16 bytes, little-endian\n"
    "  --big-endian  with --utf16: big-endian\n"
    "  -h, --help    show this help";

}  // namespace

// The text is turned into CP932 first and each other form is made from that, so a character the
// CP932 step refuses is an error even with --utf8 or --utf16.
int RunConvert(int argc, char** argv, int first) {
  ArgReader reader(argc, argv, first);
  bool utf8 = false;
  bool utf16 = false;
  bool bigEndian = false;
  bool help = false;
  reader.Flag("utf8", 0, &utf8);
  reader.Flag("utf16", 0, &utf16);
  reader.Flag("big-endian", 0, &bigEndian);
  reader.Flag("help", 'h', &help);
  reader.Parse();
  if (help) {
    PrintLine(kUsage);
    return 0;
  }
  // After these two checks at most one of the conversions below runs, and the byte order is set
  // only where it has a meaning.
  if (utf8 && utf16) throw UsageError{"--utf8 and --utf16 exclude each other"};
  if (bigEndian && !utf16) throw UsageError{"--big-endian needs --utf16"};
  const auto& operands = reader.Operands();
  if (operands.size() != 1) throw UsageError{"expected one TEXT (see --help)"};

  std::string text;
  CompileOutcome typed = TypedTextToCp932(operands.front(), text);
  if (!typed.ok()) throw UsageError{typed.error()};

  // Starts as the CP932 bytes, the default output; an encoding option replaces them, and a
  // conversion that fails leaves the optional empty for the check below.
  std::optional<std::string> bytes = text;
  if (utf8) bytes = ToUtf8(text);
  // The last argument asks for little-endian, hence the negation: U+3042 gives 0x42,0x30 by
  // default and 0x30,0x42 with --big-endian.
  if (utf16) bytes = ToUtf16(text, !bigEndian);
  if (!bytes) throw UsageError{"the text has no such form"};  // not reached for typed text
  PrintLine(ToByteList(*bytes));
  return 0;
}

}  // namespace corvela::cli
