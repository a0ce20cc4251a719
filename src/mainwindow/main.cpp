// CorvelaBeta: one copy per user; the main window, whose creation reads the settings and whose
// close writes them.
#include <QApplication>
#include <exception>

#include "help/HelpLauncher.h"
#include "mainwindow/mUnit.h"
#include "platform/MessageSink.h"
#include "platform/SingleInstance.h"
#include "platform/Sound.h"

// Sets up the application object and its title, turns away a second copy, then builds the window
// and runs the event loop until it ends. A refused start and a reported exception also return 0,
// so the exit code does not tell them apart.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString title = corvela::platform::ApplicationTitle();
  QApplication::setApplicationName(title);
  QApplication::setApplicationDisplayName(title);
  corvela::platform::QtMessageSink qtMessages;
  corvela::platform::MessageSink& messages = qtMessages;

  corvela::platform::SingleInstance instance;
  if (!instance.TryAcquire()) {
    messages.Show(nullptr, corvela::platform::SingleInstance::RefusalText(), title);
    return 0;
  }

  try {
    corvela::platform::SystemSoundPlayer sound;
    corvela::MainWindowServices services;
    // The window keeps these raw pointers, so both objects are declared before it and outlive it.
    services.messages = &messages;
    services.sound = &sound;
    corvela::TForm1 form(std::move(services));
    form.SetFeatureHandler(corvela::TForm1::Feature::Help, [&form] {
      corvela::help::HelpLauncher(form.ProgramFolder).ShowHelp(corvela::help::kMainWindowAnchor);
    });
    form.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    messages.Show(nullptr, QString::fromLocal8Bit(e.what()), title,
                  corvela::platform::MessageKind::Error);
  }
  // Reached after the try block has destroyed the window, on the exception path too.
  instance.Release();
  return 0;
}
