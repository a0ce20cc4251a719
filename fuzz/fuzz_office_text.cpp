// Any bytes as an Office or OpenDocument file, through libzip and expat: either the bytes are the
// ZIP itself, or they are the XML of a document's text part inside a well-formed package, so that
// the fuzzer reaches the XML handlers too. The text stays within its limit and nothing crashes.
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DocumentText.h"

namespace {

// A package in memory with these members, stored; empty when libzip cannot make it.
std::string Package(const std::vector<std::pair<const char*, std::string_view>>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (buffer == nullptr) return {};
  // A successful open takes over one reference, which zip_close or zip_discard gives up. This
  // second one keeps the buffer alive so that the finished archive can be read back from it, and
  // is released at the end.
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (z == nullptr) {
    zip_source_free(buffer);
    return {};
  }
  for (const auto& [name, data] : members) {
    // The last argument 0 leaves the data with the caller. libzip reads it only when zip_close
    // writes the archive, so the members' bytes must stay valid until then.
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    const zip_int64_t i = zip_file_add(z, name, s, 0);
    if (i >= 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  std::string out;
  if (zip_close(z) != 0) {
    // A failed zip_close leaves the archive open, so it has to be discarded; the result is then
    // empty.
    zip_discard(z);
  } else if (zip_source_open(buffer) == 0) {
    char block[4096];
    // Zero at the end and a negative value on error both end the loop.
    for (zip_int64_t n; (n = zip_source_read(buffer, block, sizeof block)) > 0;) {
      out.append(block, static_cast<size_t>(n));
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

constexpr const char* kTypes =
    "<Types><Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
constexpr const char* kBookTypes =
    "<Types><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
    "PartName=\"/xl/sharedStrings.xml\" ContentType=\"x.sharedStrings+xml\"/></Types>";
// The sheet is reached in steps: r:id "r1" here matches the Id in kBookRels, whose target
// "sheet1.xml" is relative to xl/ and so names the member xl/sheet1.xml.
constexpr const char* kBook =
    "<workbook xmlns:r=\"urn:relationships\"><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets>"
    "</workbook>";
constexpr const char* kBookRels =
    "<Relationships><Relationship Id=\"r1\" Type=\"x/worksheet\" Target=\"sheet1.xml\"/>"
    "</Relationships>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string file;
  // The first byte picks the form and the rest is the payload: a first byte of 6 gives 6 % 4 = 2,
  // the workbook.
  switch (data[0] % 4) {
    case 0:
      file.assign(rest);
      break;
    case 1:
      file = Package({{"[Content_Types].xml", kTypes}, {"word/document.xml", rest}});
      break;
    case 2:
      // The same payload serves as shared strings and as sheet, so one input reaches both parts.
      file = Package({{"[Content_Types].xml", kBookTypes},
                      {"xl/workbook.xml", kBook},
                      {"xl/_rels/workbook.xml.rels", kBookRels},
                      {"xl/sharedStrings.xml", rest},
                      {"xl/sheet1.xml", rest}});
      break;
    default:
      file = Package(
          {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", rest}});
      break;
  }
  const int fd = memfd_create("office", MFD_CLOEXEC);
  // Failing to get a memory file says nothing about the input, so it isn't reported as a crash.
  if (fd < 0) return 0;
  if (::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size())) {
    corvela::DocumentLimits limits;
    // The limits are low, 65536 bytes of text and 4194304 inflated, so that small inputs can run
    // into them.
    limits.maxText = 1 << 16;
    limits.maxInflated = 1 << 22;
    limits.ratioFrom = 1 << 16;
    // The extension stays "docx" for all four forms, so it often disagrees with the content.
    const corvela::DocumentWhole whole = corvela::ReadDocumentText(fd, "docx", limits, true);
    if (whole.text.size() > limits.maxText) std::abort();
    for (const corvela::TextLabel& l : whole.labels) {
      // An offset equal to the text's size is allowed: such a label stands at the very end.
      if (l.offset > whole.text.size()) std::abort();
    }
  }
  ::close(fd);
  return 0;
}
