// A piece of a test run in a forked child process, for what must not touch the test process
// itself: dropped root rights, resource limits, fatal signals. No test framework here: the
// GoogleTest helpers (ChildProcess.h) and the Qt Test ones turn an overrun into a failure.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace corvela::testing_support {

// The exit code of a child that was to give up root rights and could not.
inline constexpr int kCouldNotGiveUpRights = 77;

// Gives up root rights for good: user and group nobody, no supplementary groups. A process
// without root rights has none to give up and stays as it is. False when a call fails.
inline bool GiveUpRootRights() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0;
}

// kUnprivileged: the child gives up root rights before the body runs.
enum class ChildRights { kSame, kUnprivileged };

// How a child ended.
struct ChildEnd {
  bool started = false;
  bool overran = false;  // still running at the bound, so killed
  int status = 0;        // the wait status

  bool ExitedWith(int code) const {
    return started && !overran && WIFEXITED(status) && WEXITSTATUS(status) == code;
  }
  bool CouldNotGiveUpRights() const { return ExitedWith(kCouldNotGiveUpRights); }
};

// A child process running `body`, started at once; its exit code is what `body` returns, or
// kCouldNotGiveUpRights when it was to give them up and could not. The body runs in a fork of a
// process that may have threads: plain system calls are safe there, locks held by other threads are
// not.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int()>& body, ChildRights rights = ChildRights::kSame)
      : pid_(::fork()) {
    if (pid_ != 0) return;
    if (rights == ChildRights::kUnprivileged && !GiveUpRootRights()) {
      ::_exit(kCouldNotGiveUpRights);
    }
    // Killed with the test however it ends (set after the rights change, which clears it).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::_exit(body());
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  // A child not waited for (the test returned early) is killed, not left running.
  ~ForkedChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Waits for the child's end, at most `limit`; a child still running then is killed. `between`
  // runs between looks: a Qt test passes its event loop, others the default 5 ms sleep.
  ChildEnd Wait(std::chrono::milliseconds limit, const std::function<void()>& between = {}) {
    ChildEnd end;
    if (pid_ <= 0) return end;
    end.started = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const pid_t ended = ::waitpid(pid_, &end.status, WNOHANG);
      if (ended == pid_) break;
      if (ended < 0 && errno != EINTR) {
        end.started = false;  // not our child any more: nothing to learn
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &end.status, 0);
        end.overran = true;
        break;
      }
      if (between) {
        between();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    pid_ = -1;
    return end;
  }

 private:
  pid_t pid_;
};

}  // namespace corvela::testing_support
