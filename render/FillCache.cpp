/*
 * Searches the kept colours linearly and, on a miss, shades the new colour at every depth index
 * while fewer than 64 are held.
 */
#include "render/FillCache.h"

#include <algorithm>
#include <cstddef>

namespace vantrel {
namespace {
constexpr std::size_t kMaxColours = 64;
}

TFillCache::TFillCache(const TShadeState& shade, std::int32_t shadeCount) : shade_(shade), shadeCount_(shadeCount) {
  entries_.reserve(kMaxColours);
}

const TPixel* TFillCache::Find(TAtomColor color) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.Color == color; });
  if (found != entries_.end()) {
    last_ = &*found;
  } else if (entries_.size() < kMaxColours) {
    TEntry& e = entries_.emplace_back();
    e.Color = color;
    for (std::int32_t d = 0; d < kDepthLevels; ++d) {
      // Later changes to shade_ do not reach an entry already filled.
      e.Fills[static_cast<std::size_t>(d)] = PixelFromColorRef(AtomFill(shade_, color, shadeCount_, d));
    }
    last_ = &e;
  } else {
    // last_ stays on its old entry, so that colour still hits without a search.
    return nullptr;
  }
  return last_->Fills.data();
}

}  // namespace vantrel
