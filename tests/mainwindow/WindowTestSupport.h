// A main window built with recording fakes, for the tests of the main window and its parts.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/mUnit.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSoundPlayer.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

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

}  // namespace corvela::testing_support
