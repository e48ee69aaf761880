#include "core/Parallel.h"

#include <sched.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace vantrel {

int ThreadsFromEnvironment() {
  if (const char* text = std::getenv("VANTREL_THREADS")) {
    const std::string_view digits(text);
    int value = 0;
    bool valid = !digits.empty() && digits.size() <= 4;
    for (const char c : digits) {
      if (c < '0' || c > '9') {
        valid = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (valid && value >= 1 && value <= 1024) return value;
  }
  // The cores this process may run on (taskset, cgroups' cpusets), not the machine's.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

namespace {

// oneTBB lends an arena no more threads than its limit (the cores the process
// may run on, unless a tbb::global_control sets another) and says so on
// standard error when asked for more; asking for no more keeps that ours.
int UsableThreads(int threads) {
  const std::size_t limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const int usable = static_cast<int>(std::clamp<std::size_t>(limit, 1, 1024));
  return std::clamp(threads, 1, usable);
}

}  // namespace

TParallel::TParallel(int threads) : threads_(UsableThreads(threads)), arena_(threads_) {}

}  // namespace vantrel
