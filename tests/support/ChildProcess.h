#pragma once
// Runs a piece of a test in a forked child: for process-wide limits, or for a
// read that might hang, which then fails the test instead of hanging it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vantrel::testing {

struct TChildResult {
  bool TimedOut = false;
  int ExitCode = -1;
  std::string Output;
};

// Runs body in a child that is killed after `seconds`. The child reports
// through its exit status (body's result; 3 when body throws) and the text
// body leaves in `out`.
inline TChildResult RunInChild(const std::function<int(std::string& out)>& body, unsigned seconds) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::alarm(seconds);
    std::string out;
    int code = 3;
    try {
      code = body(out);
    } catch (...) {
      out = "unexpected exception";
    }
    (void)!::write(pipeFds[1], out.data(), out.size());
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  TChildResult result;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.Output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    result.TimedOut = WTERMSIG(status) == SIGALRM;
  } else if (WIFEXITED(status)) {
    result.ExitCode = WEXITSTATUS(status);
  }
  return result;
}

// True when body returns true in a child within 10 s.
inline bool PassesInChild(const std::function<bool()>& body) {
  const TChildResult child = RunInChild([&](std::string&) { return body() ? 0 : 1; }, 10);
  return !child.TimedOut && child.ExitCode == 0;
}

}  // namespace vantrel::testing
