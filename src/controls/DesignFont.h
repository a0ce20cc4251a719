// The fonts the window designs name, mapped to fonts a Linux desktop has: the designed family
// first (when it is installed), then Japanese families of the same kind.
#pragma once

#include <QFont>
#include <QString>

namespace corvela {

// "ＭＳ Ｐゴシック" (proportional) and "ＭＳ ゴシック" (fixed pitch) at a size in pixels.
QFont DesignFont(const QString& designFamily, int pixelSize);

}  // namespace corvela
