// The message between the main program and the help program: target, payload, frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/HelpWire.h"

namespace corvela::help {
namespace {

using namespace std::string_literals;

// Checks the byte format of a help request from the inside out: the target built from a folder and
// an anchor, the payload that puts a marker before it, and the frame that puts a length before the
// payload. Most of what the sending functions build is fed back through the receiving ones, so
// both ends are held to one layout. Literal byte strings pin that layout down apart from the round
// trips. No socket is involved.
const std::string kMarker(kHelpRequestMarker);

// The folder must end in a slash and the anchor brings its own "#"; both are joined as they are,
// so the blank in "My Tools" does not become %20.
TEST(HelpTarget, PagePathWithTheWindowsAnchorNeverEscaped) {
  const std::string folder = "/opt/My Tools/Help/";
  EXPECT_EQ(HelpTarget(folder, ""), "/opt/My Tools/Help/CorvelaBeta.html");
  EXPECT_EQ(HelpTarget(folder, "#fileview"), "/opt/My Tools/Help/CorvelaBeta.html#fileview");
  EXPECT_EQ(HelpTarget(folder, "#BinaryView"), "/opt/My Tools/Help/CorvelaBeta.html#BinaryView");
}

TEST(HelpPayload, MarkerThenTargetWithoutQuotesOrTerminator) {
  const std::string target = HelpTarget("/opt/My Tools/Help/", "#BinaryView");
  const std::string payload = HelpRequestPayload(target);
  EXPECT_EQ(payload.size(), 5 + target.size());
  EXPECT_EQ(payload, kMarker + target);
  EXPECT_EQ(kMarker.size(), 5u);
}

TEST(HelpPayload, ReceiverTakesTheTextAfterAnExactMarkerUpToTheFirstNul) {
  struct Case {
    std::string payload;
    std::optional<std::string> target;
  };
  // The s suffix keeps the NUL inside a literal; without it the string would end there and the
  // case would test a shorter payload. An empty target is still a request, while nullopt means
  // there was none.
  const std::vector<Case> cases = {
      {kMarker + "/a b/Help/CorvelaBeta.html#fileview", "/a b/Help/CorvelaBeta.html#fileview"},
      {kMarker, ""},                                 // the marker alone: an empty target
      {kMarker + "/x\0/y"s, "/x"},                   // the target ends at a NUL
      {"vthlp/x", std::nullopt},                     // letter case differs: no request
      {"VTHLP/x", std::nullopt},                     //
      {"VtHl", std::nullopt},                        // shorter than the marker
      {"", std::nullopt},                            //
      {"VtH\0lp/x"s, std::nullopt},                  // a NUL inside the marker
      {"xVtHlp/x", std::nullopt},                    // the marker must open the payload
      {"\xff\xfe" + kMarker, std::nullopt},          //
      {kMarker + "\x82\xa0.html", "\x82\xa0.html"},  // target bytes pass as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HelpRequestTarget(c.payload), c.target) << "payload " << c.payload;
  }
}

// Feeds `bytes` in slices of `piece`, the last one shorter if need be, and gives the status after
// the last slice. It goes on feeding after Complete. `piece` must not be 0, or the loop would not
// advance.
HelpFrameReader::Status FeedInPieces(HelpFrameReader& reader, const std::string& bytes,
                                     size_t piece) {
  HelpFrameReader::Status status = reader.Current();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    status = reader.Feed(std::string_view(bytes).substr(at, piece));
  }
  return status;
}

TEST(HelpFrame, LengthFirstLittleEndianThenThePayload) {
  const std::optional<std::string> frame = HelpRequestFrame("/h");
  ASSERT_TRUE(frame);
  // The length counts the payload alone: 5 marker bytes and 2 of "/h" make 7, lowest byte first.
  EXPECT_EQ(*frame, "\x07\x00\x00\x00"s + kMarker + "/h");
}

TEST(HelpFrame, ReadWholeHoweverTheBytesAreSplit) {
  const std::string target = HelpTarget("/Program Files/Help/", "#fileview");
  const std::string frame = *HelpRequestFrame(target);
  // Pieces of 1 and 3 split the length field, 4 ends exactly with it, and 5 takes the first
  // payload byte along. In the last round the frame comes whole and "trailing" after it, which
  // must change neither status nor payload.
  for (size_t piece : {size_t(1), size_t(3), size_t(4), size_t(5), frame.size()}) {
    HelpFrameReader reader;
    EXPECT_EQ(FeedInPieces(reader, frame + "trailing", piece), HelpFrameReader::Status::Complete)
        << "pieces of " << piece;
    EXPECT_EQ(HelpRequestTarget(reader.Payload()), target) << "pieces of " << piece;
  }
}

TEST(HelpFrame, StopsShortOfACompleteFrameUntilTheLastByte) {
  const std::string frame = *HelpRequestFrame("/t");
  HelpFrameReader reader;
  EXPECT_EQ(reader.Feed(frame.substr(0, frame.size() - 1)), HelpFrameReader::Status::NeedMore);
  EXPECT_EQ(reader.Feed(frame.substr(frame.size() - 1)), HelpFrameReader::Status::Complete);
}

TEST(HelpFrame, EmptyPayloadIsAFrameButNoRequest) {
  HelpFrameReader reader;
  EXPECT_EQ(reader.Feed("\0\0\0\0"s), HelpFrameReader::Status::Complete);
  EXPECT_EQ(HelpRequestTarget(reader.Payload()), std::nullopt);
}

TEST(HelpFrame, LengthBeyondTheLimitIsRefusedBeforeAnyPayload) {
  for (uint32_t length : {uint32_t(kMaxHelpPayload + 1), uint32_t(1 << 20), uint32_t(0xFFFFFFFF)}) {
    std::string header;
    // Built by hand, since HelpRequestFrame gives no frame for a payload over the limit.
    for (int i = 0; i < 4; ++i) header += char((length >> (8 * i)) & 0xFF);
    HelpFrameReader reader;
    EXPECT_EQ(reader.Feed(header), HelpFrameReader::Status::Oversized) << length;
    // Oversized is final: later bytes are neither kept nor taken for a new length.
    EXPECT_EQ(reader.Feed(std::string(100, 'x')), HelpFrameReader::Status::Oversized);
    EXPECT_TRUE(reader.Payload().empty());
  }
}

TEST(HelpFrame, LargestTargetFitsOneByteMoreDoesNot) {
  // The limit covers the marker but not the four length bytes, so this payload is exactly
  // kMaxHelpPayload long.
  const std::string largest(kMaxHelpPayload - kMarker.size(), 'a');
  const std::optional<std::string> frame = HelpRequestFrame(largest);
  ASSERT_TRUE(frame);
  HelpFrameReader reader;
  EXPECT_EQ(reader.Feed(*frame), HelpFrameReader::Status::Complete);
  EXPECT_EQ(HelpRequestTarget(reader.Payload()), largest);
  EXPECT_EQ(HelpRequestFrame(largest + "a"), std::nullopt);
}

}  // namespace
}  // namespace corvela::help
