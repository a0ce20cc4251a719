#include "app/SearchFeatures.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "mainwindow/FolderBrowser.h"
#include "mainwindow/mUnit.h"

namespace corvela {

StartHost StartHostOf(TForm1& form) {
  StartHost host(form.Context());
  host.window = &form;
  host.roots = [&form] {
    SearchRoots roots;
    roots.selected = form.Browser().SelectedPaths();
    roots.currentFolder = form.Browser().CurrentFolder();
    return roots;
  };
  host.setStartEnabled = [&form](bool on) { form.SpeedButton3->setEnabled(on); };
  host.setHousekeeping = [&form](bool on) {
    if (on) {
      form.StartHousekeeping();
    } else {
      form.StopHousekeeping();
    }
  };
  host.closingDown = [&form] { return form.ClosingDown(); };
  return host;
}

void InstallSearchFeatures(TForm1& form, SearchServices services) {
  auto shared = std::make_shared<SearchServices>(std::move(services));
  form.SetFeatureHandler(TForm1::Feature::Start,
                         [&form, shared] { SpeedButton3Click(StartHostOf(form), *shared); });
  form.SetFeatureHandler(TForm1::Feature::View, [&form, shared] {
    SpeedButton7Click(form.Context(), &form, shared->view);
  });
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
