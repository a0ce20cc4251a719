// The result view's preview pane: every hit of the selected row's file, each on its line decoded
// in the hit's encoding with the hit marked, and a line of context on each side. The file is read
// on a worker thread; the first hits show as soon as they are found, the rest follow, and past a
// bound the pane tells how many are left and shows them when asked.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controls/BackgroundJob.h"
#include "resultview/PreviewHits.h"

class QTableView;

namespace corvela {

class PreviewModel;

class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  // The file of a row and what its hits are of.
  struct Target {
    std::string path;
    std::shared_ptr<const HitQuery> query;  // none: the row's content cannot be searched
    std::optional<uint64_t> size;           // as the row read them
    std::optional<int64_t> mtime;
    int64_t offset = -1;  // the row's first hit
    bool bytesShown = false;
    int byteDisplay = 0;
  };
  // Which hit is picked once the file's hits are in.
  enum class Pick { None, First, Last };

  explicit PreviewPane(QWidget* parent = nullptr);
  ~PreviewPane() override;

  // Shows the hits of a file (none: the pane is emptied); a reading under way is given up.
  void ShowFile(std::optional<Target> target, Pick pick = Pick::None);
  // The file shown is read again (its row has a new content).
  void Reload();
  const std::optional<Target>& Shown() const { return target_; }

  // F3 and Shift+F3: the next or previous hit of the file, waiting for it while it is read or
  // past the bound. False at the end: there is no such hit.
  bool NextHit();
  bool PreviousHit();
  // The hit picked; -1 when none is.
  int CurrentHit() const { return current_; }
  void PickHit(int index);
  // The next hits past the bound are built and shown.
  void LoadMore();

  bool Reading() const { return job_.Running(); }
  PreviewModel& Model() { return *model_; }
  QTableView* Lines() { return lines_; }

 signals:
  // Enter or a double-click on a hit's line.
  void hitChosen(int index);
  // The reading of the file has ended (also when it failed).
  void readingEnded();

 private:
  struct Inbox {
    std::mutex mu;  // guards both
    std::vector<PreviewHit> hits;
    bool posted = false;
  };

  void Start(size_t skip);
  void TakeArrived();
  void Ended(const PreviewOutcome& outcome);
  void ShowNotes();
  void ShowMoreLine();
  void ApplyPick();
  void Activated(int row);

  PreviewModel* model_ = nullptr;
  QTableView* lines_ = nullptr;
  std::optional<Target> target_;
  std::shared_ptr<Inbox> inbox_;  // the current reading's; an older one's hits are dropped
  std::optional<PreviewOutcome> outcome_;
  std::optional<PreviewOutcome> previous_;  // the reading before the last LoadMore
  size_t built_ = 0;  // hits asked for so far (the bound, raised by each LoadMore)
  int current_ = -1;
  enum class Pending { None, First, Last, Next };
  Pending pending_ = Pending::None;
  BackgroundJob<PreviewOutcome> job_{this};
};

}  // namespace corvela
