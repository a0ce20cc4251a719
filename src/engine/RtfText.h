// The rough plain text of an RTF file: control words and group braces dropped, \'xx escapes
// turned back into bytes, so escaped Shift-JIS text becomes searchable Shift-JIS.
#pragma once

#include <string>
#include <string_view>

namespace corvela {

// The plain text of a whole RTF text. The input ends at its first zero byte; its last byte is
// never looked at; the output ends before its first zero byte (an escape \'00 ends it).
std::string RtfToText(std::string_view text);

// The same text, built block by block, so that a file of any size is converted with bounded
// memory. Feeding a file's bytes in any cuts and then calling Finish() gives exactly
// RtfToText(whole file).
class RtfTextStream {
 public:
  // Appends to `out` the text that `raw` settles. Returns false once the text has ended (a zero
  // byte, raw or escaped); later input is ignored.
  bool Feed(std::string_view raw, std::string& out);
  // The input has ended: settles the bytes still held back.
  void Finish(std::string& out);
  bool Ended() const { return ended_; }

 private:
  // Converts s[0..n); without `final` it stops where more input is needed to decide. Returns
  // the number of bytes used.
  size_t Run(const char* s, size_t n, bool final, std::string& out);

  std::string work_;     // held-back bytes followed by the new block
  std::string pending_;  // at most three bytes not yet settled
  bool skipping_ = false;
  bool ended_ = false;
};

}  // namespace corvela
