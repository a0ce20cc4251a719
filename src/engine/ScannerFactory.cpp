/*
 * Builds the two-level functions a search run scans with: the run calls the outer one once for
 * each scanning thread, and the inner one it gets back scans file after file with that thread's
 * own Scanner.
 */
#include "engine/ScannerFactory.h"

#include <memory>

#include "engine/Scanner.h"

namespace corvela {

ScannerFactory MakeScannerFactory(const CompiledPattern& pattern, const SearchOptions& search,
                                  const DocumentLimits& documents) {
  const MatchOptions options = MakeMatchOptions(pattern, search);
  // One copy of the pattern serves the scanners of every thread; being const it needs no lock, and
  // it lives as long as any function that holds it.
  auto shared = std::make_shared<const CompiledPattern>(pattern);
  return [shared, options, documents]() -> ScanFunction {
    auto scanner = std::make_shared<Scanner>();
    scanner->SetDocumentLimits(documents);
    Scanner::MapPolicy many;
    many.minBytes = Scanner::kMapMinBytesAmongMany;
    scanner->SetMapPolicy(many);
    // Copies of this function share one Scanner, which keeps state between files, so two threads
    // must not call them at once.
    return [scanner, shared, options](const WalkedFile& file, const std::atomic<bool>& stop) {
      return scanner->ScanWalkedFile(file, *shared, options, &stop);
    };
  };
}

ScannerFactory MakeRescanFactory(const CompiledPattern& pattern, const SearchOptions& search,
                                 const DocumentLimits& documents) {
  const MatchOptions options = MakeMatchOptions(pattern, search);
  auto shared = std::make_shared<const CompiledPattern>(pattern);
  return [shared, options, documents]() -> ScanFunction {
    auto scanner = std::make_shared<Scanner>();
    scanner->SetDocumentLimits(documents);
    Scanner::MapPolicy many;
    many.minBytes = Scanner::kMapMinBytesAmongMany;
    scanner->SetMapPolicy(many);
    return [scanner, shared, options](const WalkedFile& file, const std::atomic<bool>& stop) {
      // Only the path is passed on; the walker's folder handle and any descriptor in `file` stay
      // unused.
      ScanOutcome outcome = scanner->RescanFile(file.path, *shared, options, &stop);
      // A listed file is opened again by its name, so descriptors opened ahead would go unused:
      // the disk is not told to the run's read-ahead.
      outcome.fromDisk = false;
      return outcome;
    };
  };
}

}  // namespace corvela
