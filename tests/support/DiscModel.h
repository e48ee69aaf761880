#pragma once
// A model of the picture the painter draws, written from the definitions
// alone: each atom's disc filled pixel by pixel, back to front, its outline
// black and its inside the tint of its colour at its depth. Pixels are
// 0xAARRGGBB, rows top down. It shares no code with the painter, so the
// fuzzer and the tests that compare pictures with it check the painter rather
// than themselves; it knows only plain integers, so it sits below every layer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

// The model's loops are left out of the coverage the fuzzer steers by: they
// would cost most of its time and say nothing about the painter's branches.
#if defined(__clang__)
#define VANTREL_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VANTREL_NO_COVERAGE
#endif

namespace vantrel::testing {

inline constexpr std::uint32_t kModelWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kModelBlack = 0xFF000000u;

// Whether pixel (x, y) of a w x h box belongs to its ellipse: its centre lies
// inside, (2x+1-w)^2 h^2 + (2y+1-h)^2 w^2 <= w^2 h^2; the middle rows and the
// middle pixels of every row always do.
VANTREL_NO_COVERAGE inline bool InEllipse(std::int64_t w, std::int64_t h, std::int64_t x, std::int64_t y) {
  __extension__ typedef unsigned __int128 TUInt128;
  if (x < 0 || y < 0 || x >= w || y >= h) return false;
  const std::int64_t dx = 2 * x + 1 - w, dy = 2 * y + 1 - h;
  if (dx >= -1 && dx <= 1) return true;
  if (dy >= -1 && dy <= 1) return true;
  const auto adx = static_cast<TUInt128>(dx < 0 ? -dx : dx), ady = static_cast<TUInt128>(dy < 0 ? -dy : dy);
  const auto uw = static_cast<TUInt128>(w), uh = static_cast<TUInt128>(h);
  return adx * adx * uh * uh + ady * ady * uw * uw <= uw * uw * uh * uh;
}

// A channel of the tint at depth index d: 255 moved towards c by d / 61.
inline std::uint32_t Tint(std::int32_t c, std::int32_t d) {
  const float t = static_cast<float>(static_cast<long double>(d) / 61.0L);
  return static_cast<std::uint32_t>(std::floor(255.0L + (static_cast<long double>(c) - 255.0L) * t)) & 0xFFu;
}

// The depth index of a projected depth: 16 levels, nearer and farther clamped.
inline std::int32_t ModelDepthIndex(std::int32_t depth) { return std::clamp(depth, 0, 15); }

// The fill of an atom of colour (r, g, b) at depth index d with a fresh disc
// template: white at d = 0 or when shadeCount leaves the ramp unwritten.
inline std::uint32_t ModelFill(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t d,
                               std::int32_t shadeCount) {
  if (shadeCount < 1 || d < 1) return kModelWhite;
  return 0xFF000000u | (Tint(r, d) << 16) | (Tint(g, d) << 8) | Tint(b, d);
}

// Fills the discs of side `side` of the atoms in `order` into model, a w x h
// drawing: projected holds x, y, depth per atom, fills each atom's inside.
VANTREL_NO_COVERAGE inline void FillDiscs(const std::vector<std::int32_t>& order,
                                          const std::vector<std::int32_t>& projected, std::int64_t side,
                                          const std::vector<std::uint32_t>& fills, std::int32_t w, std::int32_t h,
                                          std::vector<std::uint32_t>& model) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  for (const std::int32_t k : order) {
    const std::int32_t* p = &projected[3 * static_cast<std::size_t>(k)];
    const std::int32_t d = ModelDepthIndex(p[2]);
    const std::int64_t offset = (side + (side & 1) + d) / 2;
    const std::int64_t left = p[0] - offset, top = p[1] - offset;
    // A box beyond 32-bit coordinates is not drawn.
    if (side < 1 || left < kMin || top < kMin || left + side > kMax || top + side > kMax) continue;
    for (std::int64_t y = std::max<std::int64_t>(top, 0); y < std::min<std::int64_t>(top + side, h); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(left, 0); x < std::min<std::int64_t>(left + side, w); ++x) {
        const std::int64_t bx = x - left, by = y - top;
        if (!InEllipse(side, side, bx, by)) continue;
        const bool inner = InEllipse(side, side, bx - 1, by) && InEllipse(side, side, bx + 1, by) &&
                           InEllipse(side, side, bx, by - 1) && InEllipse(side, side, bx, by + 1);
        model[static_cast<std::size_t>(y * w + x)] = inner ? fills[static_cast<std::size_t>(k)] : kModelBlack;
      }
    }
  }
}

// Back to front: the atoms by depth, file order among equal depths.
inline std::vector<std::int32_t> BackToFront(const std::vector<std::int32_t>& projected) {
  std::vector<std::int32_t> order(projected.size() / 3);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return projected[3 * static_cast<std::size_t>(a) + 2] < projected[3 * static_cast<std::size_t>(b) + 2];
  });
  return order;
}

// The whole w x h picture of atoms at projected (x, y, depth) with colours rgb
// (three per atom), discs of side `side`, on white.
inline std::vector<std::uint32_t> ModelPicture(const std::vector<std::int32_t>& projected,
                                               const std::vector<std::int32_t>& rgb, std::int64_t side,
                                               std::int32_t shadeCount, std::int32_t w, std::int32_t h) {
  const std::size_t count = projected.size() / 3;
  std::vector<std::uint32_t> fills(count);
  for (std::size_t k = 0; k < count; ++k) {
    fills[k] = ModelFill(rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2], ModelDepthIndex(projected[3 * k + 2]), shadeCount);
  }
  std::vector<std::uint32_t> model(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kModelWhite);
  FillDiscs(BackToFront(projected), projected, side, fills, w, h, model);
  return model;
}

}  // namespace vantrel::testing
