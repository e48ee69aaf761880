#pragma once
// A program started as a user starts it: in a folder of its own, standard
// input from /dev/null, standard error into a file, and an environment of
// LC_ALL=C, the variables given and the sanitizers' options (so a sanitizer
// build's suppressions and settings reach it), nothing else.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

namespace vantrel::testing {

class TProgram {
 public:
  // Starts args[0] with args in folder; extraEnvironment holds NAME=VALUE texts.
  TProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment,
           const std::filesystem::path& folder, const std::string& stderrPath)
      : stderrPath_(stderrPath) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"LC_ALL=C"};
    for (const char* name : {"LOCPATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
    }
    variables.insert(variables.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> env;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start " << args[0];
    }
    posix_spawn_file_actions_destroy(&actions);
  }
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

  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    return Ended(status);
  }

  // As Wait, but a program still running after the given time is killed and
  // kTimedOut returned.
  static constexpr int kTimedOut = -2;
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return Ended(status);
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        Wait();
        return status_ = kTimedOut;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status_;
  }

  std::string Err() const { return ReadFileBytes(stderrPath_); }

 private:
  int Ended(int status) {
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  std::string stderrPath_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace vantrel::testing
