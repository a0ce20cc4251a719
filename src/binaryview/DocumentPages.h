// A document's text for the binary view's plain-text mode: the whole of it, as the content
// scanner searches it (offsets of its hits count in it), read once, off the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "binaryview/PagedFile.h"
#include "engine/DocumentText.h"

namespace corvela {

// Whether the file's first bytes show a document whose text the content scanner searches in
// place of its bytes (an RTF file has a plain text of its own).
bool LooksLikeDocument(const PagedFile& file, std::string_view path);

struct DocumentPages {
  enum class Outcome : uint8_t {
    Text,        // `text` is the whole text
    NoDocument,  // a plain archive or no document at all: its bytes are what it holds
    Unreadable,  // `problem` says why the text cannot be read
    Stopped,
  };
  Outcome outcome = Outcome::NoDocument;
  DocumentProblem problem = DocumentProblem::None;
  std::string text;  // CP932
};

// Reads the text of the document open in `file` (its descriptor's bytes, by pread only), within
// `limits`. `stop` ends it between two pieces of text; `progress` (may be empty) hears the text
// bytes read so far after each piece. A text that ends early for a problem is unreadable.
DocumentPages ReadDocumentPages(const PagedFile& file, std::string_view path,
                                const DocumentLimits& limits, const std::atomic<bool>* stop,
                                const std::function<void(uint64_t textBytes)>& progress);

}  // namespace corvela
