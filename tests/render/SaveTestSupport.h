#pragma once
// What the save and encoder tests share: a private temporary folder, whole-file
// reads and writes, and the peak memory of work done in a child process.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Error.h"

namespace vantrel::test {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with all it holds.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-save-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TTempFolder() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }
  // The names in the folder, hidden ones included, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

inline std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

inline std::string ErrorOf(auto&& action) {
  try {
    action();
  } catch (const TError& e) {
    return e.what();
  }
  return "(no error)";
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

}  // namespace vantrel::test
