/*
 * Builds a font from a preference list: the requested family first, then four substitutes chosen
 * by whether the request is exactly the fixed-pitch name.
 */
#include "controls/DesignFont.h"

#include <QStringList>

namespace corvela {

QFont DesignFont(const QString& designFamily, int pixelSize) {
  const bool fixedPitch = designFamily == QStringLiteral("ＭＳ ゴシック");
  QStringList families{designFamily};
  if (fixedPitch) {
    families << QStringLiteral("MS Gothic") << QStringLiteral("IPAGothic")
             << QStringLiteral("Noto Sans Mono CJK JP") << QStringLiteral("VL Gothic");
  } else {
    families << QStringLiteral("MS PGothic") << QStringLiteral("IPAPGothic")
             << QStringLiteral("Noto Sans CJK JP") << QStringLiteral("VL PGothic");
  }
  QFont font;
  font.setFamilies(families);
  // The style hint steers Qt's own substitution when none of the listed families is installed.
  font.setStyleHint(fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace corvela
