// What passes between the main program and the help program, on both sides: the target (the
// help page's path with an optional anchor), the request payload that carries it to a running
// help program, and the frame that carries the payload over the help program's socket.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvela::help {

// The five bytes that open every help request; a payload without them is ignored.
inline constexpr std::string_view kHelpRequestMarker = "VtHlp";
// The help page, in the help folder beside the main program.
inline constexpr std::string_view kHelpPageName = "CorvelaBeta.html";
// A target is a path and an anchor: a payload beyond this is no request and is not read.
inline constexpr std::size_t kMaxHelpPayload = std::size_t{64} * 1024;
// Every frame opens with the payload's length, 4 bytes little-endian.
inline constexpr std::size_t kHelpFrameHeaderSize = 4;
// The one byte the help program answers to every frame it has read whole.
inline constexpr char kHelpReply = 1;

// helpFolder (ending in "/") + the page's name + anchor (empty or beginning with "#"). A plain
// path: never escaped, never a URL.
std::string HelpTarget(std::string_view helpFolder, std::string_view anchor);

// The marker immediately followed by the target: no separator, terminator or quotes.
std::string HelpRequestPayload(std::string_view target);

// The length header and the payload for `target`; nothing when the payload would be larger than
// kMaxHelpPayload.
std::optional<std::string> HelpRequestFrame(std::string_view target);

// The receiving side: the payload is read up to its first NUL; when that text opens with the
// marker (compared exactly), the rest is the target. Anything else is no request.
std::optional<std::string> HelpRequestTarget(std::string_view payload);

// Collects one frame from a byte stream, however the bytes are split. Memory stays below
// kMaxHelpPayload plus the header: a larger length is refused before any payload is kept.
class HelpFrameReader {
 public:
  enum class Status { NeedMore, Complete, Oversized };

  // Takes the next bytes; once Complete or Oversized, later bytes change nothing.
  Status Feed(std::string_view bytes);
  Status Current() const { return status_; }
  // The payload, once Complete.
  const std::string& Payload() const { return payload_; }

 private:
  Status status_ = Status::NeedMore;
  std::string header_;
  std::size_t length_ = 0;
  std::string payload_;
};

}  // namespace corvela::help
