// The counting dialog: shown while the files to search are counted on a worker thread. Its text
// alternates every second to show that it is alive; its cancel button stops the count.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace corvela {

class SearchRun;

// The work the dialog waits for.
struct CountingWork {
  // Starts the work on its own thread; `ended` is called there once the work has ended, also
  // after a cancel: the dialog waits for nothing else.
  std::function<void(std::function<void()> ended)> start;
  // The count once the work has ended, else nothing; `location` receives where it is (file
  // system bytes).
  std::function<std::optional<uint64_t>(std::string& location)> poll;
  std::function<void()> cancel;  // asks the work to stop soon
};

// The counting walk of a run that has not been started.
CountingWork CountingOf(SearchRun& run);

class TMsgCanselDlg : public QDialog {
  Q_OBJECT

 public:
  TMsgCanselDlg(CountingWork work, QWidget* parent = nullptr);

  // Shown in place of the location text when not empty.
  QString MessageText;

  bool Cancelled() const { return cancelled_; }
  uint64_t Count() const { return count_; }

  // Cancel: the stop request, then the dialog closes as soon as the work has ended.
  void Button1Click();

  QLabel* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;  // "キャンセル"
  QTimer* Timer2 = nullptr;        // the animation, every second

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  // The work has told of its end.
  void WorkEnded();
  void Timer2Timer();

  CountingWork work_;
  bool started_ = false;
  bool ended_ = false;
  bool cancelled_ = false;
  bool firstPhase_ = true;
  uint64_t count_ = 0;
  std::string location_;
};

}  // namespace corvela
