// A D-Bus bus of the test's own with python3-dbusmock's logind on it. The program is pointed at
// it through its power-bus variable, and the test's own bus variables are pointed at it too, so
// nothing a test does can reach the machine's buses.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "platform/Power.h"
#include "support/HelperProcess.h"

namespace corvela::testing_support {

class MockLogind {
 public:
  struct Call {
    QString method;
    QVariantList args;
  };

  MockLogind() { Start(); }
  ~MockLogind() {
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
    for (QProcess* p : {&mock_, &bus_}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  MockLogind(const MockLogind&) = delete;
  MockLogind& operator=(const MockLogind&) = delete;

  // Empty when the bus and the stand-in logind are up.
  const QString& Error() const { return error_; }
  const QString& Address() const { return address_; }

  // Every method call the stand-in got, oldest first.
  std::vector<Call> Calls() {
    std::vector<Call> calls;
    const QDBusMessage reply = CallMock(QStringLiteral("GetCalls"), {});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return calls;
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      Call call;
      quint64 time = 0;
      list.beginStructure();
      list >> time >> call.method;
      list.beginArray();
      while (!list.atEnd()) {
        QDBusVariant value;
        list >> value;
        call.args.push_back(value.variant());
      }
      list.endArray();
      list.endStructure();
      calls.push_back(std::move(call));
    }
    list.endArray();
    return calls;
  }
  // The names of the calls, oldest first.
  QStringList Methods() {
    QStringList names;
    for (const Call& c : Calls()) names << c.method;
    return names;
  }
  bool ClearCalls() {
    return CallMock(QStringLiteral("ClearCalls"), {}).type() == QDBusMessage::ReplyMessage;
  }
  // Replaces a method of logind's manager; `code` is the stand-in's Python ("ret = 'no'", or
  // "raise dbus.exceptions.DBusException('...', name='...')").
  bool SetManagerMethod(const QString& name, const QString& inSignature,
                        const QString& outSignature, const QString& code) {
    return CallMock(QStringLiteral("AddMethod"), {QStringLiteral("org.freedesktop.login1.Manager"),
                                                  name, inSignature, outSignature, code})
               .type() == QDBusMessage::ReplyMessage;
  }

 private:
  void Start() {
    if (!dir_.isValid()) {
      error_ = QStringLiteral("no temporary folder");
      return;
    }
    // A bus that can start no service: only what the test runs is on it.
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
      error_ = QStringLiteral("cannot write the bus configuration");
      return;
    }
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n")
                   .arg(dir_.path())
                   .toUtf8());
    file.close();

    bus_.setProgram(QStringLiteral("dbus-daemon"));
    bus_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    EndWithTheTest(bus_);
    bus_.start();
    QDeadlineTimer deadline(30000);
    while (!bus_.canReadLine() && !deadline.hasExpired() && bus_.state() != QProcess::NotRunning) {
      bus_.waitForReadyRead(200);
    }
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    if (address_.isEmpty()) {
      error_ = QStringLiteral("dbus-daemon gave no address: ") +
               QString::fromUtf8(bus_.readAllStandardError());
      return;
    }
    // Whatever looks for a bus in this test finds the private one.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv(platform::LogindPowerControl::kBusVariable, address_.toUtf8());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    mock_.setProcessEnvironment(env);
    mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The system's Python, which the Debian package serves.
    mock_.setProgram(QStringLiteral("/usr/bin/python3"));
    mock_.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"),
                        QStringLiteral("--session"), QStringLiteral("--template"),
                        QStringLiteral("logind")});
    EndWithTheTest(mock_);
    mock_.start();

    connectionName_ = QStringLiteral("corvela-test-mock-%1").arg(quintptr(this));
    QDBusConnection bus = QDBusConnection::connectToBus(address_, connectionName_);
    while (!deadline.hasExpired() && mock_.state() != QProcess::NotRunning) {
      if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"))) return;
      mock_.waitForFinished(50);
    }
    error_ = QStringLiteral("the stand-in logind did not come up (is python3-dbusmock installed?)");
  }

  QDBusMessage CallMock(const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(args);
    return QDBusConnection(connectionName_).call(call, QDBus::Block, 10000);
  }

  QTemporaryDir dir_;
  QProcess bus_;
  QProcess mock_;
  QString address_;
  QString connectionName_;
  QString error_;
};

}  // namespace corvela::testing_support
