#include "platform/FileTypes.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace corvela::platform {

namespace {

// The extension with its dot, or the whole name when it has none.
std::string_view KindOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot);
}

FileType LookUp(std::string_view kind, QIcon& fileIcon) {
  static const QMimeDatabase database;
  const QString text = QFile::decodeName(QByteArray(kind.data(), qsizetype(kind.size())));
  const bool isExtension = kind.starts_with('.');
  // An extension alone is looked up as a file "x" with that extension.
  const QMimeType mime = database.mimeTypeForFile(isExtension ? QStringLiteral("x") + text : text,
                                                  QMimeDatabase::MatchExtension);
  FileType type;
  type.known = mime.isValid() && !mime.isDefault();
  if (type.known) {
    type.name = mime.comment();
    type.icon = QIcon::fromTheme(mime.iconName());
    if (type.icon.isNull()) type.icon = QIcon::fromTheme(mime.genericIconName());
  } else {
    type.name =
        isExtension ? text.mid(1) + QStringLiteral(" ファイル") : QStringLiteral("ファイル");
  }
  if (type.icon.isNull()) {
    // The plain file icon, made once: each one made anew reads its images again.
    if (fileIcon.isNull()) fileIcon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    type.icon = fileIcon;
  }
  return type;
}

}  // namespace

FileTypeCache::FileTypeCache() {
  // Without a desktop session the theme is the bare "hicolor", which has next to no file
  // icons; the common desktop theme stands in when it is installed.
  const QString theme = QIcon::themeName();
  if (theme.isEmpty() || theme == u"hicolor") {
    for (const QString& folder : QIcon::themeSearchPaths()) {
      if (QFileInfo::exists(folder + QStringLiteral("/Adwaita/index.theme"))) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        break;
      }
    }
  }
  // The type database loads at the first look-up: here, with the window being built, rather
  // than while the first rows are painted.
  IndexFor("x.txt");
}

uint32_t FileTypeCache::IndexFor(std::string_view path) {
  const std::string_view kind = KindOf(path);
  if (auto it = byKey_.find(std::string(kind)); it != byKey_.end()) return it->second;
  const auto index = uint32_t(types_.size());
  types_.push_back(LookUp(kind, fileIcon_));
  byKey_.emplace(std::string(kind), index);
  return index;
}

}  // namespace corvela::platform
