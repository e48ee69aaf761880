#pragma once
// The fills of the colours a band paints, at every depth index, worked out
// once per colour: a redraw of a million atoms has a handful of colours, and
// AtomFill costs three Blends.

#include <array>
#include <cstdint>
#include <vector>

#include "molecule/AtomColor.h"
#include "render/AtomShading.h"
#include "render/PaintState.h"
#include "render/RasterSurface.h"

namespace vantrel {

class TFillCache {
 public:
  TFillCache(const TShadeState& shade, std::int32_t shadeCount);

  // AtomFill(shade, color, shadeCount, depthIndex) as a pixel.
  TPixel Fill(TAtomColor color, std::int32_t depthIndex) {
    if (last_ == nullptr || !(color == last_->Color)) {
      if (Find(color) == nullptr) return PixelFromColorRef(AtomFill(shade_, color, shadeCount_, depthIndex));
    }
    return last_->Fills[static_cast<std::size_t>(depthIndex)];
  }

 private:
  struct TEntry {
    TAtomColor Color;
    std::array<TPixel, kDepthLevels> Fills{};
  };
  // Makes color's entry the last one, adding it while there is room; null
  // when there are too many colours to keep.
  const TPixel* Find(TAtomColor color);

  const TShadeState& shade_;
  std::int32_t shadeCount_;
  std::vector<TEntry> entries_;  // never beyond its reserve: last_ points into it
  const TEntry* last_ = nullptr;
};

}  // namespace vantrel
