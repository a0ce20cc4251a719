/*
 * Turns the desktop's launcher files into a sorted list of applications, and one of those into the
 * argument list that opens a file. Folders in precedence order go through LoadApplications, which
 * reads the main group of each launcher and drops the unusable ones; ApplicationsFor and
 * StartableApplications then narrow the list. CommandFor splits the stored Exec value first and
 * fills its field codes afterwards, so text put in for a code is not split again. The functions
 * share no state: results travel as DesktopApp values and string lists, and nothing here starts a
 * process.
 */
#include "platform/DesktopApps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <algorithm>

namespace corvela::platform {

namespace {

// The string escapes of launcher values: \s \n \t \r \\ (a backslash before anything else is
// kept, so that the Exec quoting below still sees it).
QString UnescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has no partner and is copied as it stands.
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // Both characters are consumed in one step, so the second half of `\\` cannot start another
    // escape: `\\s` gives `\s`, not a backslash and a blank.
    const QChar next = value[++i];
    if (next == u's') {
      out += u' ';
    } else if (next == u'n') {
      out += u'\n';
    } else if (next == u't') {
      out += u'\t';
    } else if (next == u'r') {
      out += u'\r';
    } else if (next == u'\\') {
      out += u'\\';
    } else {
      out += u'\\';
      out += next;
    }
  }
  return out;
}

// Blank parts are dropped, so a closing ";" adds no entry: "text/plain; ;image/png;" gives two
// types.
QStringList SplitList(const QString& value) {
  QStringList out;
  for (const QString& part : value.split(u';', Qt::SkipEmptyParts)) {
    const QString t = part.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

// An exact match: a missing key, read as an empty string, counts as false, and so do "True" and
// "1".
bool IsTrue(const QString& value) {
  return value.trimmed() == QStringLiteral("true");
}

// The keys of the "[Desktop Entry]" group. Localised names: "Name[ja_JP]" before "Name[ja]"
// before "Name".
QHash<QString, QString> ReadEntryGroup(const QString& file) {
  QHash<QString, QString> keys;
  QFile f(file);
  // A file that cannot be opened gives an empty map, which LoadApplications then leaves out for
  // want of a Type.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  QTextStream in(&f);
  bool inEntry = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      // The next group header ends the reading, so a Name or Exec in a later group cannot mix with
      // the main ones.
      if (inEntry) break;
      inEntry = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    if (!inEntry) continue;
    // Only the first "=" separates: "Exec=env A=b prog" gives the value "env A=b prog". A line
    // without "=" or with nothing before it is skipped.
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    // The first of duplicate keys wins. Values are stored still escaped; the callers unescape
    // those they need.
    if (!keys.contains(key)) keys.insert(key, line.mid(eq + 1).trimmed());
  }
  return keys;
}

// An empty translation counts as absent and the search goes on to the next key. An empty result
// makes LoadApplications use the id as the name.
QString LocalName(const QHash<QString, QString>& keys) {
  for (const char* key : {"Name[ja_JP]", "Name[ja]", "Name"}) {
    const auto it = keys.find(QString::fromLatin1(key));
    if (it != keys.end() && !it->isEmpty()) return UnescapeValue(*it);
  }
  return QString();
}

// No TryExec means no condition. An absolute path is tested directly, anything else is searched
// for in the PATH folders.
bool TryExecPresent(const QString& tryExec) {
  if (tryExec.isEmpty()) return true;
  if (tryExec.startsWith(u'/')) return QFileInfo(tryExec).isExecutable();
  return !QStandardPaths::findExecutable(tryExec).isEmpty();
}

// Splits an Exec value into arguments: words between blanks, or double-quoted words in which a
// backslash escapes `"`, "`", "$" and "\". Nothing when a quote is left open.
std::optional<QStringList> SplitExec(const QString& exec) {
  QStringList args;
  QString current;
  // Tells an empty quoted word from no word: `a "" b` splits into three words, the middle one
  // empty, while a run of blanks adds none.
  bool inWord = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'"') {
        // The word goes on after its closing quote: `--x="a b"c` is the single word `--x=a bc`.
        quoted = false;
      } else if (c == u'\\' && i + 1 < exec.size()) {
        // UnescapeValue has already run on the value, so `\\$` in the file arrives here as `\$`
        // and leaves as `$`.
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == u' ' || c == u'\t') {
      if (inWord) args << current;
      current.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == u'"') {
      quoted = true;
    } else {
      current += c;
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) args << current;
  return args;
}

// A path never reads as an option: a relative one that begins with "-" gets "./".
QString PathArgument(const QString& path) {
  return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}

}  // namespace

QStringList ApplicationFolders() {
  QStringList folders;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  folders << home + QStringLiteral("/applications");
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts)) {
    folders << d + QStringLiteral("/applications");
  }
  // Keeps the first of equal entries, so a folder named twice stays at its higher precedence.
  folders.removeDuplicates();
  return folders;
}

std::vector<DesktopApp> LoadApplications(const QStringList& folders) {
  QHash<QString, bool> seen;  // ids decided by a folder of higher precedence
  std::vector<DesktopApp> apps;
  for (const QString& folder : folders) {
    const QDir root(folder);
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      QString id = root.relativeFilePath(file);
      // "tools/viewer.desktop" becomes "tools-viewer.desktop", the form in which launchers of
      // different folders are compared.
      id.replace(u'/', u'-');
      if (seen.contains(id)) continue;
      // Recorded before the checks below, so a launcher they reject still blocks its id in later
      // folders. Recorded after them, a user's hidden copy would let the system's launcher back
      // in.
      seen.insert(id, true);
      const QHash<QString, QString> keys = ReadEntryGroup(file);
      if (keys.value(QStringLiteral("Type")) != QStringLiteral("Application")) continue;
      if (IsTrue(keys.value(QStringLiteral("Hidden"))) ||
          IsTrue(keys.value(QStringLiteral("NoDisplay")))) {
        continue;
      }
      if (!TryExecPresent(UnescapeValue(keys.value(QStringLiteral("TryExec"))))) continue;
      DesktopApp app;
      app.id = id;
      app.file = file;
      app.name = LocalName(keys);
      app.exec = UnescapeValue(keys.value(QStringLiteral("Exec")));
      app.icon = UnescapeValue(keys.value(QStringLiteral("Icon")));
      app.mimeTypes = SplitList(keys.value(QStringLiteral("MimeType")));
      app.terminal = IsTrue(keys.value(QStringLiteral("Terminal")));
      if (app.exec.isEmpty()) continue;
      if (app.name.isEmpty()) app.name = id;
      apps.push_back(std::move(app));
    }
  }
  // Stable, so applications of equal name keep the order in which they were found, higher folders
  // first.
  std::stable_sort(apps.begin(), apps.end(), [](const DesktopApp& a, const DesktopApp& b) {
    return QString::localeAwareCompare(a.name, b.name) < 0;
  });
  return apps;
}

std::vector<DesktopApp> ApplicationsFor(const std::vector<DesktopApp>& apps,
                                        const QString& mimeType) {
  const QMimeDatabase db;
  QStringList wanted{mimeType};
  const QMimeType type = db.mimeTypeForName(mimeType);
  if (type.isValid()) {
    // A launcher may declare an alias or a more general type: for "text/x-csrc" one that lists
    // only "text/plain" matches too. A type the database does not know is compared by the given
    // name alone.
    wanted << type.name() << type.aliases() << type.allAncestors();
  }
  std::vector<DesktopApp> out;
  for (const DesktopApp& app : apps) {
    const bool declares = std::any_of(wanted.begin(), wanted.end(), [&](const QString& t) {
      return app.mimeTypes.contains(t, Qt::CaseInsensitive);
    });
    if (declares) out.push_back(app);
  }
  return out;
}

// With the name "My Viewer" and the path "/tmp/a b.txt", `view --title %c %f` gives four
// arguments: view, --title, My Viewer, /tmp/a b.txt. The blanks filled in do not split, as the
// words were cut before.
std::optional<QStringList> CommandFor(const DesktopApp& app, const QString& path) {
  const std::optional<QStringList> words = SplitExec(app.exec);
  if (!words || words->isEmpty()) return std::nullopt;
  const QString pathArg = PathArgument(path);
  QStringList args;
  bool fileGiven = false;
  for (const QString& word : *words) {
    // A word that is one field code may become several words or none.
    if (word == QStringLiteral("%i")) {
      if (!app.icon.isEmpty()) args << QStringLiteral("--icon") << app.icon;
      continue;
    }
    QString out;
    // Set once the word yields something; a word made only of dropped codes, such as "%m", then
    // adds no empty argument.
    bool keep = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
      if (word[i] != u'%' || i + 1 == word.size()) {
        out += word[i];
        keep = true;
        continue;
      }
      // Steps over the code letter too, so "%%f" gives the literal text "%f" and not the path.
      const QChar code = word[++i];
      switch (code.unicode()) {
        case u'f':
        case u'F':
        case u'u':
        case u'U':
          out += pathArg;
          keep = true;
          fileGiven = true;
          break;
        case u'c':
          out += app.name;
          keep = true;
          break;
        case u'k':
          out += app.file;
          keep = true;
          break;
        case u'%':
          out += u'%';
          keep = true;
          break;
        default:
          break;  // deprecated or unknown codes are dropped
      }
    }
    if (keep) args << out;
  }
  // Tested before the path is appended: otherwise the path would become the first argument, which
  // is the program to run.
  if (args.isEmpty()) return std::nullopt;
  if (!fileGiven) args << pathArg;
  return args;
}

QString TerminalEmulator() {
  return QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
}

std::vector<DesktopApp> StartableApplications(std::vector<DesktopApp> apps,
                                              const QString& terminal) {
  if (terminal.isEmpty()) {
    std::erase_if(apps, [](const DesktopApp& app) { return app.terminal; });
  }
  return apps;
}

// `terminal` must not be empty, as it becomes the program of the command.
QStringList InTerminal(const QString& terminal, const QStringList& command) {
  return QStringList{terminal, QStringLiteral("-e")} + command;
}

// `prog "a b"` with the path /tmp/x gives prog, a b, /tmp/x. Blank input gives nothing, so the
// path cannot end up as the program.
std::optional<QStringList> CommandForTyped(const QString& command, const QString& path) {
  QStringList args = QProcess::splitCommand(command);
  if (args.isEmpty()) return std::nullopt;
  args << PathArgument(path);
  return args;
}

}  // namespace corvela::platform
