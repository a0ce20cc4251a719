/*
 * Configures Qt's file dialog to choose one existing folder and runs it, returning an empty string
 * on cancel.
 */
#include "mainwindow/FolderPicker.h"

#include <QDir>
#include <QFileDialog>

namespace corvela {

void SetUpFolderPicker(QFileDialog& dialog, const QString& title, const QString& initial) {
  dialog.setWindowTitle(title);
  dialog.setFileMode(QFileDialog::Directory);
  // Unresolved links keep the path as the user chose it. The button looked up below belongs to
  // Qt's own dialog, so the native one is ruled out first.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                    QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  dialog.setDirectory(initial.isEmpty() ? QDir::homePath() : initial);
  // Read-only only disables the dialog's new-folder button; a picker has none.
  if (auto* newFolder = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton"))) {
    newFolder->hide();
  }
}

QString PickFolder(QWidget* owner, const QString& title, const QString& initial) {
  QFileDialog dialog(owner);
  SetUpFolderPicker(dialog, title, initial);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace corvela
