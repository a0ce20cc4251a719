// The power-off after a search: the modes, the steps through logind with their log entries, and
// the main window's part in them.
#pragma once

#include <QString>
#include <functional>

#include "errorlog/ErrorLog.h"

namespace corvela {

namespace platform {
class PowerControl;
}

struct Session;
class TShutDownMsgDlg;

// Modes by their stored number: 0 log off, 1 shut down, 2 stand-by, 3 hibernation.
constexpr int kPowerOffModeCount = 4;

// "ログオフ", "シャットダウン", "スタンバイ" or "休止状態"; empty for any other number.
QString PowerOffModeName(int mode);

// The mode's logind call. Log off is asked for and its outcome left alone; the others first ask
// logind whether this user may take the action now and log why not, then log a refused action.
// Any other number does nothing.
void PerformPowerOff(int mode, platform::PowerControl& power, ErrorLogLines& log);

struct PowerOffServices {
  platform::PowerControl* power = nullptr;  // required
  TShutDownMsgDlg* countdown = nullptr;     // required; the one countdown of the program
  ErrorLogLines* errorLog = nullptr;        // required; where a refused call is logged
  // The end of the session has begun: the system is going down without us.
  std::function<bool()> closingDown;
  // Writes what closing writes (the settings and the error log).
  std::function<void()> writeClosingState;
};

// After a search with the power-off box ticked: the countdown, then the settings and the error
// log written, then the mode's call, unless the countdown was cancelled (which unticks the box)
// or the session is ending.
void PowerOffAfterSearch(Session& session, const PowerOffServices& services);

}  // namespace corvela
