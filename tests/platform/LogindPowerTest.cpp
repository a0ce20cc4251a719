// The logind power control against a stand-in logind on a bus of the test's own: the methods and
// arguments sent, the answers understood, and no bus at all.
#include <QCoreApplication>
#include <QTest>
#include <memory>

#include "platform/Power.h"
#include "support/MockLogind.h"

namespace corvela::testing_support {

using platform::LogindPowerControl;
using platform::PowerAction;
using platform::PowerPermission;

// Qt Test runs the private slots: initTestCase once, init before each test and each data row,
// cleanupTestCase at the end. A slot ending in _data supplies the rows for the slot it is named
// after.
class LogindPowerTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MockLogind> logind_;

  // Gives a line of Python that the mock runs as the body of a method, so that the caller receives
  // a D-Bus error with this name instead of a return value.
  static QString Raise(const QString& errorName) {
    return QStringLiteral("raise dbus.exceptions.DBusException('refused', name='%1')")
        .arg(errorName);
  }

 private slots:
  void initTestCase() {
    logind_ = std::make_unique<MockLogind>();
    QVERIFY2(logind_->Error().isEmpty(), qPrintable(logind_->Error()));
  }
  // Puts back the permissive answers, because tests replace single methods on the one mock they
  // share. The address is set again too, since the tests without a bus overwrite it.
  void init() {
    qputenv(LogindPowerControl::kBusVariable, logind_->Address().toUtf8());
    for (const char* method : {"CanPowerOff", "CanSuspend", "CanHibernate"}) {
      // The empty text means no arguments and "s" means one string in the reply. The action
      // methods below are the reverse: one boolean in, nothing out.
      QVERIFY(logind_->SetManagerMethod(QString::fromLatin1(method), {}, QStringLiteral("s"),
                                        QStringLiteral("ret = 'yes'")));
    }
    for (const char* method : {"PowerOff", "Suspend", "Hibernate"}) {
      QVERIFY(logind_->SetManagerMethod(QString::fromLatin1(method), QStringLiteral("b"), {}, {}));
    }
    // Comes last, so that the call lists in the tests hold only what the power control sent.
    QVERIFY(logind_->ClearCalls());
  }
  void cleanupTestCase() { logind_.reset(); }

  void eachActionAsksThenActsWithoutInteraction_data() {
    QTest::addColumn<PowerAction>("action");
    QTest::addColumn<QString>("method");
    QTest::newRow("power off") << PowerAction::PowerOff << QStringLiteral("PowerOff");
    QTest::newRow("suspend") << PowerAction::Suspend << QStringLiteral("Suspend");
    QTest::newRow("hibernate") << PowerAction::Hibernate << QStringLiteral("Hibernate");
  }
  // For the suspend row the mock must see exactly CanSuspend without arguments, then Suspend with
  // one argument.
  void eachActionAsksThenActsWithoutInteraction() {
    QFETCH(PowerAction, action);
    QFETCH(QString, method);
    LogindPowerControl power;
    QCOMPARE(power.Check(action), PowerPermission::Allowed);
    QVERIFY(power.Perform(action));
    const std::vector<MockLogind::Call> calls = logind_->Calls();
    QCOMPARE(calls.size(), size_t(2));
    QCOMPARE(calls[0].method, QStringLiteral("Can") + method);
    QVERIFY(calls[0].args.isEmpty());
    QCOMPARE(calls[1].method, method);
    // The argument is logind's interactive flag; false means that no password prompt may be
    // raised.
    QCOMPARE(calls[1].args, QVariantList{false});
  }

  void answersOfTheQuestion_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<PowerPermission>("expected");
    QTest::newRow("yes") << QStringLiteral("ret = 'yes'") << PowerPermission::Allowed;
    QTest::newRow("no") << QStringLiteral("ret = 'no'") << PowerPermission::Refused;
    QTest::newRow("not available") << QStringLiteral("ret = 'na'") << PowerPermission::Refused;
    // A password would be asked for, and nobody may be there to give it.
    QTest::newRow("challenge") << QStringLiteral("ret = 'challenge'") << PowerPermission::Refused;
    // An error is kept apart from a "no": logind did not give a verdict, so the result is NoAnswer
    // and not Refused.
    QTest::newRow("error reply") << Raise(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"))
                                 << PowerPermission::NoAnswer;
  }
  void answersOfTheQuestion() {
    QFETCH(QString, code);
    QFETCH(PowerPermission, expected);
    QVERIFY(logind_->SetManagerMethod(QStringLiteral("CanSuspend"), {}, QStringLiteral("s"), code));
    LogindPowerControl power;
    QCOMPARE(power.Check(PowerAction::Suspend), expected);
    // Check may only ask. A second entry here would mean that it had also tried to suspend.
    QCOMPARE(logind_->Methods(), QStringList{QStringLiteral("CanSuspend")});
  }

  void aQuestionLogindDoesNotKnowHasNoAnswer() {
    // An older logind without the method, or a different service under the name.
    QVERIFY(logind_->SetManagerMethod(
        QStringLiteral("CanHibernate"), {}, QStringLiteral("s"),
        Raise(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))));
    LogindPowerControl power;
    QCOMPARE(power.Check(PowerAction::Hibernate), PowerPermission::NoAnswer);
  }

  void aRefusedActionFails() {
    // An inhibitor lock of another program blocks it.
    QVERIFY(logind_->SetManagerMethod(QStringLiteral("Suspend"), QStringLiteral("b"), {},
                                      Raise(QStringLiteral("org.freedesktop.DBus.Error.Failed"))));
    LogindPowerControl power;
    QVERIFY(!power.Perform(PowerAction::Suspend));
    // Perform sends the action alone and does not put the permission question first, so a caller
    // who wants that answer has to call Check.
    QCOMPARE(logind_->Methods(), QStringList{QStringLiteral("Suspend")});
  }

  // The init slot does not define TerminateSession, so the first LogOff relies on the mock's own
  // method, and the error set further down stays in place for tests that run later.
  void logOffEndsTheUsersSession() {
    LogindPowerControl power;
    QVERIFY(power.LogOff());
    const std::vector<MockLogind::Call> calls = logind_->Calls();
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(calls[0].method, QStringLiteral("TerminateSession"));
    // With "auto" the choice of the session is left to logind, so no session id has to be looked
    // up first.
    QCOMPARE(calls[0].args, QVariantList{QStringLiteral("auto")});

    QVERIFY(
        logind_->SetManagerMethod(QStringLiteral("TerminateSession"), QStringLiteral("s"), {},
                                  Raise(QStringLiteral("org.freedesktop.login1.NoSessionForPID"))));
    QVERIFY(!power.LogOff());
  }

  void withoutABusNothingIsReached_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("dead socket") << QByteArray("unix:path=/nonexistent/corvela-bus");
    // An empty value still counts as an address that was given, so it must not lead to the system
    // bus.
    QTest::newRow("set but empty") << QByteArray();
  }
  void withoutABusNothingIsReached() {
    QFETCH(QByteArray, address);
    qputenv(LogindPowerControl::kBusVariable, address);
    LogindPowerControl power;
    // Unreachable means that no bus could be asked at all, unlike NoAnswer, where a reply came but
    // was an error.
    QCOMPARE(power.Check(PowerAction::PowerOff), PowerPermission::Unreachable);
    QVERIFY(!power.Perform(PowerAction::PowerOff));
    QVERIFY(!power.LogOff());
    // Not the stand-in either: there is no falling back to another bus.
    QVERIFY(logind_->Calls().empty());
  }
};

}  // namespace corvela::testing_support

// The application object has to exist before the D-Bus calls are made. The exit code is that of
// qExec, which is not zero when a test fails.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  corvela::testing_support::LogindPowerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "LogindPowerTest.moc"
