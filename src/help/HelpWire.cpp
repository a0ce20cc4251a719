/*
 * Builds and reads help requests. A sender joins folder, page and anchor into a target and frames
 * it with HelpRequestFrame; a receiver feeds stream bytes to HelpFrameReader until it is Complete,
 * then gives the payload to HelpRequestTarget, which strips the marker.
 */
#include "help/HelpWire.h"

#include <algorithm>
#include <cstdint>

namespace corvela::help {

std::string HelpTarget(std::string_view helpFolder, std::string_view anchor) {
  std::string target(helpFolder);
  target += kHelpPageName;
  target += anchor;
  return target;
}

std::string HelpRequestPayload(std::string_view target) {
  std::string payload(kHelpRequestMarker);
  payload += target;
  return payload;
}

std::optional<std::string> HelpRequestFrame(std::string_view target) {
  const std::size_t length = kHelpRequestMarker.size() + target.size();
  if (length > kMaxHelpPayload) return std::nullopt;
  std::string frame;
  frame.reserve(kHelpFrameHeaderSize + length);
  // Lowest byte first: a 295-byte target and the 5-byte marker make 300, sent as 2C 01 00 00.
  for (std::size_t i = 0; i < kHelpFrameHeaderSize; ++i) {
    frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  frame += HelpRequestPayload(target);
  return frame;
}

std::optional<std::string> HelpRequestTarget(std::string_view payload) {
  // Without a NUL, find gives npos and the whole payload is kept.
  const std::string_view text = payload.substr(0, payload.find('\0'));
  if (!text.starts_with(kHelpRequestMarker)) return std::nullopt;
  return std::string(text.substr(kHelpRequestMarker.size()));
}

HelpFrameReader::Status HelpFrameReader::Feed(std::string_view bytes) {
  if (status_ != Status::NeedMore) return status_;
  if (header_.size() < kHelpFrameHeaderSize) {
    const std::size_t take = std::min(bytes.size(), kHelpFrameHeaderSize - header_.size());
    header_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (header_.size() < kHelpFrameHeaderSize) return status_;
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kHelpFrameHeaderSize; ++i) {
      // The unsigned cast keeps a byte of 0x80 or more from sign-extending over the higher ones.
      length |= std::uint32_t(static_cast<unsigned char>(header_[i])) << (8 * i);
    }
    if (length > kMaxHelpPayload) return status_ = Status::Oversized;
    length_ = length;
    payload_.reserve(length_);
  }
  // Bytes beyond the stated length are dropped; a length of 0 completes at once.
  payload_.append(bytes.substr(0, length_ - payload_.size()));
  if (payload_.size() == length_) status_ = Status::Complete;
  return status_;
}

}  // namespace corvela::help
