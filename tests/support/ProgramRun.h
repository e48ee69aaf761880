#pragma once
// A program started as a user starts it: in a folder of its own, every signal
// at its default, standard input from /dev/null unless given, and an
// environment of LC_ALL=C, the sanitizers' options and LOCPATH (so a sanitizer
// build's suppressions and settings, and a locale built for the tests, reach
// it) and the variables given, which replace those of the same name; nothing
// else.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TempFolder.h"

namespace vantrel::testing {

// Where the program's standard streams, and its descriptor 3, come from and go.
struct TProgramStreams {
  std::string StdinPath = "/dev/null";
  int StdinFd = -1;  // instead of StdinPath
  int Fd3 = -1;      // no descriptor 3 unless given
  // "": /dev/null for a TProgram; for RunProgram a file of the folder, read
  // into the run and removed.
  std::string StdoutPath = "", StderrPath = "";
  int StderrFd = -1;  // instead of StderrPath: a terminal, say
};

class TProgram {
 public:
  // Starts args[0] (a name without a folder is found on this process's PATH)
  // with args in folder; extraEnvironment holds NAME=VALUE texts.
  TProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment,
           const std::filesystem::path& folder, const TProgramStreams& streams)
      : stderrPath_(streams.StderrPath) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = extraEnvironment;
    const auto given = [&](const std::string& name) {
      return std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                         [&](const std::string& v) { return v.starts_with(name + "="); });
    };
    if (!given("LC_ALL")) variables.push_back("LC_ALL=C");
    for (const char* name : {"LOCPATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && !given(name)) variables.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> env;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.StdinFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, streams.StdinFd, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, streams.StdinPath.c_str(), O_RDONLY, 0);
    }
    if (streams.Fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, streams.Fd3, 3);
    const auto output = [](const std::string& path) { return path.empty() ? "/dev/null" : path.c_str(); };
    posix_spawn_file_actions_addopen(&actions, 1, output(streams.StdoutPath), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (streams.StderrFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, streams.StderrFd, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, output(streams.StderrPath), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Every signal at its default and none blocked, as from an interactive
    // shell: a test run in the background has SIGINT ignored, which the child
    // would inherit.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), env.data()) != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start " << args[0];
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Standard error into the file stderrPath, standard output to /dev/null.
  TProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment,
           const std::filesystem::path& folder, const std::string& stderrPath)
      : TProgram(std::move(args), extraEnvironment, folder, TProgramStreams{.StderrPath = stderrPath}) {}
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;
  ~TProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }

  // The process, while it runs; -1 once it has ended.
  pid_t Pid() const { return pid_; }

  // False once the program has ended; Wait then gives its status.
  bool Running() {
    if (pid_ > 0) Reap(WNOHANG);
    return pid_ > 0;
  }

  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    if (pid_ > 0) Reap(0);
    return status_;
  }

  // As Wait, but a program still running after the given time is killed and
  // kTimedOut returned.
  static constexpr int kTimedOut = -2;
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        Wait();
        return status_ = kTimedOut;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status_;
  }

  // Once it has ended: the program's peak resident memory, in KiB.
  long PeakKb() const { return peakKb_; }

  std::string Err() const { return ReadFileBytes(stderrPath_); }

 private:
  void Reap(int options) {
    int status = 0;
    rusage usage{};
    if (wait4(pid_, &status, options, &usage) != pid_) return;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    peakKb_ = usage.ru_maxrss;
  }

  std::string stderrPath_;
  pid_t pid_ = -1;
  int status_ = -1;
  long peakKb_ = 0;
};

// A program run to its end.
struct TProgramRun {
  int Status = -1;  // the exit status, or 128 + the signal that ended it
  std::string Out, Err;
  long PeakKb = 0;

  // Standard error's lines, without their newlines.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < Err.size();) {
      const std::size_t end = Err.find('\n', at);
      lines.push_back(Err.substr(at, end - at));
      at = end == std::string::npos ? Err.size() : end + 1;
    }
    return lines;
  }
  std::string FirstErrLine() const { return Err.substr(0, Err.find('\n')); }
  std::string LastErrLine() const { return ErrLines().empty() ? "" : ErrLines().back(); }
};

// Runs args in folder to the end. Standard output and error go to files of
// the folder, read into Out and Err and removed, unless streams names other
// paths, which are left as they are.
inline TProgramRun RunProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment,
                              const TTempFolder& folder, TProgramStreams streams = {}) {
  const bool readOut = streams.StdoutPath.empty(), readErr = streams.StderrPath.empty();
  if (readOut) streams.StdoutPath = folder.File(".out");
  if (readErr) streams.StderrPath = folder.File(".err");
  TProgramRun run;
  {
    TProgram program(std::move(args), extraEnvironment, folder.Path, streams);
    run.Status = program.Wait();
    run.PeakKb = program.PeakKb();
  }
  std::error_code ignored;
  if (readOut) {
    run.Out = ReadFileBytes(streams.StdoutPath);
    std::filesystem::remove(streams.StdoutPath, ignored);
  }
  if (readErr) {
    run.Err = ReadFileBytes(streams.StderrPath);
    std::filesystem::remove(streams.StderrPath, ignored);
  }
  return run;
}

}  // namespace vantrel::testing
