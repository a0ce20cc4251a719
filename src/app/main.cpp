// CorvelaBeta: one copy per user; the main window, whose creation reads the settings and whose
// close (or the end of the session) writes them.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSessionManager>
#include <exception>

#include "app/SearchFeatures.h"
#include "binaryview/BinaryViewOpener.h"
#include "engine/FileMap.h"
#include "help/HelpKeys.h"
#include "help/HelpLauncher.h"
#include "mainwindow/ErrorLogUnit.h"
#include "mainwindow/mUnit.h"
#include "platform/MessageSink.h"
#include "platform/Power.h"
#include "platform/QtText.h"
#include "platform/SessionEnd.h"
#include "platform/SettingsStore.h"
#include "platform/ShellActions.h"
#include "platform/SingleInstance.h"
#include "platform/Sound.h"
#include "platform/Translations.h"
#include "poweroff/PowerOff.h"
#include "poweroff/ShutDownMsgUnit.h"
#include "searchwindows/GoThreadUnit.h"
#include "searchwindows/InputStrChgUnit.h"
#include "version/AboutDialog.h"

namespace {

corvela::MainWindowServices MainServices(corvela::platform::MessageSink& messages,
                                         corvela::platform::SoundPlayer& sound) {
  corvela::MainWindowServices services;
  services.messages = &messages;
  services.sound = &sound;
  return services;
}

}  // namespace

int main(int argc, char** argv) {
  // Very large files are searched through memory maps (a search, a narrowing rescan); a file cut
  // short meanwhile is then a shorter file, not the end of the program.
  const corvela::MapFaultGuard mapFaults;
  QApplication app(argc, argv);
  const QString title = corvela::platform::ApplicationTitle();
  // No display name: on X11 Qt would add it to every window's caption ("エラーログ — Corvela β").
  QApplication::setApplicationName(title);
  QApplication::setDesktopFileName(QStringLiteral(CORVELA_APP_ID));
  QIcon icon;
  for (const QString& file : QDir(QStringLiteral(":/program-icon")).entryList())
    icon.addFile(QStringLiteral(":/program-icon/") + file);
  QApplication::setWindowIcon(icon);
  // Without the package Qt's own texts stay English; the program works the same.
  corvela::platform::InstallJapaneseQtTranslations();
  corvela::platform::QtMessageSink qtMessages;
  corvela::platform::MessageSink& messages = qtMessages;

  // From the first moment: a power-off or log-off may end the program at any time.
  corvela::platform::SessionEndWatcher sessionEnd;
  corvela::TForm1* mainWindow = nullptr;
  bool sessionEnded = false;
  QObject::connect(&sessionEnd, &corvela::platform::SessionEndWatcher::ended, &app, [&](int) {
    sessionEnded = true;
    if (mainWindow != nullptr) {
      mainWindow->CloseDown();
    } else {
      QCoreApplication::exit(0);  // a message before the window: nothing to keep
    }
  });

  corvela::platform::SingleInstance instance;
  const corvela::platform::SingleInstance::Outcome lock = instance.Acquire();
  if (lock == corvela::platform::SingleInstance::Outcome::Running) {
    messages.Show(nullptr, corvela::platform::SingleInstance::RefusalText(), title);
    return 0;
  }

  try {
    corvela::platform::SystemSoundPlayer sound;
    // Built in place, not moved: GCC 12 with the sanitizers warns falsely that the move of an
    // empty std::optional<std::string> of the services reads it uninitialized.
    corvela::TForm1 form(MainServices(messages, sound));
    mainWindow = &form;
    if (lock == corvela::platform::SingleInstance::Outcome::Unavailable) {
      // The copy runs without the check; the log says why, and its button lights up.
      const QString why = instance.UnavailableText();
      qWarning("%s", qUtf8Printable(why));
      corvela::LogError(form.ErrorLog, 0, corvela::platform::ToCp932(why, '?'));
    }
    // The session manager's word that the session ends: the state is written (the manager ends
    // the program itself afterwards; Qt asks that the program not quit here).
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.WriteClosingState(); });
    corvela::InstallErrorLog(form);
    corvela::help::InstallHelpKeys(
        app, [](std::string_view anchor) { corvela::help::ShowHelp(anchor); });
    form.SetFeatureHandler(corvela::TForm1::Feature::Help, [&form] {
      corvela::help::HelpLauncher(form.State().Folders.ProgramFolder)
          .ShowHelp(corvela::help::kMainWindowAnchor);
    });

    corvela::VersionServices versionServices;
    versionServices.messages = &messages;
    versionServices.colorDepth = form.ColorDepth;
    versionServices.settingsFile = corvela::platform::SettingsStore().FilePath();
    corvela::TAboutDialog AboutDialog1(std::move(versionServices));
    AboutDialog1.SetMainWindowValues();
    form.SetFeatureHandler(corvela::TForm1::Feature::Version, [&AboutDialog1] {
      // Read at each opening: the address may be set while the program runs.
      AboutDialog1.UpdateBase = corvela::platform::SettingsStore().UpdatePath();
      AboutDialog1.Execute();
    });

    // The power-off after a search; the countdown is made once and shown for each power-off.
    corvela::platform::LogindPowerControl power;
    corvela::TShutDownMsgDlg ShutDownMsgDlg;
    // The box has no action of its own: the steps run when a search starts and ends.
    form.SetFeatureHandler(corvela::TForm1::Feature::PowerOff, [] {});

    corvela::platform::SystemLauncher launcher;
    corvela::platform::DesktopShell shell(launcher, messages);
    corvela::SearchServices search;
    search.view.shell = &shell;
    search.view.historyManager = corvela::HistoryManagerFor(form.Context());
    search.powerOffAfterSearch = [&power, &ShutDownMsgDlg, &form](corvela::Session& session) {
      corvela::PowerOffAfterSearch(
          session, {&power, &ShutDownMsgDlg, &form.ErrorLog, [&form] { return form.ClosingDown(); },
                    [&form] { form.WriteClosingState(); }});
    };
    search.view.showHelp = [](QWidget*, const QString& anchor) {
      corvela::help::ShowHelp(anchor.toStdString());
    };
    search.view.binaryView = corvela::MakeBinaryViewOpener(
        form.Context(),
        [](const QString& anchor) { corvela::help::ShowHelp(anchor.toStdString()); });
    corvela::InstallSearchFeatures(form, std::move(search));
    form.SetFeatureHandler(corvela::TForm1::Feature::Converter,
                           [&form] { corvela::SpeedButton9Click(form.Context(), &form); });

    form.show();
    if (sessionEnded) form.CloseDown();
    if (!form.ClosingDown()) QApplication::exec();
    // What the windows did on their way out after the end of the session (a power-off run's
    // result saved) is written too.
    if (form.ClosingDown()) form.WriteClosingState();
    mainWindow = nullptr;
  } catch (const std::exception& e) {
    mainWindow = nullptr;
    messages.Show(nullptr, QString::fromLocal8Bit(e.what()), title,
                  corvela::platform::MessageKind::Error);
  }
  instance.Release();
  return 0;
}
