#pragma once
// One atom: a disc of AtomSize pixels tinted from white towards the atom's
// colour by its depth index (0..15), with a black outline.

#include <cstdint>

#include "molecule/AtomColor.h"
#include "render/DrawingSurface.h"
#include "render/ViewerState.h"

namespace vantrel {

void BuildDiscTemplate(TShadeState& shade);  // ShadeDepth := 61
std::int32_t Blend(std::int32_t a, std::int32_t b, float t);  // Floor(b + (a - b) * t)
void BuildShadeRamp(TShadeState& shade);
void DrawAtom(TShadeState& shade, TDrawingSurface& surface, std::int32_t x, std::int32_t y,
              std::int32_t depthIndex, TAtomColor color, std::int32_t shadeCount, std::int32_t atomSize);

}  // namespace vantrel
