// A second copy for the single-instance tests: takes the lock in the folder given, says
// "held" and keeps it until its standard input closes; when refused it prints the refusal
// message and ends with exit code 0, as the program does.
#include <QCoreApplication>
#include <cstdio>

#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  corvela::platform::SingleInstance one(QString::fromLocal8Bit(argv[1]));
  using Outcome = corvela::platform::SingleInstance::Outcome;
  Outcome outcome = one.Acquire();
  if (outcome == Outcome::Running) {
    std::fputs(corvela::platform::SingleInstance::RefusalText().toUtf8().constData(), stdout);
    return 0;
  }
  std::fputs(outcome == Outcome::Acquired ? "held\n" : "unavailable\n", stdout);
  std::fflush(stdout);
  char buf[64];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  return 0;
}
