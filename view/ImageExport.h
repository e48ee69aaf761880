#pragma once
// "Save": the picture the drawing surface holds, written as a Windows bitmap
// to a path chosen in the save dialog.

#include <functional>
#include <optional>
#include <string>

#include "render/RasterSurface.h"
#include "view/Defaults.h"

namespace vantrel {

struct TImageExportState {
  std::string LastPath;  // the last confirmed name of the run, proposed by the next save
};

// The save dialog: proposes initialPath (empty: no name) and returns the
// confirmed path, or nullopt when cancelled.
using TChooseSavePath = std::function<std::optional<std::string>(const std::string& initialPath)>;

// What the save needs of the viewer window.
struct TSaveView {
  const TRasterSurface& Surface;
  // The drawing's size as the layout computes it from the client area;
  // negative on a very small window.
  TDrawingSize Size;
  int BitsPerPixel;
  std::function<void(bool visible)> SetScrollBarsVisible;  // must fire no change event
  std::function<void()> ClearSurface;                      // white, shown, nothing drawn
};

// The screen's colour depth as the bitmap encoder writes it: 8, 16, 24 and 32
// stay; any other depth becomes the nearest of them (30 -> 32), unknown -> 32.
int BitmapDepthForScreen(int screenDepth);

// Copies the surface, runs the dialog, hides the scroll bars, writes the copy
// (cancelled: nothing), shows the scroll bars again and clears the surface.
// A negative size ("Invalid image size") or a picture too large for a bitmap
// file fails before the dialog; a zero size writes an empty file. A failed write ("Cannot create file %s", "Stream
// write error") leaves the surface as it was, with the scroll bars shown again.
void SaveImage(TImageExportState& state, const TSaveView& view, const TChooseSavePath& choosePath);

}  // namespace vantrel
