/*
 * Saves the drawing surface through a private pixel copy, and picks the bitmap depth for a screen.
 * The sides are checked before the copy is allocated, and the write reads only the copy. Success,
 * cancel and a failed write all show the scroll bars again.
 */
#include "view/ImageExport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/Error.h"
#include "io/BitmapFile.h"

namespace vantrel {
namespace {

// The copy is taken before the dialog, so the dialog never lands in the file.
// Where the surface is smaller than the layout's size, the rest is white.
std::vector<TPixel> CopySurface(const TRasterSurface& surface, std::int32_t width, std::int32_t height) {
  std::vector<TPixel> copy(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhitePixel);
  const std::int32_t rows = std::min(height, surface.SurfaceHeight());
  const std::int32_t columns = std::min(width, surface.SurfaceWidth());
  const TPixel* source = surface.Pixels();
  for (std::int32_t y = 0; y < rows; ++y) {
    // Source rows step by the surface's width, copied rows by the layout's: with 100 and 80, row 2
    // starts at 200 and lands at 160.
    const TPixel* row = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.SurfaceWidth());
    std::copy(row, row + columns, copy.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  return copy;
}

// Checks before narrowing, since the cast could turn an oversized side into a plausible one; zero
// passes.
std::int32_t CheckedSide(std::int64_t side) {
  if (side < 0 || side > std::numeric_limits<std::int32_t>::max()) Fail(kInvalidImageSizeMessage);
  return static_cast<std::int32_t>(side);
}

}  // namespace

int BitmapDepthForScreen(int screenDepth) {
  static constexpr int kDepths[] = {8, 16, 24, 32};
  if (screenDepth <= 0) return 32;
  int best = 32;
  for (const int depth : kDepths) {
    // The <= sends ties to the deeper format: 12 is 4 away from both 8 and 16 and becomes 16.
    if (std::abs(depth - screenDepth) <= std::abs(best - screenDepth)) best = depth;
  }
  return best;
}

void SaveImage(TImageExportState& state, const TSaveView& view, const TChooseSavePath& choosePath) {
  const std::int32_t width = CheckedSide(view.Size.Width);
  const std::int32_t height = CheckedSide(view.Size.Height);
  BitmapFileSize(width, height, view.BitsPerPixel);  // a picture too large for a file fails before the copy
  std::vector<TPixel> copy = CopySurface(view.Surface, width, height);

  const std::optional<std::string> path = choosePath(state.LastPath);
  // Stored before the write, so a name whose write fails is still proposed next time.
  if (path) state.LastPath = *path;

  view.SetScrollBarsVisible(false);
  try {
    if (path) SaveBitmapFile(*path, copy.data(), width, height, view.BitsPerPixel);
  } catch (...) {
    std::vector<TPixel>().swap(copy);
    view.SetScrollBarsVisible(true);
    throw;
  }
  // The swap releases the pixel memory at once; clear() would keep the capacity.
  std::vector<TPixel>().swap(copy);
  view.SetScrollBarsVisible(true);
  view.ClearSurface();
}

}  // namespace vantrel
