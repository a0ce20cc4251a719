/*
 * Feeds a run's batches to the hit list in steps, pairs rescan outcomes with rows, and words the
 * save question. Arrive fills the queue that MoveStep drains while copying hits for TakeFound.
 * Next picks rows by a running count, so outcomes must come in listing order.
 */
#include "resultview/ResultSession.h"

#include <algorithm>

#include "engine/Cp932.h"

namespace corvela {

void RunIntake::Arrive(HitList&& batch) {
  if (!batch.empty()) arrived_.push_back(std::move(batch));
}

bool RunIntake::MoveStep(HitList& hits) {
  if (arrived_.empty()) return false;
  HitList& batch = arrived_.front();
  // A call stays within the front batch: 2500 hits go as 1024, 1024 and 452.
  const size_t end = std::min(batch.size(), movedOfFirst_ + kStep);
  for (size_t i = movedOfFirst_; i < end; ++i) {
    found_.push_back(batch[i]);  // undo's copy of what the run found
    hits.push_back(std::move(batch[i]));
  }
  movedOfFirst_ = end;
  if (movedOfFirst_ == batch.size()) {
    arrived_.pop_front();
    movedOfFirst_ = 0;
  }
  return !arrived_.empty();
}

Rescan::RowChange Rescan::Next(const Hit& outcome, int rowCount,
                               const std::function<const std::string&(int row)>& pathOf) {
  // The count advances even when the outcome is then rejected, keeping later ones aligned; with 5
  // rows, a narrowing starts at row 4.
  const int row = RowOf(applied++);
  if (row < 0 || row >= rowCount || pathOf(row) != outcome.path) return {};
  if (outcome.offset >= 0) {
    if (kind == List) {
      ++found;
      topmostFound = row;
    }
    return {RowChange::Found, row};
  }
  if (kind == Narrow) {
    missing.push_back(row);
    return {};
  }
  return {RowChange::NotFound, row};
}

std::optional<std::string> SaveQuestion(const std::string& historyName,
                                        const std::string& convertedSource, bool modified,
                                        bool freshRows) {
  if (!freshRows && !modified) return std::nullopt;
  std::string question = "検索内容を保存しますか？";
  // Without a history name the question stays bare, even when modified.
  if (!historyName.empty()) {
    const std::string& name = convertedSource.empty() ? historyName : convertedSource;
    question =
        "履歴名 [ " + Cp932ToUtf8Lossy(name) + " ]\n" + (modified ? "変更した" : "") + question;
  }
  return question;
}

}  // namespace corvela
