/*
 * Builds the dialog that offers applications for one file and works out the command for the
 * choice. The constructor filters the applications and fills the list from them; accepting only
 * closes the dialog, and the caller then asks Command() for the result. List rows and apps_ share
 * their indexes, which is how a row leads back to its application.
 */
#include "platform/OpenWithDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvela::platform {

// apps_ is filtered with terminal_, not with the moved-from parameter, so terminal_ must stay
// declared before apps_ in the class.
OpenWithDialog::OpenWithDialog(const QString& path, std::vector<DesktopApp> apps, QString terminal,
                               QWidget* parent)
    : QDialog(parent),
      path_(path),
      terminal_(std::move(terminal)),
      apps_(StartableApplications(std::move(apps), terminal_)) {
  setWindowTitle(QStringLiteral("開くアプリケーションを選択"));
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("「") + QFileInfo(path).fileName() +
                                QStringLiteral("」を開くアプリケーションを選んでください。"),
                            this);
  // A file name may contain markup such as "<b>", which the label would otherwise format instead
  // of showing.
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);

  AppList = new QListWidget(this);
  AppList->setAccessibleName(QStringLiteral("アプリケーション"));
  // One row per entry in the order of apps_. Sorting or filtering the widget alone would make
  // Command() pick the wrong application.
  for (const DesktopApp& app : apps_) {
    auto* item = new QListWidgetItem(QIcon::fromTheme(app.icon), app.name, AppList);
    item->setToolTip(app.terminal ? app.exec + QStringLiteral("\n(端末で実行します)") : app.exec);
  }
  if (AppList->count() > 0) AppList->setCurrentRow(0);
  layout->addWidget(AppList, 1);

  auto* commandLabel = new QLabel(QStringLiteral("その他のコマンド(&M):"), this);
  CommandEdit = new QLineEdit(this);
  CommandEdit->setAccessibleName(QStringLiteral("その他のコマンド"));
  CommandEdit->setToolTip(QStringLiteral("ファイルのパスは最後の引数として渡されます"));
  commandLabel->setBuddy(CommandEdit);
  layout->addWidget(commandLabel);
  layout->addWidget(CommandEdit);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel =
      buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  ok->setAccessibleName(ok->text());
  cancel->setAccessibleName(cancel->text());
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(AppList, &QListWidget::itemActivated, this, &QDialog::accept);
  resize(420, 400);
}

std::optional<QStringList> OpenWithDialog::Command() const {
  // Typed text wins over the selected row, and blanks alone do not count as typed. A typed command
  // is not wrapped in the terminal.
  if (!CommandEdit->text().trimmed().isEmpty()) return CommandForTyped(CommandEdit->text(), path_);
  const int row = AppList->currentRow();
  // The row is -1 when nothing is selected, as with an empty list.
  if (row < 0 || size_t(row) >= apps_.size()) return std::nullopt;
  const DesktopApp& app = apps_[size_t(row)];
  std::optional<QStringList> command = CommandFor(app, path_);
  // terminal_ is not empty here: without an emulator the constructor dropped the applications that
  // need one.
  if (command && app.terminal) command = InTerminal(terminal_, *command);
  return command;
}

}  // namespace corvela::platform
