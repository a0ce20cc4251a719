/*
 * Takes a search from the session's settings to its end, as steps the windows call in turn.
 * Prepare must succeed first, since CountingRun and BeginRun both dereference the options it
 * keeps. BeginRun resets the result set and returns a maker for the real run; RunShown and End
 * then deal with the save, the converter state and the power-off.
 */
#include "session/StartFlow.h"

#include <utility>

#include "engine/ScannerFactory.h"

namespace corvela {

Result<> StartFlow::Prepare() {
  Result<SearchOptions> options = session_.StartSettings();
  if (!options) return Failure{options.error()};
  const std::string& content = options->content;
  // A content typed over the converter's byte list is searched, named and shown as typed.
  if (!session_.Converter.Converted(content)) session_.Converter = ConverterState{};
  if (CompileOutcome compiled = session_.Compile(content, options->nameBox); !compiled) {
    return compiled;
  }
  // `content` refers into `options`, so it is copied here before the move below empties its
  // source. A failed compile returns earlier and leaves the content list and the kept options as
  // they were.
  session_.ContentList = {content};
  options_ = std::move(*options);
  return {};
}

std::unique_ptr<SearchRun> StartFlow::CountingRun(const SearchRoots& roots,
                                                  const RunOptions& options) const {
  // No scanner factory is given, as this run is meant for counting and not for reading contents.
  return std::make_unique<SearchRun>(*options_, roots, nullptr, options);
}

std::function<std::unique_ptr<SearchRun>()> StartFlow::BeginRun(const SearchRoots& roots,
                                                                const RunOptions& options) {
  // Goes first, because the lambda copies Request, which this call sets.
  session_.BeginRun(*options_);
  return [search = session_.Request, roots, pattern = session_.Pattern, options] {
    return std::make_unique<SearchRun>(
        search, roots, MakeScannerFactory(pattern, search, ProgramDocumentLimits()), options);
  };
}

void StartFlow::RunShown(std::time_t now) {
  if (!session_.PowerOff.afterSearch) return;
  // BeginRun cleared HistoryPath, so this save goes to a new file.
  const SaveOutcome saved = session_.SaveResultHistory(session_.Folders.HistoryFolder, now);
  if (saved.status == SaveStatus::Written) session_.UnviewedResult = true;
}

bool StartFlow::End(bool ran) {
  // Done for a cancelled count too, so the next start needs a new conversion.
  session_.Converter = ConverterState{};
  // A search cancelled while its files were counted never ran, so it never powers off.
  return ran && session_.PowerOff.afterSearch;
}

}  // namespace corvela
