#include "render/CountingPass.h"

namespace vantrel {
namespace {

// Items per slice of a pass when threads share it: enough that a task's start
// and its counters cost little beside it, few enough that every thread gets
// several slices.
constexpr std::size_t kSliceAtoms = std::size_t{1} << 13;
// The counters of all slices together, 8 MiB: fewer slices when they would be more.
constexpr std::size_t kMaxCounters = std::size_t{1} << 21;

}  // namespace

std::uint32_t PrefixSum(std::size_t slices, std::size_t range, std::uint32_t* counts, std::uint32_t* starts) {
  std::uint32_t running = 0;
  for (std::size_t key = 0; key < range; ++key) {
    if (starts != nullptr) starts[key] = running;
    for (std::size_t r = 0; r < slices; ++r) {
      std::uint32_t& c = counts[r * range + key];
      const std::uint32_t here = c;
      c = running;
      running += here;
    }
  }
  if (starts != nullptr) starts[range] = running;
  return running;
}

std::size_t SlicesFor(const TParallel* parallel, std::size_t n, std::size_t range) {
  if (!UsesThreads(parallel)) return 1;
  const std::size_t wanted = std::clamp<std::size_t>(n / kSliceAtoms, 1, kMaxSlices);
  return std::clamp<std::size_t>(kMaxCounters / range, 1, std::min(wanted, TilesOf(n)));
}

}  // namespace vantrel
