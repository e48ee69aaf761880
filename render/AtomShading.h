#pragma once
// One atom: a disc of AtomSize pixels tinted from white towards the atom's
// colour by its depth index (0..15), with a black outline.

#include <algorithm>
#include <cstdint>

#include "molecule/AtomColor.h"
#include "render/DrawingSurface.h"
#include "render/PaintState.h"

namespace vantrel {

// Depth is drawn in 16 levels: the view scales a molecule as deep as the
// window is wide to span them, and a depth beyond either end is drawn at it.
inline constexpr std::int32_t kDepthLevels = 16;
constexpr std::int32_t DepthIndexOf(std::int32_t depth) { return std::clamp(depth, 0, kDepthLevels - 1); }

// ShadeDepth := the largest rounded distance in an 80 x 80 disc template, 61.
void BuildDiscTemplate(TShadeState& shade);

// Floor(b + (a - b) * t) in extended precision: Blend(a, b, 1) = a, Blend(a, b, 0) = b.
std::int32_t Blend(std::int32_t a, std::int32_t b, float t);

// Creates the ramp (zeros) on first use, then refills entries 1..ShadeDepth with
// the tints of CurrentColor; writes nothing when CurrentShadeCount or ShadeDepth
// is below 1. Entry 0 is never written.
void BuildShadeRamp(TShadeState& shade);

// Records the atom, rebuilds the ramp, and draws the disc of side atomSize whose
// box is shifted up-left by depthIndex div 2: left = x - (E + depthIndex) div 2,
// E being atomSize rounded up to even. A ramp entry of 0 (never filled) paints
// white. A box beyond 32-bit coordinates is not drawn.
void DrawAtom(TShadeState& shade, TDrawingSurface& surface, std::int32_t x, std::int32_t y,
              std::int32_t depthIndex, TAtomColor color, std::int32_t shadeCount, std::int32_t atomSize);

// The fill DrawAtom would choose for this atom, from the ramp as it stands and
// without changing it: the same value, at 3 Blends instead of 3 x ShadeDepth.
TColorRef AtomFill(const TShadeState& shade, TAtomColor color, std::int32_t shadeCount,
                   std::int32_t depthIndex);

// (E + depthIndex) div 2, the offset of the disc's box from the atom's position.
// atomSize + 0.5 rounded half to even is atomSize when even, atomSize + 1 when
// odd; the division truncates toward zero, like the integer div it mirrors.
constexpr std::int64_t AtomBoxOffset(std::int32_t atomSize, std::int32_t depthIndex) {
  const std::int64_t even = static_cast<std::int64_t>(atomSize) + (atomSize & 1);
  return (even + depthIndex) / 2;
}

}  // namespace vantrel
