// Runs a piece of a test in a child process, for what must not touch the test process itself:
// dropped privileges, resource limits, fatal signals.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace corvela::testing_support {

// Runs `body` in a child process and gives its wait status (exit code = what `body` returned).
// A child that has not ended within `limit` is killed and the test fails.
inline int RunInChild(const std::function<int()>& body,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child process did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

// True when the child process exited with `code`.
inline bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

}  // namespace corvela::testing_support
