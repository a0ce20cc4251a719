/*
 * Each method records its call as text and returns its preset field whatever the action; the "Can"
 * prefix keeps permission checks apart from performed actions.
 */
#include "support/RecordingPowerControl.h"

namespace corvela::testing_support {

using platform::LogindMethodName;

PowerPermission RecordingPowerControl::Check(PowerAction action) {
  calls.push_back(QStringLiteral("Can") + LogindMethodName(action));
  return permission;
}

bool RecordingPowerControl::Perform(PowerAction action) {
  calls.push_back(LogindMethodName(action));
  return performs;
}

bool RecordingPowerControl::LogOff() {
  calls.push_back(QStringLiteral("LogOff"));
  return logsOff;
}

}  // namespace corvela::testing_support
