/*
 * Builds a form of caption and value rows once, in the constructor, and does not refresh it
 * afterwards. What the system calls report decides the rows: when stat fails, one row with the
 * system's reason stands in for the facts, and a symbolic link gains a row for its target either
 * way. Each value label carries its caption as object name, which is the key Value searches by.
 */
#include "platform/PropertiesDialog.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "engine/Paths.h"
#include "engine/TextHelpers.h"
#include "platform/PathText.h"
#include "platform/QtText.h"

namespace corvela::platform {

namespace {

QString TimeText(const struct timespec& t) {
  // Whole seconds in local time; the nanosecond part is dropped.
  return QDateTime::fromSecsSinceEpoch(t.tv_sec).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

// Nine characters, owner first and others last, with '-' for a clear bit: 0640 gives "rw-r-----".
// The file type and the set-ID and sticky bits do not appear.
QString ModeText(mode_t mode) {
  static constexpr struct {
    mode_t bit;
    char c;
  } kBits[] = {{S_IRUSR, 'r'}, {S_IWUSR, 'w'}, {S_IXUSR, 'x'}, {S_IRGRP, 'r'}, {S_IWGRP, 'w'},
               {S_IXGRP, 'x'}, {S_IROTH, 'r'}, {S_IWOTH, 'w'}, {S_IXOTH, 'x'}};
  QString text;
  for (const auto& b : kBits) text += (mode & b.bit) ? QChar::fromLatin1(b.c) : u'-';
  return text;
}

QString OwnerText(uid_t uid, gid_t gid) {
  const struct passwd* user = getpwuid(uid);
  const struct group* group = getgrgid(gid);
  // An id without an entry in the user or group database is shown as its number.
  const QString u = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
  const QString g = group ? QString::fromLocal8Bit(group->gr_name) : QString::number(gid);
  return u + u'/' + g;
}

}  // namespace

PropertiesDialog::PropertiesDialog(const std::string& path, QWidget* parent) : QDialog(parent) {
  const QString name = PathText(LastComponent(path));
  setWindowTitle(name + QStringLiteral("のプロパティ"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  auto add = [this, form](const QString& caption, const QString& value) {
    auto* label = new QLabel(value, this);
    // A file name may look like markup, and a label left to guess would render it instead of
    // showing it.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(caption);
    label->setObjectName(caption);
    form->addRow(caption + u':', label);
  };

  add(QStringLiteral("名前"), name);
  add(QStringLiteral("場所"), PathText(FolderOfFile(path)));
  struct stat st {};
  // stat follows links, so the facts are the target's; a dangling link fails here and still gets
  // its target row below.
  if (stat(path.c_str(), &st) != 0) {
    add(QStringLiteral("状態"), QString::fromLocal8Bit(std::strerror(errno)));
  } else {
    const QMimeDatabase db;
    QString type = S_ISDIR(st.st_mode)
                       ? db.mimeTypeForName(QStringLiteral("inode/directory")).comment()
                       : db.mimeTypeForFile(DecodeName(path)).comment();
    add(QStringLiteral("種類"), type);
    if (!S_ISDIR(st.st_mode)) {
      add(QStringLiteral("サイズ"), QString::fromStdString(FormatByteSize(uint64_t(st.st_size))) +
                                        QStringLiteral(" (") +
                                        QLocale(QLocale::Japanese).toString(qlonglong(st.st_size)) +
                                        QStringLiteral(" バイト)"));
    }
    add(QStringLiteral("更新日時"), TimeText(st.st_mtim));
    add(QStringLiteral("アクセス日時"), TimeText(st.st_atim));
    add(QStringLiteral("所有者"), OwnerText(st.st_uid, st.st_gid));
    add(QStringLiteral("アクセス権"), ModeText(st.st_mode));
  }
  struct stat link {};
  // lstat looks at the link itself, where stat above saw what it leads to.
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    QByteArray target(4096, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), size_t(target.size()));
    // readlink writes no terminating zero, so only the n bytes it reports are taken.
    if (n >= 0)
      add(QStringLiteral("リンク先"), PathText(std::string_view(target.constData(), size_t(n))));
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
  close->setAccessibleName(close->text());
  close->setDefault(true);
  // The button's reject role makes a click arrive here as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QString PropertiesDialog::Value(const QString& caption) const {
  const auto* label = findChild<QLabel*>(caption);
  return label ? label->text() : QString();
}

}  // namespace corvela::platform
