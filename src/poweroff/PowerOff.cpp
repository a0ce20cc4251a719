#include "poweroff/PowerOff.h"

#include <optional>

#include "engine/Cp932.h"
#include "platform/Power.h"
#include "platform/QtText.h"
#include "poweroff/ShutDownMsgUnit.h"
#include "session/Session.h"

namespace corvela {

using platform::ToCp932;

namespace {

using platform::PowerAction;
using platform::PowerPermission;

// The log is code page 932.
void Log(ErrorLogLines& log, const QString& message) {
  LogError(log, 0, ToCp932(message, '?'));
}

std::optional<PowerAction> ActionOf(int mode) {
  switch (mode) {
    case 1:
      return PowerAction::PowerOff;
    case 2:
      return PowerAction::Suspend;
    case 3:
      return PowerAction::Hibernate;
    default:
      return std::nullopt;
  }
}

// logind decides per call, so the right to shut down is asked for, not switched on; there is
// nothing to switch off afterwards. The texts keep what each step means to the user: the
// service could not be reached, the question got no answer, the answer was no.
bool EnablePrivilege(platform::PowerControl& power, PowerAction action, ErrorLogLines& log) {
  switch (power.Check(action)) {
    case PowerPermission::Allowed:
      return true;
    case PowerPermission::Unreachable:
      Log(log, QStringLiteral("OpenProcessToken Error"));
      return false;
    case PowerPermission::NoAnswer:
      Log(log, QStringLiteral("LookupPrivilegeValue Error"));
      return false;
    case PowerPermission::Refused:
      break;
  }
  Log(log, QStringLiteral("特権の有効に失敗しました。"));
  return false;
}

}  // namespace

QString PowerOffModeName(int mode) {
  switch (mode) {
    case 0:
      return QStringLiteral("ログオフ");
    case 1:
      return QStringLiteral("シャットダウン");
    case 2:
      return QStringLiteral("スタンバイ");
    case 3:
      return QStringLiteral("休止状態");
    default:
      return {};
  }
}

void PerformPowerOff(int mode, platform::PowerControl& power, ErrorLogLines& log) {
  if (mode == 0) {
    // A failed log-off leaves the user at the desktop, which says enough.
    power.LogOff();
    return;
  }
  const std::optional<PowerAction> action = ActionOf(mode);
  if (!action) return;
  if (!EnablePrivilege(power, *action, log)) return;
  if (!power.Perform(*action)) {
    Log(log, QStringLiteral("他のアプリケーションの要求により") + PowerOffModeName(mode) +
                 QStringLiteral("が中止されました。"));
  }
}

void PowerOffAfterSearch(Session& session, const PowerOffServices& services) {
  const int mode = session.PowerOff.mode;
  auto closingDown = [&services] { return services.closingDown && services.closingDown(); };
  // The session is ending already: the system is going down without us.
  if (closingDown()) return;
  if (!ConfirmPowerOff(session, *services.countdown, mode) || closingDown()) return;
  // The system ends the program on its way down without a close: what the next start offers
  // (the result saved, "exit frg", "extpath") is on disk before the call.
  if (services.writeClosingState) services.writeClosingState();
  PerformPowerOff(mode, *services.power, *services.errorLog);
}

}  // namespace corvela
