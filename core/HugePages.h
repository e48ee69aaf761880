#pragma once
// Large buffers on huge pages, and their pages faulted in ahead of the writes.
// A pass over hundreds of megabytes misses the TLB a five-hundredth as often
// on 2 MiB pages, and faulting 4 KiB pages in one at a time as a buffer fills
// costs more than filling it. All of it is advice: where the system has no
// transparent huge pages, or cannot fault pages in ahead, memory works the
// same, only slower. Contents never change.

#include <cstddef>

namespace vantrel {

inline constexpr std::size_t kPageBytes = 4096;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// bytes rounded up to whole huge pages (bytes at most SIZE_MAX - kHugePageBytes).
constexpr std::size_t RoundUpToHugePages(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// A zero-filled mapping of its own, starting on a huge-page boundary and
// RoundUpToHugePages(bytes) long, whose whole huge pages within its first
// bytes are advised as huge pages; nullptr when the system has no room.
// Unmapping gives it back to the system at once, whatever else the process
// holds. Free it with UnmapHugePages(block, bytes).
void* MapHugePages(std::size_t bytes) noexcept;
void UnmapHugePages(void* block, std::size_t bytes) noexcept;

// Advises the whole huge pages within [data, data + bytes), memory from any
// allocator: the partial ones at either end stay as they are.
void AdviseHugePages(const void* data, std::size_t bytes) noexcept;

// Faults in for writing the whole pages within [data, data + bytes), in
// huge-page chunks side by side (tbb::parallel_for: the calling arena's
// threads do it). The partial pages at either end are faulted as they are
// written.
void PrefaultPages(const void* data, std::size_t bytes);

}  // namespace vantrel
