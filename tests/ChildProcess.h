#pragma once
// Running a piece of a test in a child process of its own: as another user,
// with its standard error elsewhere, or where a hang must not stop the test.

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// True when body returned true in a child process. A child that takes longer
// than timeoutSecs is ended by its alarm and counts as false.
inline bool InChildProcess(const std::function<bool()> &body, unsigned timeoutSecs = 10) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(timeoutSecs);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
