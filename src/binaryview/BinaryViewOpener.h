// The result view's row action "バイナリビューで開く(&B)": the binary view of the row's file at its
// hit, reading and changing the result view's shown content, held back from recompiling while
// the result view's search run goes on, and carrying the "Text" box to the next view.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace corvela {

struct WindowContext;

// Shows `path` modally at the page of `offset`, a hit's first byte, with that hit marked (below
// 0: page 0); `textMode` carries the "Text" box from one view to the next.
using BinaryViewOpener =
    std::function<void(QWidget* owner, const std::string& path, int64_t offset, bool& textMode)>;

// `owner` is the result view that asks (any other widget opens a view of its own content).
BinaryViewOpener MakeBinaryViewOpener(const WindowContext& context,
                                      std::function<void(const QString& anchor)> openHelp);

}  // namespace corvela
