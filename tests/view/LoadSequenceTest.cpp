/*
 * Runs LoadXyzFile on small files and checks what a load leaves in the viewer. Each viewer starts
 * with values that stand for an earlier load, so a field that no step reached still shows its old
 * value. The error tests use this to tell how far the load got: the model matrix is turned first,
 * then the atoms are read, their bounds computed and the zoom fitted, and drawing comes after
 * that.
 */
#include "view/LoadSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/Error.h"
#include "core/Parallel.h"
#include "tests/render/RecordingSurface.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

// In the order ZoomFactor, BaseZoomFactor, ZoomRatio. The three values differ, so a check can tell
// which of them a failed load has written.
constexpr TZoomState kEarlierZoom{3, 4, 5};
constexpr TBounds kEarlierBounds{-9, 9, -8, 8, -7, 7};

TViewer FreshViewer(const std::string& path, float scale) {
  TViewer v;
  v.Settings.AtomSize = 65;
  v.Settings.ShadeCount = 5;
  v.Settings.ScaleFactor = scale;
  v.Zoom = kEarlierZoom;
  v.Atoms.Bounds = kEarlierBounds;
  v.Reader.XyzFileName = path;
  return v;
}

// The load leaves exactly this matrix, even when it fails later. X is turned before Y: rotations
// do not commute, and the tests compare with ==.
TAffineMatrix TurnedModel() {
  TAffineMatrix m;
  m.SetUnitDiagonal();
  m.RotateX(20);
  m.RotateY(20);
  return m;
}

TEST(LoadSequenceTest, ZoomFitsTheLargestExtentIntoTheWindow) {
  struct TRow {
    const char* Name;
    const char* Text;
    TViewSize Size;
    // The smaller window side over the largest extent: 680 / 10 = 68, and 500 / 10 = 50 for the
    // tall window.
    float Fit;
  };
  const TRow rows[] = {
      {"x largest", "C 0 0 0\nH 10 4 2\n", {900, 680}, 68},
      {"y largest", "C 0 0 0\nH 4 10 2\n", {900, 680}, 68},
      {"z largest", "C 0 0 0\nH 2 4 10\n", {900, 680}, 68},
      {"planar", "C 0 0 0\nH 10 4 0\nN 3 3 0\n", {900, 680}, 68},
      {"tall window", "C 0 0 0\nH 10 4 2\n", {500, 900}, 50},
  };
  const testing::TTempFolder folder;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TViewer v = FreshViewer(folder.Write(std::string(row.Name) + ".xyz", row.Text), 1.2f);
    TRecordingSurface surface;
    LoadXyzFile(v, row.Size, surface, TParallel(1));
    // Computed in long double and rounded to float once, because the checks below ask for exact
    // equality and an earlier rounding could change the last bit.
    const float expected = static_cast<float>((0.7L * row.Fit) * static_cast<long double>(1.2f));
    EXPECT_EQ(v.Zoom.ZoomFactor, expected);
    EXPECT_EQ(v.Zoom.BaseZoomFactor, expected);
    EXPECT_EQ(v.Zoom.ZoomRatio, 1.0f);
    EXPECT_EQ(v.Shade.ShadeDepth, 61);
    EXPECT_EQ(v.ModelMatrix, TurnedModel());
    TAffineMatrix identity;
    identity.Identity();
    EXPECT_EQ(v.DragMatrix, identity);
    EXPECT_EQ(surface.Calls.size(), static_cast<std::size_t>(v.Atoms.AtomCount));
  }
}

TEST(LoadSequenceTest, WorkedExampleZoomIsJustAbove5712Hundredths) {
  const testing::TTempFolder folder;
  TViewer v = FreshViewer(folder.Write("worked.xyz", "C 0 0 0\nH 10 4 2\n"), 1.2f);
  TRecordingSurface surface;
  LoadXyzFile(v, {900, 680}, surface, TParallel(1));
  // 1.2f lies slightly above 1.2, so 0.7 x 68 x 1.2f is about 57.1200023, which rounds to the next
  // float above 57.12f.
  EXPECT_GT(v.Zoom.ZoomFactor, 57.12f);
  EXPECT_LT(v.Zoom.ZoomFactor, 57.1201f);
}

// Each failure stops the load where it happens: what came before stays, the
// zoom state keeps what the failing step did not reach, nothing is drawn.
TEST(LoadSequenceTest, FailuresLeaveTheStateOfTheStepsBefore) {
  struct TRow {
    const char* Name;
    const char* Text;  // nullptr: a file that does not exist
    float Scale;
    TViewSize Size;
    const char* Message;
    std::int32_t Atoms;
    bool BoundsComputed;
    // The zoom expected after the failure. With scale 0 both factors become 0 and the ratio then
    // fails as 0 / 0, which leaves the 5; the other rows fail before a zoom field is written.
    TZoomState Zoom;
    TBounds Before = kEarlierBounds;  // an empty store keeps them, so the first load's zeros
  };
  // The overflow rows pass the float limit of about 3.4e38 in different places: 0.7 x 68 x 1e38 =
  // 4.76e39, an extent of 3e38 + 3e38 = 6e38, and 680 / 1e-38 = 6.8e40.
  const TRow rows[] = {
      {"one atom", "C 1 2 3\n", 1.2f, {900, 680}, kDivideByZeroMessage, 1, true, kEarlierZoom},
      {"empty file", "", 1.2f, {900, 680}, kDivideByZeroMessage, 0, false, kEarlierZoom, {}},
      {"five fields", "C 1 2 3 4\nH 5 6 7 8\n", 1.2f, {900, 680}, kDivideByZeroMessage, 0, false, kEarlierZoom, {}},
      {"one point", "C 1 1 1\nH 1 1 1\n", 1.2f, {900, 680}, kDivideByZeroMessage, 2, true, kEarlierZoom},
      {"zero size, one point", "C 1 1 1\n", 1.2f, {0, 0}, kInvalidOperationMessage, 1, true, kEarlierZoom},
      {"scale 0", "C 0 0 0\nH 10 4 2\n", 0.0f, {900, 680}, kInvalidOperationMessage, 2, true, {0, 0, 5}},
      {"huge scale", "C 0 0 0\nH 10 4 2\n", 1e38f, {900, 680}, kOverflowMessage, 2, true, kEarlierZoom},
      {"huge extent", "C -3e38 0 0\nH 3e38 0 1\n", 1.2f, {900, 680}, kOverflowMessage, 2, true, kEarlierZoom},
      {"tiny extent", "C 0 0 0\nH 1e-38 0 0\n", 1.2f, {900, 680}, kOverflowMessage, 2, true, kEarlierZoom},
      {"missing file", nullptr, 1.2f, {900, 680}, "File not found", 0, false, kEarlierZoom},
  };
  const testing::TTempFolder folder;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string name = std::string(row.Name) + ".xyz";
    const std::string path = row.Text ? folder.Write(name, row.Text) : folder.File(name);
    TViewer v = FreshViewer(path, row.Scale);
    v.Atoms.Bounds = row.Before;
    TRecordingSurface surface;
    try {
      LoadXyzFile(v, row.Size, surface, TParallel(1));
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), row.Message);
    }
    EXPECT_EQ(v.ModelMatrix, TurnedModel());
    EXPECT_EQ(v.Atoms.AtomCount, row.Atoms);
    EXPECT_EQ(v.Atoms.Bounds != row.Before, row.BoundsComputed);
    EXPECT_EQ(v.Zoom.ZoomFactor, row.Zoom.ZoomFactor);
    EXPECT_EQ(v.Zoom.BaseZoomFactor, row.Zoom.BaseZoomFactor);
    EXPECT_EQ(v.Zoom.ZoomRatio, row.Zoom.ZoomRatio);
    EXPECT_EQ(v.Shade.ShadeDepth, 0);
    EXPECT_TRUE(surface.Calls.empty());
  }
}

TEST(LoadSequenceTest, OneAtomBoundsAreThatAtom) {
  const testing::TTempFolder folder;
  TViewer v = FreshViewer(folder.Write("single.xyz", "C 1 2 3\n"), 1.2f);
  TRecordingSurface surface;
  EXPECT_THROW(LoadXyzFile(v, {900, 680}, surface, TParallel(1)), TError);
  EXPECT_EQ(v.Atoms.Bounds, (TBounds{1, 1, 2, 2, 3, 3}));
}

}  // namespace
}  // namespace vantrel
