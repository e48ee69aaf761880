#include "render/AtomShading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/FloatChecks.h"

namespace vantrel {
namespace {

constexpr std::int32_t kRampSize = 256;

// The disc template: a circle of radius 40 in a box of 80 rows, shaded by each
// pixel's distance from a light spot 15 columns left of its centre, on row 25.
// The largest distance is the length of the shade ramp.
constexpr std::int32_t kTemplateRadius = 40;
constexpr std::int32_t kTemplateRows = 2 * kTemplateRadius;
constexpr std::int32_t kLightColumn = -15;
constexpr std::int32_t kLightRow = 25;

TColorRef FillFromEntries(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  const TColorRef c = r | (g << 8) | (b << 16);
  return c == 0 ? kWhiteColorRef : c;  // a never-filled entry shows as white, not black
}

bool RampEntryWritten(const TShadeState& shade, std::int32_t shadeCount, std::int32_t index) {
  return shadeCount >= 1 && index >= 1 && index <= shade.ShadeDepth && index < kRampSize;
}

std::uint8_t Tint(std::int32_t channel, std::int32_t index, std::int32_t shadeDepth) {
  const float t = ToSingle(Divide(index, shadeDepth));
  return static_cast<std::uint8_t>(Blend(channel, 255, t) & 0xFF);
}

bool FitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void BuildDiscTemplate(TShadeState& shade) {
  std::int32_t largest = 0;
  const long double radiusSquared = static_cast<long double>(kTemplateRadius) * kTemplateRadius;
  for (std::int32_t r = 0; r < kTemplateRows; ++r) {
    const long double dr = r - kTemplateRadius;
    const std::int32_t h = FloorToInt32(std::sqrt(radiusSquared - dr * dr) + 0.5L);
    for (std::int32_t c = -h; c < h; ++c) {
      const long double dc = c - kLightColumn;
      const long double dz = r - kLightRow;
      largest = std::max(largest, FloorToInt32(std::sqrt(dc * dc + dz * dz) + 0.5L));
    }
  }
  shade.ShadeDepth = largest;
}

std::int32_t Blend(std::int32_t a, std::int32_t b, float t) {
  const long double lb = b;
  return FloorToInt32(lb + (static_cast<long double>(a) - lb) * static_cast<long double>(t));
}

void BuildShadeRamp(TShadeState& shade) {
  if (!shade.RampCreated) {
    shade.RampR.fill(0);
    shade.RampG.fill(0);
    shade.RampB.fill(0);
    shade.RampCreated = true;
  }
  if (shade.CurrentShadeCount < 1 || shade.ShadeDepth < 1) return;
  // The tables hold 256 entries; a deeper ramp could not be read anyway.
  for (std::int32_t i = std::min(shade.ShadeDepth, kRampSize - 1); i >= 1; --i) {
    shade.RampR[static_cast<std::size_t>(i)] = Tint(shade.CurrentColor.R, i, shade.ShadeDepth);
    shade.RampG[static_cast<std::size_t>(i)] = Tint(shade.CurrentColor.G, i, shade.ShadeDepth);
    shade.RampB[static_cast<std::size_t>(i)] = Tint(shade.CurrentColor.B, i, shade.ShadeDepth);
  }
}

void DrawAtom(TShadeState& shade, TDrawingSurface& surface, std::int32_t x, std::int32_t y,
              std::int32_t depthIndex, TAtomColor color, std::int32_t shadeCount, std::int32_t atomSize) {
  shade.CurrentColor = color;
  shade.CurrentShadeCount = shadeCount;
  shade.CurrentAtomSize = atomSize;
  BuildShadeRamp(shade);

  const std::int64_t h = AtomBoxOffset(shade.CurrentAtomSize, depthIndex);
  const std::int64_t left = x - h;
  const std::int64_t top = y - h;
  const std::int64_t right = left + shade.CurrentAtomSize;
  const std::int64_t bottom = top + shade.CurrentAtomSize;

  TColorRef fill = kWhiteColorRef;
  if (depthIndex >= 0 && depthIndex < kRampSize) {
    const auto i = static_cast<std::size_t>(depthIndex);
    fill = FillFromEntries(shade.RampR[i], shade.RampG[i], shade.RampB[i]);
  }
  surface.SetFillColor(fill);

  // Surfaces take 32-bit boxes. One beyond that range belongs to an atom more
  // than 2^30 pixels away with a disc of about 2^31 pixels; it is skipped on
  // every surface alike, so all of them show the same picture.
  if (FitsInt32(left) && FitsInt32(top) && FitsInt32(right) && FitsInt32(bottom)) {
    surface.Ellipse(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                    static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom));
  }
}

TColorRef AtomFill(const TShadeState& shade, TAtomColor color, std::int32_t shadeCount,
                   std::int32_t depthIndex) {
  if (depthIndex < 0 || depthIndex >= kRampSize) return kWhiteColorRef;
  if (RampEntryWritten(shade, shadeCount, depthIndex)) {
    return FillFromEntries(Tint(color.R, depthIndex, shade.ShadeDepth), Tint(color.G, depthIndex, shade.ShadeDepth),
                           Tint(color.B, depthIndex, shade.ShadeDepth));
  }
  if (!shade.RampCreated) return kWhiteColorRef;
  const auto i = static_cast<std::size_t>(depthIndex);
  return FillFromEntries(shade.RampR[i], shade.RampG[i], shade.RampB[i]);
}

}  // namespace vantrel
