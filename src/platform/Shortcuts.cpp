/*
 * Follows symbolic links and repairs a desktop launcher whose program is gone. The repair goes
 * through the launcher's lines and touches only those of the main entry group. A command carries
 * two layers of escaping: UnescapeValue removes the file's, then ExecProgram the command's own; on
 * the way back QuotedProgram comes first and EscapeValue last. The edits stay in memory until the
 * whole text has been gone through.
 */
#include "platform/Shortcuts.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "files/WholeFile.h"
#include "platform/QtText.h"

namespace corvela::platform {

std::string ResolveShortcut(const std::string& path) {
  struct stat link {};
  struct stat target {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  if (stat(path.c_str(), &target) != 0) return path;  // dangling, or a loop
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

namespace {

// Far more than any launcher holds.
constexpr uint64_t kLauncherLimit = 1 << 20;

// The program of an Exec value: its first argument, quotes and escapes of the launcher format
// removed (a value of the file has its backslashes doubled once more).
QString ExecProgram(const QString& exec, qsizetype& end) {
  QString program;
  qsizetype i = 0;
  while (i < exec.size() && exec[i] == u' ') ++i;
  // For "/opt/a b/x" %f the program is /opt/a b/x and end is 12, just past the closing quote, so
  // the caller can keep the arguments.
  if (i < exec.size() && exec[i] == u'"') {
    for (++i; i < exec.size() && exec[i] != u'"'; ++i) {
      if (exec[i] == u'\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
    end = i < exec.size() ? i + 1 : i;
  } else {
    while (i < exec.size() && exec[i] != u' ') program += exec[i++];
    end = i;
  }
  return program;
}

// A program a$b becomes "a\$b" here, and "a\\$b" once EscapeValue has doubled the backslash for
// the file.
QString QuotedProgram(const QString& program) {
  QString quoted = QStringLiteral("\"");
  for (QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted += u'"';
  return quoted;
}

// Only a doubled backslash is reduced to one; other sequences, such as \s, stay as they are.
QString UnescapeValue(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'\\') ++i;
    out += value[i];
  }
  return out;
}

QString EscapeValue(const QString& value) {
  QString out = value;
  return out.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}

bool ProgramExists(const QString& program) {
  if (program.isEmpty()) return false;
  if (program.contains(u'/')) return QFileInfo(program).isExecutable();
  return !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace

bool RepairDesktopShortcut(const QString& desktopFolder, const QString& title,
                           const QString& programPath) {
  if (desktopFolder.isEmpty()) return false;
  const QString path = desktopFolder + u'/' + title + QStringLiteral(".desktop");
  // Read only when it is a regular file of a launcher's size: a FIFO or a device put there
  // must not hold up the start.
  const Result<std::optional<std::string>> read = ReadWholeFile(EncodeName(path), kLauncherLimit);
  if (!read || !read->has_value()) return false;
  const QString text = QString::fromStdString(**read);

  QStringList lines = text.split(u'\n');
  bool inEntry = false;
  bool changed = false;
  for (QString& line : lines) {
    if (line.startsWith(u'[')) inEntry = line.trimmed() == QStringLiteral("[Desktop Entry]");
    if (!inEntry) continue;
    if (line.startsWith(QStringLiteral("Exec="))) {
      const QString exec = UnescapeValue(line.mid(5));
      qsizetype end = 0;
      const QString program = ExecProgram(exec, end);
      // Nothing is written yet, so a TryExec line changed further up is dropped along with the
      // rest.
      if (ProgramExists(program)) return false;
      line = QStringLiteral("Exec=") + EscapeValue(QuotedProgram(programPath) + exec.mid(end));
      changed = true;
    } else if (line.startsWith(QStringLiteral("TryExec="))) {
      // This value is a bare path, so it gets no quotes. It does not set changed: only a dead Exec
      // program causes a write.
      line = QStringLiteral("TryExec=") + EscapeValue(programPath);
    }
  }
  if (!changed) return false;
  // The new text goes to a temporary file that replaces the launcher in commit(); if a write
  // fails, commit() gives false and the old launcher stays.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(lines.join(u'\n').toUtf8());
  return out.commit();
}

}  // namespace corvela::platform
