/*
 * Checks the fill colour and the box that DrawAtom gives a surface, down to pixels on a raster.
 * BuildDiscTemplate sets ShadeDepth, the ramp in a TShadeState holds one tint per depth index, and
 * DrawAtom picks the tint and places the box. Draw sends that through a recording surface, so both
 * can be compared as numbers. A ramp outlives the draw that filled it, so the tables of expected
 * fills start each row from a new state.
 */
#include "render/AtomShading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RecordingSurface.h"
#include "render/RasterSurface.h"

namespace vantrel {
namespace {

constexpr TAtomColor kCarbon{210, 190, 80};

TShadeState Loaded() {
  TShadeState shade;
  BuildDiscTemplate(shade);
  return shade;
}

TEST(AtomShadingTest, DiscTemplateDepthIs61) {
  TShadeState shade;
  EXPECT_EQ(shade.ShadeDepth, 0);
  BuildDiscTemplate(shade);
  EXPECT_EQ(shade.ShadeDepth, 61);
}

TEST(AtomShadingTest, Blend) {
  struct TRow {
    std::int32_t A, B;
    float T;
    std::int32_t Expected;
  };
  // T is the weight of A: 0 and 255 at 0.1 give 229.5, cut to 229. The row with 300 gives 150,
  // where an input clamped to 255 first would give 127.
  const TRow rows[] = {
      {210, 255, 0.5f, 232}, {255, 255, 0.0f, 255}, {255, 255, 0.37f, 255}, {255, 255, 1.0f, 255},
      {80, 255, 0.0f, 255},  {80, 255, 1.0f, 80},   {0, 255, 0.1f, 229},    {300, 0, 0.5f, 150},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(std::to_string(r.A) + "," + std::to_string(r.B));
    EXPECT_EQ(Blend(r.A, r.B, r.T), r.Expected);
  }
}

// Fill and box of one DrawAtom, through a surface that records the call.
TEllipseCall Draw(TShadeState& shade, std::int32_t x, std::int32_t y, std::int32_t depthIndex,
                  TAtomColor color, std::int32_t shadeCount, std::int32_t atomSize) {
  TRecordingSurface surface;
  DrawAtom(shade, surface, x, y, depthIndex, color, shadeCount, atomSize);
  // A draw that reaches the surface twice or not at all fails here; the default call returned for
  // none keeps back() off an empty vector.
  EXPECT_EQ(surface.Calls.size(), 1u);
  return surface.Calls.empty() ? TEllipseCall{} : surface.Calls.back();
}

TEST(AtomShadingTest, FillsOfTheWorkedExample) {
  struct TRow {
    std::int32_t DepthIndex;
    TColorRef Fill;
  };
  // TColorRef holds red in its low byte. At depth index 10 red is 255 - 45 * 10 / 61 = 247.6, cut
  // to 247, the 0xF7 at the end of 0xE2F4F7.
  const TRow rows[] = {{15, 0xD3EFF3}, {10, 0xE2F4F7}, {1, 0xFCFDFE}, {0, 0xFFFFFF}};
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.DepthIndex);
    TShadeState shade = Loaded();
    EXPECT_EQ(Draw(shade, 400, 300, r.DepthIndex, kCarbon, 5, 65).Fill, r.Fill);
  }
}

TEST(AtomShadingTest, BoxMovesUpLeftByHalfTheDepthIndex) {
  struct TRow {
    std::int32_t AtomSize, DepthIndex, X, Y;
    TEllipseCall Box;
  };
  // The box starts half the size, rounded up, plus half the depth index, rounded down, before the
  // atom: 65 and 15 give 33 + 7 = 40, so 400 becomes 360 and the right edge 360 + 65 = 425. A size
  // of -3 gives an offset of -1, and the surface still gets the call, with left 8 and right 5.
  const TRow rows[] = {
      {65, 10, 400, 300, {0, 362, 262, 427, 327}},   {64, 0, 100, 50, {0, 68, 18, 132, 82}},
      {65, 15, 400, 300, {0, 360, 260, 425, 325}},   {65, 0, 400, 300, {0, 367, 267, 432, 332}},
      {64, 15, 400, 300, {0, 361, 261, 425, 325}},   {1, 0, 7, 7, {0, 6, 6, 7, 7}},
      {2, 3, 7, 7, {0, 5, 5, 7, 7}},                 {0, 0, 7, 7, {0, 7, 7, 7, 7}},
      {-3, 0, 7, 7, {0, 8, 8, 5, 5}},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(std::to_string(r.AtomSize) + "/" + std::to_string(r.DepthIndex));
    TShadeState shade = Loaded();
    TEllipseCall call = Draw(shade, r.X, r.Y, r.DepthIndex, kCarbon, 5, r.AtomSize);
    call.Fill = 0;
    EXPECT_EQ(call, r.Box);
  }
}

// A ramp that was never filled reads 0, which paints white: ShadeCount below 1,
// ShadeDepth still 0, and depth index 0; any ShadeCount from 1 up is the same.
TEST(AtomShadingTest, WhiteWhereTheRampIsNotFilledAndShadeCountAboveZeroIsAllOne) {
  for (std::int32_t d = 0; d < 16; ++d) {
    SCOPED_TRACE(d);
    // Each state starts without a filled ramp, or tints from an earlier draw would show where
    // nothing is written. The one named early has no template, so its ShadeDepth is 0.
    TShadeState zero = Loaded(), negative = Loaded(), early, one = Loaded(), five = Loaded();
    EXPECT_EQ(Draw(zero, 0, 0, d, kCarbon, 0, 65).Fill, 0xFFFFFFu);
    EXPECT_EQ(Draw(negative, 0, 0, d, kCarbon, -4, 65).Fill, 0xFFFFFFu);
    EXPECT_EQ(Draw(early, 0, 0, d, kCarbon, 5, 65).Fill, 0xFFFFFFu);
    EXPECT_EQ(Draw(one, 0, 0, d, kCarbon, 1, 65).Fill, Draw(five, 0, 0, d, kCarbon, 5, 65).Fill);
  }
}

TEST(AtomShadingTest, RampKeepsWhatItIsNotAskedToWrite) {
  TShadeState shade = Loaded();
  shade.CurrentColor = kCarbon;
  shade.CurrentShadeCount = 1;
  // Writes entries 1 to ShadeDepth and no others. Entry 61 has the full weight 61 / 61 and so is
  // the colour itself, while 0 and 62 keep their initial 0.
  BuildShadeRamp(shade);
  EXPECT_EQ(shade.RampR[0], 0);
  EXPECT_EQ(shade.RampR[61], 210);
  EXPECT_EQ(shade.RampB[61], 80);
  EXPECT_EQ(shade.RampR[62], 0);
  // ShadeCount 0 writes nothing, so the last colour's tints stay.
  shade.CurrentColor = {0, 0, 0};
  shade.CurrentShadeCount = 0;
  BuildShadeRamp(shade);
  EXPECT_EQ(shade.RampR[61], 210);
  TRecordingSurface surface;
  // Asked for black with ShadeCount 0, DrawAtom paints carbon's tint, still in entry 15.
  DrawAtom(shade, surface, 0, 0, 15, TAtomColor{0, 0, 0}, 0, 65);
  EXPECT_EQ(surface.Calls.back().Fill, 0xD3EFF3u);
}

// The fill of one atom, by hand: channel c at depth index d of a template of
// depth D is floor(255 + (c - 255) * float(d / D)) for 1 <= d <= D while
// ShadeCount >= 1, else the ramp's entry as it stands; an entry of 0 paints
// white. AtomFill must give DrawAtom's fill without touching the ramp. The
// stale ramp holds R = i, G = 3i, B = 9 at entry i.
TEST(AtomShadingTest, FillOfOneAtomFreshAndOverAStaleRamp) {
  struct TRow {
    const char* Name;
    bool Stale;
    std::int32_t ShadeDepth, ShadeCount;
    TAtomColor Color;
    std::int32_t DepthIndex;
    TColorRef Fill;
  };
  const TRow rows[] = {
      {"carbon at 15", false, 61, 5, kCarbon, 15, 0xD3EFF3},       // 243, 239, 211
      {"carbon at 16", false, 61, 5, kCarbon, 16, 0xD1EDF3},       // 243, 237, 209
      {"entry 0 is never written", false, 61, 5, kCarbon, 0, 0xFFFFFF},
      {"below the ramp", false, 61, 5, kCarbon, -1, 0xFFFFFF},
      {"past the ramp", false, 61, 5, kCarbon, 256, 0xFFFFFF},
      {"pink at 10", false, 61, 1, {255, 100, 200}, 10, 0xF5E5FF},  // 255, 229, 245
      {"black at 15", false, 61, 5, {0, 0, 0}, 15, 0xC0C0C0},       // 255 * 46 / 61 = 192.3
      {"black at full depth reads as unwritten", false, 61, 5, {0, 0, 0}, 61, 0xFFFFFF},
      {"white stays white", false, 61, 5, {255, 255, 255}, 7, 0xFFFFFF},
      {"at the template's depth the colour itself", false, 7, 5, {1, 2, 3}, 7, 0x030201},
      {"past the template's depth, fresh", false, 7, 5, {1, 2, 3}, 8, 0xFFFFFF},
      {"no colours, fresh", false, 61, 0, kCarbon, 15, 0xFFFFFF},
      {"negative colours, fresh", false, 61, -1, kCarbon, 15, 0xFFFFFF},
      {"no template, fresh", false, 0, 5, kCarbon, 15, 0xFFFFFF},
      {"stale, written over", true, 61, 5, kCarbon, 15, 0xD3EFF3},
      {"stale entry 0", true, 61, 5, kCarbon, 0, 0x090000},
      {"stale past the template's depth", true, 7, 5, {1, 2, 3}, 8, 0x091808},
      {"stale with no colours", true, 61, 0, kCarbon, 3, 0x090903},
      {"stale with no template", true, 0, 5, kCarbon, 15, 0x092D0F},
      {"stale, below the ramp", true, 61, 5, kCarbon, -1, 0xFFFFFF},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TShadeState shade;
    shade.ShadeDepth = r.ShadeDepth;
    if (r.Stale) {
      shade.RampCreated = true;
      for (std::size_t i = 0; i < 256; ++i) {
        shade.RampR[i] = static_cast<std::uint8_t>(i);
        // Stale entry 8 reads red 8, green 24, blue 9, hence 0x091808. Entry 0 gives 0x090000 and
        // not white, because its blue is not 0. From i = 86 the product wraps, which no row reads.
        shade.RampG[i] = static_cast<std::uint8_t>(i * 3);
        shade.RampB[i] = 9;
      }
    }
    // AtomFill goes first, while the ramp is as the row set it up; DrawAtom may then overwrite it
    // with the row's tints.
    EXPECT_EQ(AtomFill(shade, r.Color, r.ShadeCount, r.DepthIndex), r.Fill);
    EXPECT_EQ(Draw(shade, 0, 0, r.DepthIndex, r.Color, r.ShadeCount, 9).Fill, r.Fill);
  }
}

// A size of 2^31 - 1 has an offset of 2^30, so x = 2^30 + 5 gives left 5 and right 2^31 + 4, which
// only arithmetic wider than 32 bits can notice.
TEST(AtomShadingTest, BoxBeyondThirtyTwoBitsIsNotDrawn) {
  TShadeState shade = Loaded();
  TRecordingSurface surface;
  // Right edge past 2^31 - 1, and left edge below -2^31.
  DrawAtom(shade, surface, (1 << 30) + 5, 0, 0, kCarbon, 5, INT32_MAX);
  DrawAtom(shade, surface, INT32_MIN, 0, 0, kCarbon, 5, 65);
  EXPECT_TRUE(surface.Calls.empty());
  // Near the origin the same disc fits and is drawn.
  DrawAtom(shade, surface, 0, 0, 0, kCarbon, 5, INT32_MAX);
  ASSERT_EQ(surface.Calls.size(), 1u);
  EXPECT_EQ(surface.Calls[0], (TEllipseCall{0xFFFFFF, -(1 << 30), -(1 << 30), (1 << 30) - 1, (1 << 30) - 1}));
}

TEST(AtomShadingTest, DrawsOnARasterWithTheFill) {
  TShadeState shade = Loaded();
  TRasterSurface raster(100, 100);
  DrawAtom(shade, raster, 50, 50, 15, kCarbon, 5, 9);
  // The right edge 47 is exclusive: column 46 carries the black outline and column 47 keeps the
  // white of a new raster.
  EXPECT_EQ(raster.PixelAt(42, 42), PixelFromColorRef(0xD3EFF3));  // box (38, 38)-(47, 47)
  EXPECT_EQ(raster.PixelAt(38, 42), kBlackPixel);
  EXPECT_EQ(raster.PixelAt(46, 42), kBlackPixel);
  EXPECT_EQ(raster.PixelAt(47, 42), kWhitePixel);
  // A size of 0 or less draws nothing.
  TRasterSurface blank(100, 100);
  DrawAtom(shade, blank, 50, 50, 15, kCarbon, 5, 0);
  DrawAtom(shade, blank, 50, 50, 15, kCarbon, 5, -7);
  for (std::int32_t y = 0; y < 100; ++y)
    for (std::int32_t x = 0; x < 100; ++x) ASSERT_EQ(blank.PixelAt(x, y), kWhitePixel);
}

}  // namespace
}  // namespace vantrel
