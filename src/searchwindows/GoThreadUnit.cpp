#include "searchwindows/GoThreadUnit.h"

#include <QTimer>
#include <memory>

#include "engine/Cp932.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/ScannerFactory.h"
#include "platform/MessageSink.h"
#include "poweroff/ExitUnit.h"
#include "searchwindows/MsgCanselUnit.h"
#include "session/Session.h"

namespace corvela {

void SpeedButton3Click(const StartHost& host, const SearchServices& services) {
  Session& session = host.context.session;
  platform::MessageSink& messages = host.context.messages;
  // Texts the search cannot hold (no CP932 form) are refused before anything else. The settings
  // are taken once: the compile, the count and the run all use these.
  Result<SearchSettings> settings = session.StartSettings();
  if (!settings) {
    messages.Show(host.window, QString::fromStdString(settings.error()));
    return;
  }
  const std::string& content = settings->content;
  // A content typed over the converter's byte list is searched, named and shown as typed.
  if (!session.Converter.Converted(content)) session.Converter = ConverterState{};
  const CompileOutcome compiled = session.Compile(content, settings->nameBox);
  if (!compiled) {
    messages.Show(host.window, QString::fromStdString(compiled.error()));
    return;
  }
  session.ContentList = {content};
  AskPowerOffMode(session, host.window);
  host.setHousekeeping(false);
  const bool ran = SearchAndShow(host, services, *settings);
  // The conversion was made for this search; it ends with it, whether its rows were shown, none
  // were found or the count was cancelled. The next search uses what is typed.
  session.Converter = ConverterState{};
  host.setHousekeeping(true);
  // A search cancelled while its files were counted never ran, so it never powers off.
  if (ran && session.PowerOff.afterSearch && services.powerOffAfterSearch) {
    services.powerOffAfterSearch(session);
  }
}

bool SearchAndShow(const StartHost& host, const SearchServices& services,
                   const SearchSettings& settings) {
  host.setStartEnabled(false);
  Session& session = host.context.session;
  const SearchRoots roots = host.roots();

  // The count runs on its own run object, which stops with the dialog's cancel.
  uint64_t total = 0;
  bool cancelled = false;
  std::unique_ptr<TViewDlg> view;
  {
    SearchRun counting(BuildSearchRequest(settings), roots, nullptr, services.run);
    TMsgCanselDlg dialog(CountingOf(counting), host.window);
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
    session.BeginRun(settings);
    // The run keeps its own copies: nothing the windows do during it reaches the scanners.
    auto makeRun = [request = session.Request, roots, pattern = session.Pattern,
                    runOptions = services.run] {
      const MatchOptions match = MakeMatchOptions(pattern, request, request.Boxes);
      return std::make_unique<SearchRun>(request, roots, MakeScannerFactory(pattern, match),
                                         runOptions);
    };
    if (!view) view = std::make_unique<TViewDlg>(host.context, true, services.view, host.window);
    view->SetSearchRun(makeRun, total);
    view->exec();
    view.reset();
    if (session.PowerOff.afterSearch) {
      const std::time_t now = services.view.now ? services.view.now() : std::time(nullptr);
      const SaveOutcome saved = session.SaveResultHistory(session.Folders.HistoryFolder, now);
      if (saved.status == SaveStatus::Written) session.UnviewedResult = true;
    }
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
