// A power control for tests: nothing reaches logind, so no test can touch the machine.
#pragma once

#include <QString>
#include <vector>

#include "platform/Power.h"

namespace corvela::testing_support {

using platform::PowerAction;
using platform::PowerPermission;

// For tests: keeps every call and answers as told.
class RecordingPowerControl : public platform::PowerControl {
 public:
  PowerPermission Check(PowerAction action) override;
  bool Perform(PowerAction action) override;
  bool LogOff() override;

  // "Can" + action, the action's method name, or "LogOff", in the order called.
  std::vector<QString> calls;
  PowerPermission permission = PowerPermission::Allowed;
  bool performs = true;
  bool logsOff = true;
};

}  // namespace corvela::testing_support
