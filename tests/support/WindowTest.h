// What every window test shares: temporary XDG folders, a fixture volume, the offscreen main,
// and the context a secondary window is built with, over a session of its own and recording
// fakes, with no main window.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "engine/Volumes.h"
#include "history/DataFolders.h"
#include "session/Session.h"
#include "session/WindowContext.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSoundPlayer.h"

namespace corvela::testing_support {

// Temporary data, config and runtime folders; each sandbox points the XDG variables at its own,
// so no test reads or writes the real settings.
class Sandbox {
 public:
  Sandbox() {
    for (const char* sub : {"data", "config", "runtime", "desktop", "program"}) {
      QDir().mkpath(Path(QString::fromLatin1(sub)));
    }
    QFile::setPermissions(Path(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Path(QStringLiteral("runtime"))));
  }
  QString Path(const QString& relative) const { return dir_.filePath(relative); }
  std::string Bytes(const QString& relative) const {
    return QFile::encodeName(Path(relative)).toStdString();
  }

 private:
  QTemporaryDir dir_;
};

// A session with recording fakes for messages and sounds. A window that changes the settings
// asks for them to be shown: `settingsShown` counts that.
struct ContextHarness {
  RecordingMessageSink messages;
  RecordingSoundPlayer sound;
  Session session;
  int colorDepth = 24;
  int settingsShown = 0;

  ContextHarness() {
    session.OnSettingsChanged = [this] { ++settingsShown; };
  }
  // The program's folders inside `sandbox`, worked out as the main window does.
  void UseFolders(const Sandbox& sandbox) {
    session.Folders = ResolveDataFolders();
    session.Folders.ProgramFolder = sandbox.Bytes(QStringLiteral("program")) + "/";
  }
  WindowContext Context() { return {session, messages, sound, colorDepth}; }
};

inline Volume FixtureVolume(const std::string& mountPoint, const std::string& displayName) {
  Volume v;
  v.mountPoint = mountPoint;
  v.displayName = displayName;
  return v;
}

}  // namespace corvela::testing_support

// Window tests run offscreen unless told otherwise, with a private runtime folder.
#define CORVELA_WINDOW_TEST_MAIN(TestClass)                                                      \
  int main(int argc, char** argv) {                                                              \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QTemporaryDir runtime;                                                                       \
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));                               \
    QApplication app(argc, argv);                                                                \
    TestClass test;                                                                              \
    return QTest::qExec(&test, argc, argv);                                                      \
  }
