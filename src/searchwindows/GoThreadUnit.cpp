#include "searchwindows/GoThreadUnit.h"

#include <QTimer>
#include <memory>

#include "engine/Cp932.h"
#include "platform/MessageSink.h"
#include "poweroff/ExitUnit.h"
#include "searchwindows/MsgCanselUnit.h"
#include "session/Session.h"

namespace corvela {

void SpeedButton3Click(const StartHost& host, const SearchServices& services) {
  Session& session = host.context.session;
  StartFlow flow(session);
  if (const Result<> prepared = flow.Prepare(); !prepared) {
    host.context.messages.Show(host.window, QString::fromStdString(prepared.error()));
    return;
  }
  AskPowerOffMode(session, host.window);
  host.setHousekeeping(false);
  const bool ran = SearchAndShow(host, services, flow);
  // The conversion ends with its search, whether its rows were shown, none were found or the
  // count was cancelled.
  const bool powerOff = flow.End(ran);
  host.setHousekeeping(true);
  if (powerOff && services.powerOffAfterSearch) services.powerOffAfterSearch(session);
}

bool SearchAndShow(const StartHost& host, const SearchServices& services, StartFlow& flow) {
  host.setStartEnabled(false);
  const SearchRoots roots = host.roots();

  // The count runs on its own run object, which stops with the dialog's cancel.
  uint64_t total = 0;
  bool cancelled = false;
  std::unique_ptr<TViewDlg> view;
  {
    const std::unique_ptr<SearchRun> counting = flow.CountingRun(roots, services.run);
    TMsgCanselDlg dialog(CountingOf(*counting), host.window);
    dialog.setWindowTitle(QStringLiteral("検索ファイルの取得"));
    // The view is built, unseen, while the walk counts: the window thread only waits then, and
    // the search itself has every core once it starts.
    QTimer::singleShot(0, &dialog, [&] {
      view = std::make_unique<TViewDlg>(host.context, true, services.view, host.window);
    });
    dialog.exec();
    total = dialog.Count();
    // A count cut short by the end of the session is no count: nothing runs on it.
    cancelled = dialog.Cancelled() || host.closingDown();
  }

  if (cancelled) {
    view.reset();
  } else {
    auto makeRun = flow.BeginRun(roots, services.run);
    if (!view) view = std::make_unique<TViewDlg>(host.context, true, services.view, host.window);
    view->SetSearchRun(std::move(makeRun), total);
    view->exec();
    view.reset();
    flow.RunShown(services.view.now ? services.view.now() : std::time(nullptr));
  }
  host.setStartEnabled(true);
  return !cancelled;
}

void SpeedButton7Click(const WindowContext& context, QWidget* window,
                       const ViewServices& services) {
  Session& session = context.session;
  std::string content = session.ContentText;
  {
    TViewDlg view(context, false, services, window);
    if (session.UnviewedResult && view.OpenHistory(session.LastSavedPath, true)) {
      view.StartLoading();
      content = Cp932ToUtf8Lossy(session.Pattern.HistoryName);
    }
    session.UnviewedResult = false;
    session.LastSavedPath.clear();
    view.exec();
  }
  session.ContentText = std::move(content);
  session.SettingsChanged();
}

}  // namespace corvela
