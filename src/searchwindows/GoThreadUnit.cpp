#include "searchwindows/GoThreadUnit.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "engine/Cp932.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/ScannerFactory.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/mUnit.h"
#include "platform/MessageSink.h"
#include "poweroff/ExitUnit.h"
#include "searchwindows/MsgCanselUnit.h"

namespace corvela {

SearchRoots RootsOf(TForm1& form) {
  SearchRoots roots;
  roots.selected = form.Browser().SelectedPaths();
  roots.currentFolder = form.Browser().CurrentFolder();
  return roots;
}

void SpeedButton3Click(TForm1& form, const SearchServices& services) {
  Session& session = form.State();
  // Texts the search cannot hold (no CP932 form) are refused before anything else. The settings
  // are taken once: the compile, the count and the run all use these.
  Result<SearchSettings> settings = session.StartSettings();
  if (!settings) {
    form.Messages().Show(&form, QString::fromStdString(settings.error()));
    return;
  }
  const std::string& content = settings->content;
  // A content typed over the converter's byte list is searched, named and shown as typed.
  if (!session.Converter.Converted(content)) session.Converter = ConverterState{};
  const CompileOutcome compiled = session.Compile(content, settings->nameBox);
  if (!compiled) {
    form.Messages().Show(&form, QString::fromStdString(compiled.error()));
    return;
  }
  session.ContentList = {content};
  AskPowerOffMode(session, &form);
  form.StopHousekeeping();
  const bool ran = SearchAndShow(form, services, *settings);
  // The conversion was made for this search; it ends with it, whether its rows were shown, none
  // were found or the count was cancelled. The next search uses what is typed.
  session.Converter = ConverterState{};
  form.StartHousekeeping();
  // A search cancelled while its files were counted never ran, so it never powers off.
  if (ran && session.PowerOff.afterSearch && services.powerOffAfterSearch) {
    services.powerOffAfterSearch(session);
  }
}

bool SearchAndShow(TForm1& form, const SearchServices& services, const SearchSettings& settings) {
  form.SpeedButton3->setEnabled(false);
  Session& session = form.State();
  const SearchRoots roots = RootsOf(form);

  // The count runs on its own run object, which stops with the dialog's cancel.
  uint64_t total = 0;
  bool cancelled = false;
  std::unique_ptr<TViewDlg> view;
  {
    SearchRun counting(BuildSearchRequest(settings), roots, nullptr, services.run);
    TMsgCanselDlg dialog(CountingOf(counting), &form);
    dialog.setWindowTitle(QStringLiteral("検索ファイルの取得"));
    // The view is built, unseen, while the walk counts: the window thread only waits then, and
    // the search itself has every core once it starts.
    QTimer::singleShot(0, &dialog, [&] {
      view = std::make_unique<TViewDlg>(form.Context(), true, services.view, &form);
    });
    dialog.exec();
    total = dialog.Count();
    // A count cut short by the end of the session is no count: nothing runs on it.
    cancelled = dialog.Cancelled() || form.ClosingDown();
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
    if (!view) view = std::make_unique<TViewDlg>(form.Context(), true, services.view, &form);
    view->SetSearchRun(makeRun, total);
    view->exec();
    view.reset();
    if (session.PowerOff.afterSearch) {
      const std::time_t now = services.view.now ? services.view.now() : std::time(nullptr);
      const SaveOutcome saved = session.SaveResultHistory(form.State().Folders.HistoryFolder, now);
      if (saved.status == SaveStatus::Written) session.UnviewedResult = true;
    }
  }
  form.SpeedButton3->setEnabled(true);
  return !cancelled;
}

void SpeedButton7Click(TForm1& form, const ViewServices& services) {
  Session& session = form.State();
  std::string content = session.ContentText;
  {
    TViewDlg view(form.Context(), false, services, &form);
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

void InstallSearchFeatures(TForm1& form, SearchServices services) {
  auto shared = std::make_shared<SearchServices>(std::move(services));
  form.SetFeatureHandler(TForm1::Feature::Start,
                         [&form, shared] { SpeedButton3Click(form, *shared); });
  form.SetFeatureHandler(TForm1::Feature::View,
                         [&form, shared] { SpeedButton7Click(form, shared->view); });
  // Once, shortly after the start, while the user types: what the first result view loads
  // would otherwise take the window's thread from the first search (3 to 5 % of its time on
  // two cores). Not during a search, nor under a window opened meanwhile.
  QTimer::singleShot(kRehearsalDelayMs, &form, [&form, shared] {
    if (form.SpeedButton3->isEnabled() && QApplication::activeModalWidget() == nullptr) {
      TViewDlg::Rehearse(form.Context(), shared->view, &form);
    }
  });
}

}  // namespace corvela
