#include "render/PaintBuffers.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vantrel::detail {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
constexpr std::size_t kLine = 64;

}  // namespace

void* AllocateBuffer(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* block = nullptr;
  if (bytes >= kHugeFrom && bytes <= static_cast<std::size_t>(-1) - kHugePage) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(kHugePage, rounded);
    // Only advice: without huge pages the block works the same.
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
  } else {
    // On cache lines, so the rows that one task writes share none with another's.
    block = std::aligned_alloc(kLine, (bytes + kLine - 1) / kLine * kLine);
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeBuffer(void* block) noexcept { std::free(block); }

}  // namespace vantrel::detail
