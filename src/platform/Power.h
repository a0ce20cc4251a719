// Logging off, powering off, suspending and hibernating the computer through systemd-logind, behind
// an interface so that tests never touch the machine.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace corvela::platform {

enum class PowerAction { PowerOff, Suspend, Hibernate };

// logind's word on whether this user may take an action now.
enum class PowerPermission {
  Unreachable,  // no connection to the bus that logind is on
  NoAnswer,     // the question itself failed (logind absent, an error reply)
  Allowed,      // "yes"
  Refused,      // "no", "na", or "challenge": the program never asks for a password
};

class PowerControl {
 public:
  virtual ~PowerControl() = default;
  // logind's Can… question for the action.
  virtual PowerPermission Check(PowerAction action) = 0;
  // The action itself, never asking for authentication; true when logind took it on.
  virtual bool Perform(PowerAction action) = 0;
  // Ends the user's login session (the program's own, or the user's graphical one when the
  // program runs outside any session); true when logind took it on.
  virtual bool LogOff() = 0;
};

// The real one. The bus is the system bus, unless the environment variable named below holds
// another bus address: tests start a bus of their own with a stand-in logind on it. When the
// variable is set but empty, there is no bus at all.
class LogindPowerControl : public PowerControl {
 public:
  static constexpr const char* kBusVariable = "CORVELA_POWER_BUS";

  LogindPowerControl();
  ~LogindPowerControl() override;

  PowerPermission Check(PowerAction action) override;
  bool Perform(PowerAction action) override;
  bool LogOff() override;

 private:
  // Connected on first use, so that a program that never powers off never opens the system
  // bus; nothing when there is no bus.
  std::optional<QDBusConnection> Bus();

  std::optional<QString> address_;  // empty optional: the system bus
  QString connectionName_;
  bool connected_ = false;
};

// logind's method for an action ("PowerOff", "Suspend", "Hibernate").
QString LogindMethodName(PowerAction action);

}  // namespace corvela::platform
