// Helper processes a test starts (a private message bus, a stand-in service, a peer program) end
// with the test on every path: an early return, a crash, a sanitizer's abort or CTest's kill at
// the timeout, none of which runs the owner's destructor.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>

namespace corvela::testing_support {

// Call before start(): the system kills the helper once the test process is gone.
inline void EndWithTheTest(QProcess& helper) {
  const pid_t test = ::getpid();
  helper.setChildProcessModifier([test] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != test) ::_exit(127);  // the test was gone before the line above
  });
}

}  // namespace corvela::testing_support
