// The cells a redraw passes over whole: every atom in exactly one, in file
// order within it, inside its box; and every position the projection gives an
// atom inside the view worked out for its cell, so that a cell is never
// passed over while one of its discs could show.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/Parallel.h"
#include "geometry/AffineMatrix.h"
#include "render/AtomCells.h"
#include "render/AtomShading.h"
#include "render/CellPainter.h"

namespace vantrel {
namespace {

// Checks that BuildAtomCells splits atoms into cells without loss and that CellViewOf bounds where
// those atoms are drawn. Molecules supplies the point clouds, from plain random to flat,
// coincident, huge and not finite. The first test walks the cells and compares indices, copied
// coordinates and boxes with the input. The second builds cells from the same clouds, projects the
// atoms through several matrices and counts those that fall outside the view worked out from their
// cell's box.
struct TAtoms {
  const char* Name;
  std::vector<float> Coords;
};

// The seed is fixed and all clouds draw from one generator, so adding a draw changes the clouds
// made after it.
std::vector<TAtoms> Molecules() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::vector<TAtoms> all;
  TAtoms box{"random box", {}};
  for (int i = 0; i < 3 * 20000; ++i) box.Coords.push_back(50 * unit(rng));
  all.push_back(box);
  TAtoms flat{"flat, z all equal", {}};
  for (int i = 0; i < 5000; ++i) flat.Coords.insert(flat.Coords.end(), {30 * unit(rng), 30 * unit(rng), 2.5f});
  all.push_back(flat);
  // Three hundred atoms at one point have no extent on any axis, so no split by position can tell
  // them apart.
  all.push_back({"one point, many times", std::vector<float>(3 * 300, 1.25f)});
  TAtoms wide{"coordinates near the float limits", {}};
  // Each value is finite, but a difference of two can overflow a float: 3e38 minus -3e38 is 6e38,
  // above the limit of about 3.4e38.
  for (int i = 0; i < 3 * 2000; ++i) wide.Coords.push_back(3e38f * unit(rng));
  all.push_back(wide);
  TAtoms odd = box;
  odd.Name = "with coordinates not finite";
  const float inf = std::numeric_limits<float>::infinity();
  // Offset 30 is a multiple of 3, so this adds two whole atoms, numbers 10 and 11, and leaves the
  // other triples intact.
  odd.Coords.insert(odd.Coords.begin() + 30, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, -inf, 1});
  all.push_back(odd);
  return all;
}

TEST(AtomCellsTest, EveryAtomOnceInOneCellInFileOrderInsideItsBox) {
  const TParallel parallel(3);
  for (const TAtoms& m : Molecules()) {
    SCOPED_TRACE(m.Name);
    const auto count = static_cast<std::int32_t>(m.Coords.size() / 3);
    // The last value exceeds every atom count here, so a single cell can hold all the finite
    // atoms.
    for (const std::int32_t perCell : {1, 7, kAtomsPerCell, 1 << 30}) {
      SCOPED_TRACE(perCell);
      TAtomCells cells;
      BuildAtomCells(m.Coords.data(), count, cells, &parallel, perCell);
      ASSERT_TRUE(cells.BuiltFrom(m.Coords.data(), count));
      ASSERT_EQ(cells.First.size(), cells.Cells() + 1);
      ASSERT_EQ(cells.First.back(), static_cast<std::uint32_t>(count));
      std::vector<int> seen(static_cast<std::size_t>(count), 0);
      for (std::size_t c = 0; c < cells.Cells(); ++c) {
        ASSERT_LT(cells.First[c], cells.First[c + 1]) << "an empty cell";
        // Atoms with a coordinate that is not finite go into the last cell, which has no usable
        // box.
        const bool unbounded = cells.LastUnbounded && c + 1 == cells.Cells();
        for (std::uint32_t j = cells.First[c]; j < cells.First[c + 1]; ++j) {
          const std::uint32_t atom = cells.Atoms[j];
          ++seen[atom];
          if (j > cells.First[c]) {
            EXPECT_LT(cells.Atoms[j - 1], atom) << "file order within a cell";
          }
          const float* a = m.Coords.data() + 3 * atom;
          const bool finite = std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
          EXPECT_EQ(finite, !unbounded);
          for (int k = 0; k < 3; ++k) {
            // Bits are compared because a NaN never equals itself.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(cells.Coords[3 * j + static_cast<std::uint32_t>(k)]),
                      std::bit_cast<std::uint32_t>(a[k]))
                << "the copy";
            if (!unbounded) {
              EXPECT_LE(cells.Boxes[c].Min[k], a[k]);
              EXPECT_GE(cells.Boxes[c].Max[k], a[k]);
            }
          }
        }
      }
      // A missed atom leaves 0 and a repeated one 2, and either lowers this count.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), count);
      if (perCell == 1 << 30) {
        EXPECT_LE(cells.Cells(), 2u) << "one cell, and one for the atoms not finite";
      }
    }
  }
}

TEST(AtomCellsTest, EveryProjectedAtomLiesInItsCellsView) {
  const TParallel parallel(2);
  struct TView {
    const char* Name;
    float Zoom, TurnX, TurnY, DepthScale;
    std::int32_t AtomSize;
  };
  const TView views[] = {
      {"the first view", 6, 20, 20, 0.1f, 65},
      {"zoomed far in", 5000, 33, -71, 9, 21},
      {"turned, odd size", 3, 145, 10, 0.02f, 7},
      {"depths all at the limits", 1e30f, 5, 5, 1e30f, 1},
  };
  for (const TAtoms& m : Molecules()) {
    SCOPED_TRACE(m.Name);
    const auto count = static_cast<std::int32_t>(m.Coords.size() / 3);
    TAtomCells cells;
    BuildAtomCells(m.Coords.data(), count, cells, &parallel, 16);
    for (const TView& v : views) {
      SCOPED_TRACE(v.Name);
      TAffineMatrix view;
      view.Identity();
      view.RotateX(v.TurnX);
      view.RotateY(v.TurnY);
      view.Scale(v.Zoom, -v.Zoom, v.DepthScale);
      view.Translate(445, 325, 8);
      std::vector<std::int32_t> projected(m.Coords.size());
      view.TransformPoints(m.Coords.data(), projected.data(), count);
      const std::size_t bounded = cells.LastUnbounded ? cells.Cells() - 1 : cells.Cells();
      std::int64_t outside = 0;
      for (std::size_t c = 0; c < bounded; ++c) {
        const TCellView cv = CellViewOf(cells.Boxes[c], view, v.AtomSize);
        for (std::uint32_t j = cells.First[c]; j < cells.First[c + 1]; ++j) {
          // The projection is in file order while j runs in cell order, hence the lookup through
          // Atoms.
          const std::int32_t* p = projected.data() + 3 * cells.Atoms[j];
          // The offset depends on each atom's own depth, so the cell's range must hold for all its
          // depths. It is 64 bits wide because subtracting it from a position near the 32-bit
          // minimum would overflow.
          const std::int64_t offset = AtomBoxOffset(v.AtomSize, DepthIndexOf(p[2]));
          const bool inside = cv.Left0 <= p[0] - offset && p[0] - offset <= cv.Left1 && cv.Top0 <= p[1] - offset &&
                              p[1] - offset <= cv.Top1 && cv.DepthLo <= p[2] && p[2] <= cv.DepthHi;
          outside += inside ? 0 : 1;
        }
      }
      EXPECT_EQ(outside, 0);
    }
  }
}

}  // namespace
}  // namespace vantrel
