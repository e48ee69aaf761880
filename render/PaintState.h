#pragma once
// What a redraw keeps between redraws: the projection with its buffers and the
// shading state, and the outer size of the viewer a redraw fits into.

#include <array>
#include <cstdint>

#include "geometry/AffineMatrix.h"
#include "molecule/AtomStore.h"
#include "render/PaintBuffers.h"

namespace vantrel {

// Outer size of the viewer window, frame and caption included.
struct TViewSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

struct TProjection {
  TAffineMatrix ViewMatrix;
  // Screen x, screen y and depth of atom k at 3k .. 3k+2. Grows to three
  // entries per atom of the largest scene projected and never shrinks; it is
  // not zero-filled, and entries past the current atoms are stale.
  TBuffer<std::int32_t> ProjectedCoords;
  bool ProjectionValid = false;
  TPaintBuffers Buffers;
};

struct TShadeState {
  std::int32_t ShadeDepth = 0;
  bool RampCreated = false;
  std::array<std::uint8_t, 256> RampR{}, RampG{}, RampB{};
  // The atom being drawn.
  TAtomColor CurrentColor;
  std::int32_t CurrentShadeCount = 0;
  std::int32_t CurrentAtomSize = 0;
};

}  // namespace vantrel
