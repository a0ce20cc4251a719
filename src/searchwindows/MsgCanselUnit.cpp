/*
 * Runs the counting walk of a search behind a modal dialog and closes the dialog when the walk
 * reports its end. CountingOf turns a SearchRun into the start, poll and cancel callbacks that the
 * dialog works through. The first show starts the work, the timer refreshes the text, and
 * WorkEnded fetches the count and sets the dialog's result. Cancelling only asks the work to stop,
 * so a cancelled dialog also closes through WorkEnded.
 */
#include "searchwindows/MsgCanselUnit.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/WindowThread.h"
#include "engine/SearchRun.h"
#include "platform/QtText.h"

namespace corvela {

using platform::DecodeName;

// The callbacks hold the run by reference, so it must outlive the returned work.
CountingWork CountingOf(SearchRun& run) {
  CountingWork work;
  work.start = [&run](std::function<void()> ended) {
    // Set before the count starts, so that even a very short walk finds the notice in place.
    run.SetFinishedNotice(std::move(ended));
    run.StartCount();
  };
  work.poll = [&run](std::string& location) -> std::optional<uint64_t> {
    // Take needs a list to deliver hits into; here just its progress is of interest.
    HitList none;
    const RunProgress progress = run.Take(none);
    location = progress.CountingLocation;
    if (!progress.finished) return std::nullopt;
    return progress.TargetTotal;
  };
  work.cancel = [&run] { run.RequestStop(); };
  return work;
}

TMsgCanselDlg::TMsgCanselDlg(CountingWork work, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      work_(std::move(work)) {
  setModal(true);
  setFixedSize(391, 105);
  setCursor(Qt::WaitCursor);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->setSpacing(10);
  Panel1 = new QLabel(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(49);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setAccessibleName(QStringLiteral("検索ファイルの取得"));
  layout->addWidget(Panel1);
  Button1 = new QPushButton(QStringLiteral("キャンセル"), this);
  Button1->setFixedSize(75, 25);
  Button1->setCursor(Qt::ArrowCursor);
  Button1->setAccessibleName(Button1->text());
  // Keeps Enter from pressing the cancel button, as a dialog's push buttons are auto-default
  // otherwise.
  Button1->setAutoDefault(false);
  layout->addWidget(Button1, 0, Qt::AlignHCenter);
  connect(Button1, &QPushButton::clicked, this, &TMsgCanselDlg::Button1Click);

  Timer2 = new QTimer(this);
  Timer2->setInterval(1000);
  connect(Timer2, &QTimer::timeout, this, &TMsgCanselDlg::Timer2Timer);
}

void TMsgCanselDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  // A dialog can receive several show events; the work must be started once.
  if (!started_) {
    started_ = true;
    // The work starts at once, and its end is heard at once: the work tells of it.
    work_.start(OnWindowThread(this, [this] { WorkEnded(); }));
    Timer2->start();
  }
}

void TMsgCanselDlg::WorkEnded() {
  // A repeated notice must not fetch the count or close the dialog a second time.
  if (ended_) return;
  const std::optional<uint64_t> count = work_.poll(location_);
  if (!count) return;
  ended_ = true;
  Timer2->stop();
  count_ = *count;
  // The count is stored first, because done ends the modal loop and the caller may then read it. A
  // cancel wins even when the walk had already completed by itself.
  done(cancelled_ ? QDialog::Rejected : QDialog::Accepted);
}

void TMsgCanselDlg::Timer2Timer() {
  // Where the work is now, read at the pace of the text.
  if (!ended_) work_.poll(location_);
  QString text = MessageText;
  const QString mark = firstPhase_ ? QStringLiteral("∴ ") : QStringLiteral("∵ ");
  firstPhase_ = !firstPhase_;
  if (text.isEmpty()) {
    // The place being counted, shortened in its middle so that the whole line fits.
    const QString tail = QStringLiteral("のドライブを調べています。");
    const QFontMetrics metrics(Panel1->font());
    // What the mark, the fixed text and a 16 pixel reserve leave for the path: with 387 pixels
    // inside the frame and 150 for mark and tail, 221 remain. A negative remainder is raised to 0
    // below.
    const int room = Panel1->contentsRect().width() - 16 - metrics.horizontalAdvance(mark + tail);
    text = metrics.elidedText(DecodeName(location_), Qt::ElideMiddle, std::max(room, 0)) + tail;
  }
  Panel1->setText(mark + text);
}

// Leaves the dialog open, as the worker may still be using the run; the flag makes WorkEnded
// report Rejected.
void TMsgCanselDlg::Button1Click() {
  cancelled_ = true;
  work_.cancel();
}

// QDialog::reject is deliberately not called, as it would close the dialog at once. WorkEnded
// closes through done, which does not pass through here.
void TMsgCanselDlg::reject() {
  // Escape and the close box cancel; the dialog closes once the work has unwound.
  Button1Click();
}

}  // namespace corvela
