#include "core/Parallel.h"

#include <sched.h>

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

TParallel::TParallel(int threads) : threads_(std::max(threads, 1)), arena_(std::max(threads, 1)) {}

}  // namespace vantrel
