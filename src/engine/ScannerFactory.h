// Wires the content scanner into a search run: one Scanner (and its read buffer) per thread.
#pragma once

#include "engine/DocumentText.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/SearchRun.h"

namespace corvela {

// The pattern and the comparison rules of `options` are copied: the run keeps them fixed while
// it goes on.
// `documents` bounds the documents' text (and names the PDF text helper).
ScannerFactory MakeScannerFactory(const CompiledPattern& pattern, const SearchOptions& options,
                                  const DocumentLimits& documents = {});
// The same for files named by a list rather than just seen by the walker (a rescan of listed
// rows): each name is looked up before it is opened.
ScannerFactory MakeRescanFactory(const CompiledPattern& pattern, const SearchOptions& options,
                                 const DocumentLimits& documents = {});

}  // namespace corvela
