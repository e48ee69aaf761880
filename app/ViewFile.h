#pragma once
// A movie's view saved to a file, so that jobs on other machines draw their
// frames exactly as one run draws them: what the fit chose, without reading
// every frame again, and where each frame starts, so a job reads its own
// frames' bytes alone. A small text file; reals are hexadecimal floats, which
// read back bit for bit in every locale:
//   vantrel-render view 1
//   program 0.1
//   input-bytes 5120
//   frames 2
//   window 900 680
//   drawing 890 651
//   atom-size 65
//   colors 5
//   scale 0x1.333334p+0
//   model 0x1.e0ed1cp-1 0x0p+0 ... (12 reals, row by row)
//   bounds -0x1.8p+0 0x1.8p+0 ... (XMin XMax YMin YMax ZMin ZMax)
//   index 2
//   0 1
//   2560 43
//   check 5d0c4e1f3a2b6c78
// The index (byte offset and line of each frame's first line) may be left
// out: "index 0". The check is FNV-1a of every byte before its line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"
#include "view/Defaults.h"
#include "view/ViewerState.h"

namespace vantrel {

inline constexpr int kViewFormat = 1;

struct TSavedView {
  std::int64_t InputBytes = 0;  // the input's size
  std::int64_t FrameCount = 0;
  TViewSize Window;
  TDrawingSize Drawing;
  std::int32_t AtomSize = 0;
  std::int32_t ShadeCount = 0;
  float ScaleFactor = 0;
  TAffineMatrix ModelMatrix;
  TBounds Bounds;
  std::vector<TFramePlace> Index;  // FrameCount entries, or none
};

// The file's text; program is the version of vantrel-render that writes it.
std::string ViewFileText(const TSavedView& view, std::string_view program);

// The view in text. Raises TError: "The file is not a saved view" (no view's
// first line), "The view was saved by vantrel-render A; this is B: save it
// again" (another program or format version), "The view file is damaged"
// (a changed, cut or malformed file, with the line that fails).
TSavedView ParseViewFile(std::string_view text, std::string_view program);

// Raises TError when the input is not the one the view was saved from: its
// size differs, or it has another number of frames (frameCount below 0: not
// known yet).
void CheckViewMatches(const TSavedView& view, std::int64_t inputBytes, std::int64_t frameCount);

// ParseViewFile of path's bytes; the system's messages when it cannot be read.
TSavedView ReadViewFile(const std::string& path, std::string_view program);
// Writes the file whole or not at all (io/ReplacingFile.h).
void WriteViewFile(const std::string& path, const TSavedView& view, std::string_view program);

}  // namespace vantrel
