#include "molecule/InputWindow.h"

#include <memory>

#include "core/Error.h"
#include "core/HugePages.h"

namespace vantrel::detail {

void TWindowBuffer::Reserve(std::size_t capacity, bool threads) {
  if (capacity <= Capacity_) return;
  Release();
  if (capacity < kHugePageBytes) {
    Small_ = std::make_unique_for_overwrite<char[]>(capacity);
    Data_ = Small_.get();
  } else {
    Data_ = static_cast<char*>(MapHugePages(capacity));
    if (Data_ == nullptr) throw std::bad_alloc();
    MappedBytes_ = capacity;
    // The mapping runs on to a whole page, so its last page is faulted too.
    if (threads) PrefaultPages(Data_, (capacity + kPageBytes - 1) / kPageBytes * kPageBytes);
  }
  Capacity_ = capacity;
}

void TWindowBuffer::Release() {
  if (MappedBytes_ != 0) UnmapHugePages(Data_, MappedBytes_);
  MappedBytes_ = 0;
  Small_.reset();
  Data_ = nullptr;
  Capacity_ = 0;
}

}  // namespace vantrel::detail
