// The choice of a program for one file: the desktop's applications that declare the file's
// type, or a command typed by the user.
#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/DesktopApps.h"

class QLineEdit;
class QListWidget;

namespace corvela::platform {

class OpenWithDialog : public QDialog {
  Q_OBJECT

 public:
  // `terminal` runs the applications that need a terminal; without one they are not listed.
  OpenWithDialog(const QString& path, std::vector<DesktopApp> apps, QString terminal,
                 QWidget* parent = nullptr);

  // The program and its arguments for the choice made (the typed command when there is one,
  // else the selected application, inside the terminal when it needs one); nothing when neither
  // gives a command.
  std::optional<QStringList> Command() const;

  QListWidget* AppList = nullptr;
  QLineEdit* CommandEdit = nullptr;

 private:
  QString path_;
  QString terminal_;
  std::vector<DesktopApp> apps_;
};

}  // namespace corvela::platform
