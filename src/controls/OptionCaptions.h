// The captions of the option boxes, shared by the main window's boxes and the menu items of
// other windows that set the same options.
#pragma once

#include <QString>

namespace corvela::captions {

inline QString SearchOptions() {
  return QStringLiteral("検索オプション");
}
inline QString CaseSensitive() {
  return QStringLiteral("大文字と小文字を区別");
}
inline QString WidthKana() {
  return QStringLiteral("全角と半角、カタカナとひらがなを区別");
}
inline QString SkipLineBreaks() {
  return QStringLiteral("改行コードをスキップ");
}
inline QString ExtraRows() {
  return QStringLiteral("行を余分に表示する");
}
inline QString RtfPlainText() {
  return QStringLiteral("テキストの書式情報を無視する");
}

}  // namespace corvela::captions
