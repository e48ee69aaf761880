/*
 * Maps, advises and prefaults large blocks of memory. A new mapping is cut to a huge-page boundary
 * and then advised; advice and prefaulting also take memory from elsewhere, shrinking the range
 * inwards to whole pages.
 */
#include "core/HugePages.h"

#include <sys/mman.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

namespace vantrel {

namespace {

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

void* MapHugePages(std::size_t bytes) noexcept {
  // Rounding up and the spare huge page add less than two huge pages together, so this bound keeps
  // both sums from wrapping.
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePageBytes) return nullptr;
  const std::size_t length = RoundUpToHugePages(bytes);
  // One huge page more than wanted, so that a boundary lies within it; what
  // lies before the boundary and past the block goes straight back.
  const std::size_t mapped = length + kHugePageBytes;
  void* const at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const std::uintptr_t begin = Address(at);
  // For 2 MiB wanted and a mapping from 5 to 9 MiB, block is 6 MiB and tail 8 MiB; 1 MiB goes back
  // at each end.
  const std::uintptr_t block = (begin + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
  if (block != begin) ::munmap(at, block - begin);
  const std::uintptr_t tail = block + length;
  if (tail != begin + mapped) ::munmap(reinterpret_cast<void*>(tail), begin + mapped - tail);
  AdviseHugePages(reinterpret_cast<void*>(block), bytes);
  return reinterpret_cast<void*>(block);
}

void UnmapHugePages(void* block, std::size_t bytes) noexcept {
  // bytes must be the size given to MapHugePages, or the wrong length is unmapped.
  if (block != nullptr) ::munmap(block, RoundUpToHugePages(bytes));
}

void AdviseHugePages(const void* data, std::size_t bytes) noexcept {
  const std::uintptr_t begin = Address(data);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
  const std::uintptr_t last = (begin + bytes) & ~(std::uintptr_t{kHugePageBytes} - 1);
  // A range holding no whole huge page leaves last at or below first, and the unsigned difference
  // would wrap.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void PrefaultPages(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t begin = Address(data);
  const std::uintptr_t first = (begin + kPageBytes - 1) & ~(std::uintptr_t{kPageBytes} - 1);
  const std::uintptr_t last = (begin + bytes) & ~(std::uintptr_t{kPageBytes} - 1);
  if (last <= first) return;
  // Rounded up: 5 MiB makes three chunks, the last cut to 1 MiB by the min below.
  const std::uintptr_t chunks = (last - first + kHugePageBytes - 1) / kHugePageBytes;
  tbb::parallel_for(std::uintptr_t{0}, chunks, [&](std::uintptr_t k) {
    const std::uintptr_t from = first + k * kHugePageBytes;
    ::madvise(reinterpret_cast<void*>(from), std::min<std::uintptr_t>(kHugePageBytes, last - from),
              MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace vantrel
