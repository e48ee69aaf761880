#include "molecule/InputWindow.h"

#include <sys/mman.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

#include "core/Error.h"

namespace vantrel::detail {

void TWindowBuffer::Reserve(std::size_t capacity, bool threads) {
  if (capacity <= Capacity_) return;
  Release();
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (capacity < kHugePage) {
    Small_ = std::make_unique_for_overwrite<char[]>(capacity);
    Data_ = Small_.get();
  } else {
    void* mapped = ::mmap(nullptr, capacity + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) Fail("Out of memory");
    Mapped_ = mapped;
    MappedBytes_ = capacity + kHugePage;
    const auto at = (reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1);
    ::madvise(reinterpret_cast<void*>(at), (capacity / kHugePage) * kHugePage, MADV_HUGEPAGE);
    Data_ = reinterpret_cast<char*>(at);
#ifdef MADV_POPULATE_WRITE
    if (threads) {
      tbb::parallel_for(std::size_t{0}, (capacity + kHugePage - 1) / kHugePage, [&](std::size_t k) {
        ::madvise(Data_ + k * kHugePage, std::min(kHugePage, capacity - k * kHugePage), MADV_POPULATE_WRITE);
      });
    }
#else
    (void)threads;
#endif
  }
  Capacity_ = capacity;
}

void TWindowBuffer::Release() {
  if (Mapped_ != nullptr) ::munmap(Mapped_, MappedBytes_);
  Mapped_ = nullptr;
  Small_.reset();
  Data_ = nullptr;
  Capacity_ = 0;
}

}  // namespace vantrel::detail
