/*
 * Carries CP932 texts and file names between byte strings and QString.
 */
#include "platform/QtText.h"

#include <QByteArray>
#include <QFile>

#include "engine/Cp932.h"

namespace corvela::platform {

QString FromCp932(std::string_view bytes) {
  return QString::fromStdString(Cp932ToUtf8Lossy(bytes));
}

std::string ToCp932(const QString& text, char substitute) {
  return Utf16ToCp932Lossy(text.toStdU16String(), substitute);
}

QString DecodeName(std::string_view bytes) {
  // The length is passed along because a view need not end in a zero byte.
  return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

std::string EncodeName(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

}  // namespace corvela::platform
