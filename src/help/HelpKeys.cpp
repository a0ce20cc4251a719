/*
 * Keeps a help anchor on a window as a dynamic property and turns a plain F1 press into a callback
 * with that anchor. The filter sits on the owner, looks up the top-level window of the widget that
 * got the key, and consumes the press only when that window has an anchor.
 */
#include "help/HelpKeys.h"

#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace corvela::help {

namespace {

constexpr char kAnchorProperty[] = "corvelaHelpAnchor";

// Masking with these four lets other flags, such as the keypad one, accompany F1 without blocking
// it.
constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

class HelpKeyFilter : public QObject {
 public:
  HelpKeyFilter(QObject& owner, std::function<void(std::string_view)> show)
      : QObject(&owner), show_(std::move(show)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // An application also delivers events to objects that are not widgets; they must pass before
    // the cast to QWidget below.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || (key->modifiers() & kChordModifiers)) return false;
    const std::optional<std::string> anchor =
        HelpAnchorOf(static_cast<QWidget*>(watched)->window());
    if (!anchor) return false;
    show_(*anchor);
    return true;
  }

 private:
  std::function<void(std::string_view)> show_;
};

}  // namespace

void SetHelpAnchor(QWidget& window, std::string_view anchor) {
  window.setProperty(kAnchorProperty,
                     QString::fromUtf8(anchor.data(), static_cast<qsizetype>(anchor.size())));
}

std::optional<std::string> HelpAnchorOf(const QWidget* window) {
  if (window == nullptr) return std::nullopt;
  const QVariant anchor = window->property(kAnchorProperty);
  // An anchor set to empty text is still a valid variant, so it gives an empty string and not
  // nullopt.
  if (!anchor.isValid()) return std::nullopt;
  return anchor.toString().toStdString();
}

QObject* InstallHelpKeys(QObject& owner, std::function<void(std::string_view anchor)> show) {
  auto* filter = new HelpKeyFilter(owner, std::move(show));
  owner.installEventFilter(filter);
  return filter;
}

}  // namespace corvela::help
