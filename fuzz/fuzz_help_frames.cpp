// Any bytes as the help program's socket stream, split wherever the first byte says: the frame
// reader ends the same however the bytes come, never keeps more than a payload's bound, and a
// target it reads is framed again to the same target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "help/HelpWire.h"

using corvela::help::HelpFrameReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] % 17 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  HelpFrameReader whole;
  whole.Feed(stream);
  HelpFrameReader pieces;
  for (size_t at = 0; at < stream.size(); at += step) pieces.Feed(stream.substr(at, step));
  if (whole.Current() != pieces.Current()) std::abort();
  if (whole.Current() != HelpFrameReader::Status::Complete) return 0;
  if (whole.Payload() != pieces.Payload()) std::abort();
  if (whole.Payload().size() > corvela::help::kMaxHelpPayload) std::abort();

  const auto target = corvela::help::HelpRequestTarget(whole.Payload());
  if (!target) return 0;
  const auto frame = corvela::help::HelpRequestFrame(*target);
  if (!frame) std::abort();  // no larger than the payload it came in
  HelpFrameReader back;
  if (back.Feed(*frame) != HelpFrameReader::Status::Complete) std::abort();
  if (corvela::help::HelpRequestTarget(back.Payload()) != target) std::abort();
  return 0;
}
