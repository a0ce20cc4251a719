#include "platform/SettingsStore.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVariant>
#include <cerrno>
#include <cstdio>

namespace corvela::platform {

namespace {

const QString kPath = QStringLiteral("path");
const QString kExtPath = QStringLiteral("extpath");
const QString kExitFrg = QStringLiteral("exit frg");
const QString kPrsRowFrg = QStringLiteral("prsrowfrg");
const QString kTextOnly = QStringLiteral("text only");
const QString kAutoEncoding = QStringLiteral("auto encoding");
const QString kSearchDocuments = QStringLiteral("search documents");
const QString kRegex = QStringLiteral("regex");
const QString kShutDownMode = QStringLiteral("shut downmode");
const QString kOption = QStringLiteral("option");
const QString kUpdatePath = QStringLiteral("updatepath");
const QString kExportFolder = QStringLiteral("export folder");
const QString kOpenFolder = QStringLiteral("open folder");
const QString kWindowWidth = QStringLiteral("window width");
const QString kWindowHeight = QStringLiteral("window height");
const QString kFolderListWidth = QStringLiteral("folder list width");
const QString kPreviewPane = QStringLiteral("preview pane");

// Paths are bytes: valid UTF-8 is stored as text, anything else as a byte array, so that
// no path changes on its way through the file.
QVariant PathValue(const std::string& bytes) {
  QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Stateless makes a character cut off at the end count as an error instead of being held back
  // for more input.
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Decoding happens on conversion to QString, so hasError() means something only after this line.
  // A name with the lone byte 0xFF fails and is stored as raw bytes.
  QString text = decoder.decode(raw);
  if (!decoder.hasError()) return text;
  return raw;
}

std::optional<std::string> ReadPath(const QSettings& s, const QString& key) {
  QVariant v = s.value(key);
  if (!v.isValid()) return std::nullopt;
  // QSettings marks byte arrays in the INI text, so the type chosen by PathValue comes back and
  // the bytes return unchanged.
  if (v.typeId() == QMetaType::QByteArray) {
    QByteArray raw = v.toByteArray();
    return std::string(raw.constData(), static_cast<size_t>(raw.size()));
  }
  if (v.typeId() == QMetaType::QString) return v.toString().toStdString();
  return std::nullopt;  // a list or another kind: not a path
}

// INI numbers normally arrive as text. " 12 " gives 12, while "abc" gives nothing.
std::optional<int> ReadNumber(const QSettings& s, const QString& key) {
  QVariant v = s.value(key);
  if (!v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::Int &&
      v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::UInt) {
    return std::nullopt;
  }
  bool ok = false;
  // Parsed as 64 bits and then checked against the 32-bit range, so 3000000000 is rejected instead
  // of wrapping to a negative number.
  qlonglong n = v.toString().trimmed().toLongLong(&ok);
  if (!ok || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int>(n);
}

void ReadFlag(const QSettings& s, const QString& key, bool& target) {
  if (std::optional<int> n = ReadNumber(s, key)) target = *n != 0;  // non-zero reads as set
}

// When the entry is missing or unreadable, `target` keeps the value it came with, here the
// default.
void ReadInt(const QSettings& s, const QString& key, int& target) {
  if (std::optional<int> n = ReadNumber(s, key)) target = *n;
}

void WriteValues(QSettings& s, const SettingsValues& values) {
  s.setValue(kPath, PathValue(values.Path));
  s.setValue(kExtPath, PathValue(values.ExtPath));
  s.setValue(kExitFrg, values.ExitFrg ? 1 : 0);
  s.setValue(kPrsRowFrg, values.PrsRowFrg ? 1 : 0);
  s.setValue(kTextOnly, values.TextOnly ? 1 : 0);
  s.setValue(kAutoEncoding, values.AutoEncoding ? 1 : 0);
  s.setValue(kSearchDocuments, values.SearchDocuments ? 1 : 0);
  // Like the preview pane's, left out of the file while unticked.
  if (values.Regex) {
    s.setValue(kRegex, 1);
  } else {
    s.remove(kRegex);
  }
  s.setValue(kShutDownMode, values.ShutDownMode);
  s.setValue(kOption, values.Option);
  // What has never been set stays out of the file.
  auto path = [&s](const QString& key, const std::string& value) {
    if (value.empty()) {
      s.remove(key);
    } else {
      s.setValue(key, PathValue(value));
    }
  };
  auto size = [&s](const QString& key, int value) {
    if (value <= 0) {
      s.remove(key);
    } else {
      s.setValue(key, value);
    }
  };
  // Off is the default, and a file that never had the pane stays as it was.
  if (values.PreviewPane) {
    s.setValue(kPreviewPane, 1);
  } else {
    s.remove(kPreviewPane);
  }
  path(kExportFolder, values.ExportFolder);
  path(kOpenFolder, values.OpenFolder);
  size(kWindowWidth, values.WindowWidth);
  size(kWindowHeight, values.WindowHeight);
  size(kFolderListWidth, values.FolderListWidth);
}

Failure FailureText(const QString& path) {
  return Failure{QStringLiteral("設定を保存できませんでした。\n%1")
                     .arg(QDir::toNativeSeparators(path))
                     .toStdString()};
}

// The settings file may be read and replaced: it is a regular file (through a link, its
// target) or not there yet. A FIFO or a device in its place is never opened: it could block the
// program for good.
bool IsUsableFile(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

}  // namespace

SettingsStore::SettingsStore() : path_(DefaultFilePath()) {}

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

// Below the user's configuration folder, which is ~/.config on Linux unless XDG_CONFIG_HOME names
// another.
QString SettingsStore::DefaultFilePath() {
  QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return config + QStringLiteral("/Velto/Corvela β.conf");
}

SettingsValues SettingsStore::Load(const std::string& programFolder) {
  SettingsValues values;
  if (!IsUsableFile(path_)) return values;
  QSettings s(path_, QSettings::IniFormat);
  if (s.status() == QSettings::NoError) {
    if (std::optional<std::string> p = ReadPath(s, kExtPath)) values.ExtPath = *p;
    ReadFlag(s, kExitFrg, values.ExitFrg);
    ReadFlag(s, kPrsRowFrg, values.PrsRowFrg);
    ReadFlag(s, kTextOnly, values.TextOnly);
    ReadFlag(s, kAutoEncoding, values.AutoEncoding);
    ReadFlag(s, kSearchDocuments, values.SearchDocuments);
    ReadFlag(s, kRegex, values.Regex);
    ReadInt(s, kShutDownMode, values.ShutDownMode);
    ReadInt(s, kOption, values.Option);
    if (std::optional<std::string> p = ReadPath(s, kExportFolder)) values.ExportFolder = *p;
    if (std::optional<std::string> p = ReadPath(s, kOpenFolder)) values.OpenFolder = *p;
    ReadInt(s, kWindowWidth, values.WindowWidth);
    ReadInt(s, kWindowHeight, values.WindowHeight);
    ReadInt(s, kFolderListWidth, values.FolderListWidth);
    ReadFlag(s, kPreviewPane, values.PreviewPane);
  }
  // A corrupt file is left alone here: it is replaced whole at close.
  if (s.status() == QSettings::NoError && !s.contains(kUpdatePath)) {
    s.setValue(kUpdatePath, PathValue(programFolder));
    s.sync();
  }
  return values;
}

QString SettingsStore::UpdatePath() const {
  if (!IsUsableFile(path_)) return {};
  QSettings s(path_, QSettings::IniFormat);
  if (s.status() != QSettings::NoError) return {};
  const std::optional<std::string> value = ReadPath(s, kUpdatePath);
  return value ? QString::fromUtf8(*value) : QString();
}

Result<> SettingsStore::Save(const SettingsValues& values) {
  QFileInfo info(path_);
  if (!QDir().mkpath(info.absolutePath()) || !IsUsableFile(path_)) return FailureText(path_);
  {
    QSettings s(path_, QSettings::IniFormat);
    WriteValues(s, values);
    s.sync();
    if (s.status() == QSettings::NoError) return {};
    if (s.status() != QSettings::FormatError) return FailureText(path_);
  }
  // The old file could not be parsed, and QSettings keeps reporting that whatever it wrote.
  // Write a clean store beside it and put that in its place in one step.
  const QString fresh = path_ + QStringLiteral(".new");
  QFile::remove(fresh);
  {
    QSettings s(fresh, QSettings::IniFormat);
    WriteValues(s, values);
    s.sync();
    if (s.status() != QSettings::NoError) {
      QFile::remove(fresh);
      return FailureText(path_);
    }
  }
  if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path_).constData()) != 0) {
    QFile::remove(fresh);
    return FailureText(path_);
  }
  return {};
}

}  // namespace corvela::platform
