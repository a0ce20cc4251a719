// Wires the content scanner into a search run: one Scanner (and its read buffer) per thread.
#pragma once

#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/SearchRun.h"

namespace corvela {

// The pattern and the comparison rules of `options` are copied: the run keeps them fixed while
// it goes on.
ScannerFactory MakeScannerFactory(const CompiledPattern& pattern, const SearchOptions& options);
// The same for files named by a list rather than just seen by the walker (a rescan of listed
// rows): each name is looked up before it is opened.
ScannerFactory MakeRescanFactory(const CompiledPattern& pattern, const SearchOptions& options);

}  // namespace corvela
