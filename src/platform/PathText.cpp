#include "platform/PathText.h"

#include <QByteArrayView>
#include <QFile>

#include "engine/Cp932.h"

namespace corvela::platform {

namespace {

QString PartText(std::string_view part) {
  const QByteArrayView bytes(part.data(), qsizetype(part.size()));
  if (bytes.isValidUtf8()) return QString::fromUtf8(bytes);
  if (const std::optional<std::string> utf8 = Cp932ToUtf8(part)) {
    return QString::fromStdString(*utf8);
  }
  // Neither: as the system decodes names, each stray byte marked.
  return QFile::decodeName(bytes.toByteArray());
}

}  // namespace

QString PathText(std::string_view bytes) {
  if (QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8()) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  }
  // Part by part: a folder may be UTF-8 and a name in it CP932. No CP932 character holds the
  // byte of "/", so the parts split the same in both.
  QString out;
  size_t from = 0;
  for (;;) {
    const size_t slash = bytes.find('/', from);
    out += PartText(bytes.substr(from, slash == std::string_view::npos ? slash : slash - from));
    if (slash == std::string_view::npos) return out;
    out += u'/';
    from = slash + 1;
  }
}

}  // namespace corvela::platform
