// The rough plain text of an RTF file: control words and group braces dropped, \'xx escapes
// turned back into bytes, so escaped Shift-JIS text becomes searchable Shift-JIS; a character
// written as \uN (AbiWord, LibreOffice, newer Word) becomes its CP932 bytes and the \ucN
// fallback bytes after it are skipped, where the character has a CP932 form (where it has none,
// the fallback bytes stay, as a reader shows them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvela {

// The \ucN fallback counts of the open groups (1 where none was set): a group's count holds
// until the group closes. Groups nested deeper than the bound keep the count of the group at
// the bound, so memory stays bounded whatever the file.
class RtfFallbackCounts {
 public:
  void Open();
  void Close();
  void Set(uint64_t count);
  size_t Current() const { return current_; }

 private:
  static constexpr size_t kDepth = 256;
  std::vector<uint8_t> saved_;  // the counts of the enclosing groups
  size_t deeper_ = 0;           // groups open beyond the bound
  uint8_t current_ = 1;
};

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
  std::string pending_;  // the start of an escape or a \u word not yet settled (a few bytes)
  bool skipping_ = false;
  bool ended_ = false;
  bool afterBackslash_ = false;  // the next byte follows a backslash that began a control
  size_t fallback_ = 0;          // fallback bytes of a decoded \uN still to skip
  RtfFallbackCounts counts_;
};

}  // namespace corvela
