#pragma once
// "Save": the picture the drawing surface holds, written as a Windows bitmap
// to a path chosen in the save dialog.

#include <cstdint>
#include <functional>
#include <string>

#include "render/RasterSurface.h"
#include "ui/Dialogs.h"

class QWidget;

namespace vantrel {

struct TImageExportState {
  std::string LastPath;  // the last confirmed name of the run, proposed by the next save
};

// What the save needs of the viewer window.
struct TSaveView {
  const TRasterSurface& Surface;
  // The drawing surface's size as the layout computes it from the client area
  // (width - 10, height - 29); negative on a very small window.
  std::int32_t Width;
  std::int32_t Height;
  int BitsPerPixel;
  std::function<void(bool visible)> SetScrollBarsVisible;  // must fire no change event
  std::function<void()> ClearSurface;                      // white, shown, nothing drawn
  QWidget* DialogParent = nullptr;
};

// The screen's colour depth as the bitmap encoder writes it: 8, 16, 24 and 32
// stay; any other depth becomes the nearest of them (30 -> 32), unknown -> 32.
int BitmapDepthForScreen(int screenDepth);

// Copies the surface, runs the dialog, hides the scroll bars, writes the copy
// (cancelled: nothing), shows the scroll bars again and clears the surface.
// A negative size fails before the dialog; a zero size writes an empty file.
// A failed write ("Cannot create file %s", "Stream write error") leaves the
// surface as it was, with the scroll bars shown again.
void SaveImage(TImageExportState& state, const TSaveView& view, TSaveDialogPort& dialog);

inline constexpr const char* kInvalidImageSizeMessage = "Invalid image size";

}  // namespace vantrel
