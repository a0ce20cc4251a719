/*
 * Asks systemd-logind over D-Bus whether a power action is allowed, and has it carry out the
 * action or end the session. Each request first gets a connection from Bus(), either the system
 * bus or one to the address in an environment variable, then makes one blocking call and judges
 * the reply. A missing connection is reported as a result, not thrown.
 */
#include "platform/Power.h"

#include <QDBusMessage>
#include <QVariant>
#include <atomic>

namespace corvela::platform {

namespace {

// Long enough for a busy logind; the power steps run on the user-interface thread.
constexpr int kCallTimeoutMs = 10000;

// Blocks the calling thread for up to 10 seconds; a timeout comes back as an error message, which
// Accepted() turns down.
QDBusMessage CallManager(QDBusConnection& bus, const QString& method, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), method);
  call.setArguments(args);
  // Nobody may be watching when the steps run: a password prompt would wait for ever.
  call.setInteractiveAuthorizationAllowed(false);
  return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

bool Accepted(const QDBusMessage& reply) {
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

// Check() puts "Can" before these names, so "PowerOff" also serves for "CanPowerOff"; they must
// match logind's spelling.
QString LogindMethodName(PowerAction action) {
  switch (action) {
    case PowerAction::PowerOff:
      return QStringLiteral("PowerOff");
    case PowerAction::Suspend:
      return QStringLiteral("Suspend");
    case PowerAction::Hibernate:
      return QStringLiteral("Hibernate");
  }
  return {};
}

LogindPowerControl::LogindPowerControl() {
  if (qEnvironmentVariableIsSet(kBusVariable)) address_ = qEnvironmentVariable(kBusVariable);
  // Qt keeps connections by name for the whole process. A number per object stops one object's
  // destructor from closing another's connection.
  static std::atomic<int> serial{0};
  connectionName_ = QStringLiteral("corvela-power-%1").arg(++serial);
}

LogindPowerControl::~LogindPowerControl() {
  // Only the object's own connection is closed; the system bus connection is shared within the
  // process.
  if (connected_) QDBusConnection::disconnectFromBus(connectionName_);
}

std::optional<QDBusConnection> LogindPowerControl::Bus() {
  if (!address_) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return std::nullopt;
    return bus;
  }
  if (address_->isEmpty()) return std::nullopt;
  if (!connected_) {
    QDBusConnection::connectToBus(*address_, connectionName_);
    // Records that the name was registered, not that connecting worked; isConnected() below
    // decides that on each call.
    connected_ = true;
  }
  QDBusConnection bus(connectionName_);
  if (!bus.isConnected()) return std::nullopt;
  return bus;
}

PowerPermission LogindPowerControl::Check(PowerAction action) {
  std::optional<QDBusConnection> bus = Bus();
  if (!bus) return PowerPermission::Unreachable;
  const QDBusMessage reply =
      CallManager(*bus, QStringLiteral("Can") + LogindMethodName(action), {});
  // An error reply gives NoAnswer, as does a reply that is not exactly one string.
  if (!Accepted(reply) || reply.arguments().size() != 1) return PowerPermission::NoAnswer;
  const QVariant answer = reply.arguments().front();
  if (answer.metaType() != QMetaType::fromType<QString>()) return PowerPermission::NoAnswer;
  // Other answers count as refused, "challenge" among them: it asks for a password, and
  // CallManager allows no prompt.
  return answer.toString() == QStringLiteral("yes") ? PowerPermission::Allowed
                                                    : PowerPermission::Refused;
}

bool LogindPowerControl::Perform(PowerAction action) {
  std::optional<QDBusConnection> bus = Bus();
  // The false is logind's "interactive" argument. True means that logind accepted the call, not
  // that the action has finished.
  return bus && Accepted(CallManager(*bus, LogindMethodName(action), {false}));
}

bool LogindPowerControl::LogOff() {
  std::optional<QDBusConnection> bus = Bus();
  // "auto": the caller's session, or the user's graphical session when the program was started
  // outside any (as desktops start applications in scopes of their own).
  return bus &&
         Accepted(CallManager(*bus, QStringLiteral("TerminateSession"), {QStringLiteral("auto")}));
}

}  // namespace corvela::platform
