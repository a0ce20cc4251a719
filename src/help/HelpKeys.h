// F1 in the program's windows: each window names its section of the help page, and one filter on
// the application turns F1 in a window into the help at that section.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace corvela::help {

// The sections the windows name.
inline constexpr std::string_view kMainWindowAnchor = "";  // the top of the page
inline constexpr std::string_view kResultViewAnchor = "#fileview";
inline constexpr std::string_view kBinaryViewAnchor = "#BinaryView";
inline constexpr std::string_view kErrorLogAnchor = "#errorlog";
inline constexpr std::string_view kPowerOffAnchor = "#poweroff";

// Names `window`'s section (empty, or beginning with "#"): F1 anywhere in it opens the help there.
void SetHelpAnchor(QWidget& window, std::string_view anchor);
// The section `window` names; nullopt for a window that names none, where F1 does nothing.
std::optional<std::string> HelpAnchorOf(const QWidget* window);

// From now on, F1 (without Shift, Ctrl, Alt or Meta) in a window that names a section calls `show`
// with its anchor. Gives the filter, which lives as long as `owner` (the application) unless
// deleted first.
QObject* InstallHelpKeys(QObject& owner, std::function<void(std::string_view anchor)> show);

}  // namespace corvela::help
