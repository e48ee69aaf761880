#include "render/PaintBuffers.h"

#include <cstdint>
#include <cstdlib>

#include "core/HugePages.h"

namespace vantrel::detail {
namespace {

constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
constexpr std::size_t kLine = 64;

bool OnHugePages(std::size_t bytes) { return bytes >= kHugeFrom; }

}  // namespace

void* AllocateBuffer(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
  void* block = nullptr;
  if (OnHugePages(bytes)) {
    // Written in full, so the last huge page is wanted whole too.
    block = MapHugePages(RoundUpToHugePages(bytes));
  } else {
    // On cache lines, so the rows that one task writes share none with another's.
    block = std::aligned_alloc(kLine, (bytes + kLine - 1) / kLine * kLine);
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeBuffer(void* block, std::size_t bytes) noexcept {
  if (OnHugePages(bytes)) {
    UnmapHugePages(block, RoundUpToHugePages(bytes));
  } else {
    std::free(block);
  }
}

}  // namespace vantrel::detail
