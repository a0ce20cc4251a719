// A Qt Test main for CTest: an entry may run all test functions but some (which have entries of
// their own), and a skip shows in CTest as skipped, not as passed.
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <string>
#include <vector>

namespace corvela::testing_support {

// The exit code of a run with a skip and no failure; registered as the entry's SKIP_RETURN_CODE.
inline constexpr int kSkipReturnCode = 77;

inline bool& SkipSeen() {
  static bool seen = false;
  return seen;
}

// Runs `test` as qExec does. A first argument "--except=a,b" runs every test function but a and
// b. Ends with kSkipReturnCode when CORVELA_QSKIP skipped something and nothing failed.
inline int RunQtTest(QObject& test, int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() > 1 && words[1].rfind("--except=", 0) == 0) {
    const QStringList except =
        QString::fromStdString(words[1].substr(9)).split(QLatin1Char(','), Qt::SkipEmptyParts);
    words.erase(words.begin() + 1);
    const QMetaObject* meta = test.metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod m = meta->method(i);
      const QString name = QString::fromLatin1(m.name());
      if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private ||
          m.parameterCount() != 0 || name.endsWith(QStringLiteral("_data")) ||
          except.contains(name) ||
          QStringList{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                      QStringLiteral("init"), QStringLiteral("cleanup")}
              .contains(name)) {
        continue;
      }
      words.push_back(name.toStdString());
    }
  }
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  const int failed = QTest::qExec(&test, static_cast<int>(args.size()), args.data());
  return failed == 0 && SkipSeen() ? kSkipReturnCode : failed;
}

}  // namespace corvela::testing_support

// QSKIP that the exit code tells of.
#define CORVELA_QSKIP(reason)                    \
  do {                                           \
    corvela::testing_support::SkipSeen() = true; \
    QSKIP(reason);                               \
  } while (false)
