// Shared pieces of the window tests: temporary XDG folders, a fixture volume tree, and a main
// window built with recording fakes.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "engine/Volumes.h"
#include "mainwindow/mUnit.h"
#include "platform/MessageSink.h"
#include "platform/Sound.h"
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

// A main window with recording fakes for messages, sounds and the folder picker, and the given
// volumes standing in for the drives.
struct FormHarness {
  RecordingMessageSink messages;
  RecordingSoundPlayer sound;
  std::vector<Volume> volumes;
  QString picked;  // what the folder picker answers; empty: cancelled
  int pickerCalls = 0;
  QString pickerInitial;    // the folder the picker was last asked to open at
  bool realPicker = false;  // the program's own folder picker instead of the answer above
  int quits = 0;            // the end of the session's leaving of the loops, counted, not done
  std::unique_ptr<TForm1> form;

  TForm1& Create(const Sandbox& sandbox, int colorDepth = 24) {
    MainWindowServices services;
    services.messages = &messages;
    services.sound = &sound;
    services.volumes = [this] { return volumes; };
    if (!realPicker) {
      services.pickFolder = [this](QWidget*, const QString&, const QString& initial) {
        ++pickerCalls;
        pickerInitial = initial;
        return picked;
      };
    }
    services.colorDepth = colorDepth;
    services.programFolder = sandbox.Bytes(QStringLiteral("program")) + "/";
    services.desktopFolder = sandbox.Path(QStringLiteral("desktop"));
    services.quit = [this] { ++quits; };
    form = std::make_unique<TForm1>(std::move(services));
    return *form;
  }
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
