#pragma once
// What the save and encoder tests share beside tests/support: the names in a
// folder, a TError's message and kind, and the peak memory of work done in a child.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"

namespace vantrel::testing {

// The names in the folder, hidden ones included, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ErrorOf(auto&& action) {
  try {
    action();
  } catch (const TError& e) {
    return e.what();
  }
  return "(no error)";
}

// The kind of the TError action raises; nothing when it raises none.
inline std::optional<TErrorKind> KindOf(auto&& action) {
  try {
    action();
  } catch (const TError& e) {
    return e.Kind();
  }
  return std::nullopt;
}

// Runs work in a child process and returns how far its peak resident memory
// rose during work, in bytes (ru_maxrss before and after), or -1 when the
// child failed. Whatever work allocates beforehand is passed in by prepare.
template <typename Prepare, typename Work>
std::int64_t PeakGrowthInChild(Prepare prepare, Work work) {
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 0;
    try {
      auto&& prepared = prepare();
      rusage before {};
      getrusage(RUSAGE_SELF, &before);
      work(prepared);
      rusage after {};
      getrusage(RUSAGE_SELF, &after);
      // In units of 64 KiB, so the exit status can carry up to 16 MB.
      status = static_cast<int>(std::min<long>((after.ru_maxrss - before.ru_maxrss) / 64, 254));
    } catch (...) {
      status = 255;
    }
    _exit(status);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return std::int64_t{WEXITSTATUS(status)} * 64 * 1024;
}

}  // namespace vantrel::testing
