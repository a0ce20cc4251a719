// The end of the session: SIGTERM and SIGHUP reach the event loop as a signal of the watcher, the
// process lives on, and the signals' former handling comes back with the watcher.
#include "platform/SessionEnd.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <vector>

namespace corvela::platform {
namespace {

bool HandledByDefault(int number) {
  struct sigaction now {};
  return ::sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
}

class SessionEnd : public testing::TestWithParam<int> {};

TEST_P(SessionEnd, TheSignalArrivesOnTheEventLoopAndTheProcessLivesOn) {
  const int number = GetParam();
  ASSERT_TRUE(HandledByDefault(number));
  std::vector<int> arrived;
  {
    SessionEndWatcher watcher;
    ASSERT_TRUE(watcher.Active());
    QObject::connect(&watcher, &SessionEndWatcher::ended,
                     [&arrived](int signal) { arrived.push_back(signal); });
    ASSERT_EQ(::raise(number), 0);
    // Nothing runs inside the handler: the signal is seen only once the loop reads the pipe.
    EXPECT_TRUE(arrived.empty());
    QDeadlineTimer deadline(20000);
    while (arrived.empty() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(arrived, std::vector<int>{number});

    SessionEndWatcher second;  // one at a time: the first keeps the signals
    EXPECT_FALSE(second.Active());
  }
  EXPECT_TRUE(HandledByDefault(number)) << "the former handling is back";
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

}  // namespace
}  // namespace corvela::platform
