// F1 in the error-log window and the power-off windows, which have no help key of their own: the
// help page at their section.
#pragma once

#include <QObject>
#include <functional>
#include <string_view>

class QWidget;

namespace corvela {

inline constexpr std::string_view kErrorLogAnchor = "#errorlog";
inline constexpr std::string_view kPowerOffAnchor = "#poweroff";

// The anchor for F1 in `window`; empty for a window these keys leave to itself.
std::string_view HelpAnchorOf(const QWidget* window);

// From now on, F1 in one of those windows calls `show` with its anchor. Gives the filter, which
// lives as long as `owner` (the application) unless deleted first.
QObject* InstallHelpKeys(QObject& owner, std::function<void(std::string_view anchor)> show);

}  // namespace corvela
