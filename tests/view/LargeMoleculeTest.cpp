// A molecule far larger than the store's first allocation, loaded from a file
// and drawn: the store must grow rather than write past its arrays, and the
// picture must show the atoms. The sanitizer build loads a fifth of the atoms
// (Scaled), still well past the first allocation.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/Error.h"
#include "core/Parallel.h"
#include "render/RasterSurface.h"
#include "tests/support/InputScale.h"
#include "tests/support/TempFolder.h"
#include "view/LoadSequence.h"
#include "view/ViewerState.h"

namespace vantrel {
namespace {

// `atoms` lines of a few elements spread through a 40 x 30 x 20 box, written
// as one repeated 4096-line block so the file takes a fraction of a second.
std::string WriteMolecule(const testing::TTempFolder& folder, std::int64_t atoms) {
  const std::string path = folder.File("large.xyz");
  static constexpr const char* kNames[] = {"C", "H", "O", "N", "Fe", "Xx"};
  std::string block;
  std::uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  constexpr int kBlockLines = 4096;
  for (int i = 0; i < kBlockLines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %d.%02d %d.%02d %d.%02d\n", kNames[next(6)], next(40) - 20, next(100),
                  next(30) - 15, next(100), next(20) - 10, next(100));
    block += line;
  }
  std::ofstream out(path, std::ios::binary);
  out << atoms << "\nlarge test molecule\n";
  for (std::int64_t left = atoms; left > 0; left -= kBlockLines) {
    const std::int64_t lines = left < kBlockLines ? left : kBlockLines;
    std::size_t bytes = 0;
    for (std::int64_t l = 0; l < lines; ++l) bytes = block.find('\n', bytes) + 1;
    out.write(block.data(), static_cast<std::streamsize>(bytes));
  }
  return path;
}

TEST(LargeMolecule, TwoMillionAtomsGrowTheStoreAndAreDrawn) {
  const std::int64_t atoms = testing::Scaled(2'000'000);
  const testing::TTempFolder folder;
  TViewer viewer;
  viewer.Settings = {1.2f, 0.3f, 65, 5, 2000};
  viewer.Reader.XyzFileName = WriteMolecule(folder, atoms);
  // The viewer's default outer size, on the drawing of a client area of 858 x 512.
  TRasterSurface surface(848, 483);
  const TParallel parallel;
  LoadXyzFile(viewer, {900, 680}, TSceneTarget::FrontToBack(surface, parallel), parallel);

  EXPECT_EQ(viewer.Atoms.AtomCount, atoms);
  EXPECT_GT(viewer.Atoms.AtomCapacity, kFirstAtomCapacity);
  EXPECT_GE(viewer.Atoms.AtomColors.size(), static_cast<std::size_t>(atoms));
  EXPECT_GE(viewer.Atoms.AtomCoords.size(), static_cast<std::size_t>(3 * atoms));
  EXPECT_FLOAT_EQ(viewer.Zoom.ZoomRatio, 1.0f);

  std::int64_t white = 0, black = 0;
  for (std::int32_t y = 0; y < surface.SurfaceHeight(); ++y) {
    for (std::int32_t x = 0; x < surface.SurfaceWidth(); ++x) {
      const TPixel p = surface.PixelAt(x, y);
      white += p == kWhitePixel;
      black += p == kBlackPixel;
    }
  }
  const std::int64_t all = std::int64_t{848} * 483;
  // The box fills most of the view; discs of 65 pixels cover it, outlined in
  // black and tinted in colour.
  EXPECT_LT(white, all / 2);
  EXPECT_GT(black, 0);
  EXPECT_GT(all - white - black, all / 4);
  EXPECT_NE(surface.PixelAt(424, 241), kWhitePixel);
}

}  // namespace
}  // namespace vantrel
