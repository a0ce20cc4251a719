// GoogleTest's side of a test piece run in a child process (ForkedChild.h): a child that
// overruns its bound is killed and fails the test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/ForkedChild.h"

namespace corvela::testing_support {

// Runs `body` in a child process and gives its wait status (exit code = what `body` returned);
// -1 when the child could not be started or overran `limit`, which fails the test.
inline int RunInChild(const std::function<int()>& body,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const ChildEnd end = ForkedChild(body).Wait(limit);
  if (!end.started) ADD_FAILURE() << "the child process could not be started";
  if (end.overran)
    ADD_FAILURE() << "the child process had not ended after " << limit.count() << " s";
  return end.started && !end.overran ? end.status : -1;
}

// True when the child process exited with `code`.
inline bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Runs `body` in a child that has given up root rights (as user nobody; a test process without
// them stays as it is) and gives what `body` returned. Nothing when the rights could not be given
// up or the child failed; a child still running after `limit` is killed and fails the test.
inline std::optional<std::string> AsUnprivileged(
    const std::function<std::string()>& body,
    std::chrono::seconds limit = std::chrono::seconds(60)) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const auto writeBody = [&] {
    ::close(pipeFds[0]);
    const std::string out = body();
    return ::write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1;
  };
  ForkedChild child(writeBody, ChildRights::kUnprivileged);
  ::close(pipeFds[1]);
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  // Read while waiting, so that a child with much to say is not stopped by a full pipe.
  std::string out;
  const auto drain = [&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<size_t>(n));
    }
  };
  const ChildEnd end = child.Wait(limit, [&] {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  drain();
  ::close(pipeFds[0]);
  if (end.overran) {
    ADD_FAILURE() << "the unprivileged child had not ended after " << limit.count() << " s";
  }
  if (!end.ExitedWith(0)) return std::nullopt;
  return out;
}

}  // namespace corvela::testing_support
