/*
 * Saves a snapshot of the drawing surface as a bitmap file. SaveImage rejects a negative size,
 * takes the snapshot through CopySurface and only then asks for a path; the write uses the copy
 * alone, so whatever is painted while the dialog is open does not matter.
 */
#include "ui/ImageExport.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/Error.h"
#include "render/BitmapFile.h"

namespace vantrel {
namespace {

// The copy is taken before the dialog, so the dialog never lands in the file.
std::vector<TPixel> CopySurface(const TRasterSurface& surface, std::int32_t width, std::int32_t height) {
  std::vector<TPixel> copy(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhitePixel);
  // Pixels beyond the surface stay white. The two widths can differ, so source rows step by the
  // surface's width and target rows by the copy's.
  const std::int32_t rows = std::min(height, surface.SurfaceHeight());
  const std::int32_t columns = std::min(width, surface.SurfaceWidth());
  const TPixel* source = surface.Pixels();
  for (std::int32_t y = 0; y < rows; ++y) {
    const TPixel* row = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.SurfaceWidth());
    std::copy(row, row + columns, copy.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  return copy;
}

}  // namespace

int BitmapDepthForScreen(int screenDepth) {
  static constexpr int kDepths[] = {8, 16, 24, 32};
  if (screenDepth <= 0) return 32;
  int best = 32;
  for (const int depth : kDepths) {
    // With <= a tie goes to the deeper format: 12 is 4 away from both 8 and 16 and gives 16.
    if (std::abs(depth - screenDepth) <= std::abs(best - screenDepth)) best = depth;
  }
  return best;
}

void SaveImage(TImageExportState& state, const TSaveView& view, TSaveDialogPort& dialog) {
  if (view.Width < 0 || view.Height < 0) Fail(kInvalidImageSizeMessage);
  std::vector<TPixel> copy = CopySurface(view.Surface, view.Width, view.Height);

  const std::optional<std::string> path = dialog.Choose(view.DialogParent, state.LastPath);
  // Stored before the write, so a save that fails still proposes this name next time.
  if (path) state.LastPath = *path;

  view.SetScrollBarsVisible(false);
  try {
    if (path) SaveBitmapFile(*path, copy.data(), view.Width, view.Height, view.BitsPerPixel);
  } catch (...) {
    // The swap frees the pixels at once, where clear() would keep the memory.
    std::vector<TPixel>().swap(copy);
    view.SetScrollBarsVisible(true);
    throw;
  }
  std::vector<TPixel>().swap(copy);
  view.SetScrollBarsVisible(true);
  view.ClearSurface();
}

}  // namespace vantrel
