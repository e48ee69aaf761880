/*
 * Drives the drag, zoom and scroll handlers, mostly on a loaded four-atom molecule, and checks the
 * model matrix, the zoom state, the anchors and the number of redraws. A test calls a handler
 * through the fixture's short wrappers or sends button events through a drag tracker that ends in
 * the same wrappers. The handlers share one viewer and one interaction state, so the ratio and
 * anchors that one event leaves feed the next. The error tests set up zero divisors, huge values
 * or a failing redraw and check which fields were already written when the error came.
 */
#include "view/ViewInteraction.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "geometry/AffineMatrix.h"
#include "render/RasterSurface.h"
#include "tests/support/TempFolder.h"
#include "view/Defaults.h"
#include "view/DragTracker.h"
#include "view/LoadSequence.h"

namespace vantrel {
namespace {

// A bent chain of four atoms, 10 x 4 x 2 in extent.
constexpr const char* kMolecule =
    "4\n"
    "test chain\n"
    "C 0 0 0\n"
    "O 10 0 0\n"
    "N 5 4 0\n"
    "H 5 2 2\n";

std::int64_t InkPixels(const TRasterSurface& raster) {
  std::int64_t ink = 0;
  const std::int64_t n = std::int64_t{raster.SurfaceWidth()} * raster.SurfaceHeight();
  for (std::int64_t i = 0; i < n; ++i) ink += raster.Pixels()[i] != kWhitePixel;
  return ink;
}

TAffineMatrix Identity() {
  TAffineMatrix m;
  m.Identity();
  return m;
}

// X is turned before Y, as in the drag handler. The tests compare matrices with ==, so the order
// matters wherever both angles are non-zero.
TAffineMatrix Rotation(float angleX, float angleY) {
  TAffineMatrix m;
  m.Identity();
  m.RotateX(angleX);
  m.RotateY(angleY);
  return m;
}

// The viewer's default window, its state, and the handlers called as the
// viewer window calls them. Redraws counts the redraws the handlers ask for;
// FailRedraw makes one fail, standing for an error inside the redraw.
class ViewInteractionTest : public ::testing::Test {
 protected:
  ViewInteractionTest() {
    viewer_.Settings = {1.2f, 0.3f, 65, 5, 2000};
    const TDrawingSize drawing = DrawingSize(size_.Width, size_.Height);
    raster_.Resize(static_cast<std::int32_t>(drawing.Width), static_cast<std::int32_t>(drawing.Height));
  }

  // Draws through LoadXyzFile and not through redraw_, so Redraws is still 0 afterwards. The
  // ASSERT only returns from this helper; it does not end the calling test.
  void Load() {
    const testing::TTempFolder folder;
    viewer_.Reader.XyzFileName = folder.Write("chain.xyz", kMolecule);
    LoadXyzFile(viewer_, size_, Target(), parallel_);
    ASSERT_EQ(viewer_.Zoom.ZoomRatio, 1.0f);
  }

  void MouseUp(TMouseButton button, std::int32_t x, std::int32_t y) {
    ZoomOutByRelease(viewer_.Zoom, interaction_, viewer_.Settings.ZoomStep, button, x, y, redraw_);
  }
  void DragDrop(std::int32_t x, std::int32_t y) {
    ZoomInByDrop(viewer_.Zoom, interaction_, viewer_.Settings.ZoomStep, x, y, redraw_);
  }
  void DragOver(std::int32_t x, std::int32_t y, TDragState state = TDragState::Move) {
    TurnByDrag(viewer_.ModelMatrix, viewer_.DragMatrix, interaction_, viewer_.Zoom.ZoomRatio, size_, x, y, state,
               redraw_);
  }
  void HScroll(std::int32_t position) { PanHorizontally(viewer_.ModelMatrix, interaction_, position, redraw_); }
  void VScroll(std::int32_t position) { PanVertically(viewer_.ModelMatrix, interaction_, position, redraw_); }

  // Routes the tracker's events to the handlers as the viewer window does.
  TDragTracker Tracker() {
    return TDragTracker({
        [this](std::int32_t x, std::int32_t y, TDragState s) { DragOver(x, y, s); },
        [this](std::int32_t x, std::int32_t y) { DragDrop(x, y); },
        [this](TMouseButton b, std::int32_t x, std::int32_t y) { MouseUp(b, x, y); },
    });
  }

  // The viewer's own route: nearest disc first into the raster.
  TSceneTarget Target() { return TSceneTarget::FrontToBack(raster_, parallel_); }

  TViewer viewer_;
  TInteractionState interaction_;
  TViewSize size_{900, 680};
  TRasterSurface raster_;
  const TParallel parallel_{1};
  int Redraws = 0;
  bool FailRedraw = false;
  // Reads viewer_ and size_ at the time of the call, so a test that changes them affects the next
  // redraw. The failure is thrown before the count, so a failed redraw is not counted.
  const TRedraw redraw_ = [this] {
    if (FailRedraw) Fail("redraw failed");
    ++Redraws;
    RedrawScene(viewer_, size_, Target());
  };
};

TEST_F(ViewInteractionTest, ClickAfterLoadTurnsFromTheTopLeftAnchorThenZoomsInOnce) {
  Load();
  const TAffineMatrix loaded = viewer_.ModelMatrix;
  const float base = viewer_.Zoom.BaseZoomFactor;
  TDragTracker tracker = Tracker();

  tracker.ButtonPressed(TMouseButton::Left, 450, 240, true);
  tracker.ButtonReleased(TMouseButton::Left, 450, 240, true);

  // Enter turns by the whole way from (0, 0); move and leave turn by nothing.
  const float angleY = 450.0f * 360.0f / 680.0f;
  EXPECT_NEAR(angleY, 238.235f, 1e-3f);
  // The pointer comes 240 pixels down from the anchor, and a downward move turns negatively about
  // X: -240 x 360 / 900 = -96.
  TAffineMatrix expected = loaded;
  expected.Compose(Rotation(-96.0f, angleY));
  EXPECT_EQ(viewer_.ModelMatrix, expected);
  EXPECT_FLOAT_EQ(base, 57.12f);  // 0.7 x 680 / 10 x 1.2
  EXPECT_FLOAT_EQ(viewer_.Zoom.ZoomFactor, 74.256f);
  EXPECT_EQ(viewer_.Zoom.ZoomRatio, 1.0f);
  EXPECT_EQ(interaction_.DragAnchorX, 450);
  EXPECT_EQ(interaction_.DragAnchorY, 240);
  // Enter, move, leave and the drop redraw once each. A left mouse-up would redraw too, so 4 also
  // shows that none follows the drop.
  EXPECT_EQ(Redraws, 4);
  EXPECT_GT(InkPixels(raster_), 0) << "the last redraw drew the molecule";
}

// The ratio only sets the steps positions are floored in: per pixel the turn
// is 360 / Width vertically and 360 / Height horizontally at every zoom.
TEST_F(ViewInteractionTest, DragStepTurnsByTheMovementOverTheOtherSide) {
  struct TRow {
    const char* Name;
    float Ratio;
    TViewSize Size;
    std::int32_t FromX, FromY, ToX, ToY;
    float AngleX, AngleY;
  };
  // Up 10 pixels is 10 x 360 / 900 = 4 degrees; right 17 is 17 x 360 / 680 = 9. At ratio 1/2 the
  // anchor 100 becomes 50. There 91 becomes floor(45.5) = 45, so 5 steps or 10 pixels count and
  // give 4 degrees, while 92 becomes 46, which is 4 steps or 8 pixels and gives 3.2.
  const TRow rows[] = {
      {"up 10 at ratio 1", 1.0f, {900, 680}, 300, 100, 300, 90, 4.0f, 0.0f},
      {"up 10 zoomed in", 2.0f, {900, 680}, 300, 100, 300, 90, 4.0f, 0.0f},
      {"right 17 over the height", 1.0f, {900, 680}, 300, 100, 317, 100, 0.0f, 9.0f},
      {"down and left", 1.0f, {720, 360}, 50, 50, 48, 52, -1.0f, -2.0f},
      {"ratio 1/2 floors in steps of 2 px", 0.5f, {900, 680}, 300, 100, 300, 91, 4.0f, 0.0f},
      {"the lost half step", 0.5f, {900, 680}, 300, 100, 300, 92, 3.2f, 0.0f},
  };
  Load();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    viewer_.Zoom.ZoomRatio = row.Ratio;
    size_ = row.Size;
    interaction_.DragAnchorX = static_cast<std::int32_t>(static_cast<float>(row.FromX) * row.Ratio);
    interaction_.DragAnchorY = static_cast<std::int32_t>(static_cast<float>(row.FromY) * row.Ratio);
    // The model keeps its turns from row to row, so the expectation starts from the current
    // matrix. DragMatrix holds just the one step.
    TAffineMatrix expected = viewer_.ModelMatrix;
    expected.Compose(Rotation(row.AngleX, row.AngleY));

    DragOver(row.ToX, row.ToY, TDragState::Move);

    EXPECT_EQ(viewer_.DragMatrix, Rotation(row.AngleX, row.AngleY));
    EXPECT_EQ(viewer_.ModelMatrix, expected);
    EXPECT_EQ(interaction_.DragAnchorX, static_cast<std::int32_t>(static_cast<float>(row.ToX) * row.Ratio));
    EXPECT_EQ(interaction_.DragAnchorY, static_cast<std::int32_t>(static_cast<float>(row.ToY) * row.Ratio));
  }
}

TEST_F(ViewInteractionTest, ZoomStepsOfDropAndMouseUp) {
  enum TEventKind { Drop, Up };
  struct TRow {
    const char* Name;
    float ZoomStep;
    TEventKind Event;
    TMouseButton Button;
    float ZoomFactor;
  };
  // From a factor of 10, a drop gives 10 x (1 + 0.3) = 13 and a release 10 x (1 - 0.3) = 7. On a
  // release, a step of 1 would give 0 and 2.5 would give -15; the zoom factor itself then becomes
  // 0.1, not a tenth of the old one.
  const TRow rows[] = {
      {"drop zooms in", 0.3f, Drop, TMouseButton::Left, 13.0f},
      {"right release zooms out", 0.3f, Up, TMouseButton::Right, 7.0f},
      {"middle release zooms out", 0.3f, Up, TMouseButton::Middle, 7.0f},
      {"left release does not zoom", 0.3f, Up, TMouseButton::Left, 10.0f},
      {"step 1 falls back to 0.1", 1.0f, Up, TMouseButton::Right, 0.1f},
      {"larger steps too", 2.5f, Up, TMouseButton::Middle, 0.1f},
      {"no upper limit", 2.5f, Drop, TMouseButton::Left, 35.0f},
  };
  Load();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    viewer_.Settings.ZoomStep = row.ZoomStep;
    viewer_.Zoom = {10.0f, 4.0f, 1.0f};
    Redraws = 0;

    if (row.Event == Drop) {
      DragDrop(7, 3);
    } else {
      MouseUp(row.Button, 7, 3);
    }

    EXPECT_EQ(viewer_.Zoom.ZoomFactor, row.ZoomFactor);
    EXPECT_EQ(viewer_.Zoom.ZoomRatio, 2.5f) << "the ratio before this event's step";
    EXPECT_EQ(interaction_.DragAnchorX, 17);  // floor(7 x 2.5)
    EXPECT_EQ(interaction_.DragAnchorY, 7);   // floor(3 x 2.5)
    EXPECT_EQ(Redraws, 1);
  }
}

TEST_F(ViewInteractionTest, RatioLagsOneDropBehindTheZoom) {
  Load();
  const float base = viewer_.Zoom.BaseZoomFactor;
  DragDrop(10, 10);
  EXPECT_EQ(viewer_.Zoom.ZoomRatio, 1.0f);
  // The first drop stored base / base = 1 and then multiplied by 1.3. This one stores the
  // resulting 1.3 before it multiplies again, to 1.3 x 1.3 = 1.69.
  DragDrop(10, 10);
  EXPECT_FLOAT_EQ(viewer_.Zoom.ZoomRatio, 1.3f);
  EXPECT_NEAR(viewer_.Zoom.ZoomFactor, base * 1.69f, base * 1e-6f);
}

TEST_F(ViewInteractionTest, ScrollBarsPanAgainstTheThumbAndReturnExactly) {
  Load();
  const TAffineMatrix loaded = viewer_.ModelMatrix;
  const auto first = viewer_.Projection.ProjectedCoords;
  const float zoom = viewer_.Zoom.ZoomFactor;

  HScroll(10);
  EXPECT_EQ(viewer_.ModelMatrix.At(TAxis::X, 3), -10.0f);
  // Element 0 is the first atom's x and element 1 its y. A shift of 10 model units moves it by 10
  // x 57.12, about 571 pixels, with 1 pixel allowed for rounding.
  EXPECT_NEAR(viewer_.Projection.ProjectedCoords[0] - first[0], -10.0f * zoom, 1.0f) << "moved left";
  EXPECT_EQ(viewer_.Projection.ProjectedCoords[1], first[1]);

  VScroll(10);
  EXPECT_EQ(viewer_.ModelMatrix.At(TAxis::Y, 3), 10.0f);
  EXPECT_NEAR(viewer_.Projection.ProjectedCoords[1] - first[1], -10.0f * zoom, 1.0f) << "moved up";

  // The differences applied add up to the bars' positions.
  HScroll(25);
  // Going from 25 back to 0 adds 25 to the -10 and -15 applied before, which makes 0. Whole
  // numbers this small are exact in float, so the matrices can be compared with ==.
  HScroll(0);
  VScroll(0);
  EXPECT_EQ(viewer_.ModelMatrix, loaded);
  EXPECT_EQ(viewer_.Projection.ProjectedCoords, first);
  EXPECT_EQ(interaction_.LastHScrollPos, 0);
  EXPECT_EQ(Redraws, 5);
}

// Before any load, and after a load that failed before the zoom: 0 / 0.
TEST_F(ViewInteractionTest, ZeroBaseZoomFailsBeforeAnythingChanges) {
  // Load is not called, so both zoom factors are still 0. The non-zero anchors and ratio would
  // show a write made before the failing division.
  interaction_ = {3, 4, 0, 0};
  viewer_.Zoom.ZoomRatio = 0.5f;
  const std::function<void()> events[] = {[this] { DragDrop(100, 100); },
                                          [this] { MouseUp(TMouseButton::Right, 100, 100); }};
  for (const auto& event : events) {
    try {
      event();
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    EXPECT_EQ(viewer_.Zoom.ZoomRatio, 0.5f);
    EXPECT_EQ(viewer_.Zoom.ZoomFactor, 0.0f);
    EXPECT_EQ(interaction_.DragAnchorX, 3);
    EXPECT_EQ(Redraws, 0);
  }
}

TEST_F(ViewInteractionTest, DragStepFailsOnAZeroDivisorAfterResettingDragMatrix) {
  struct TRow {
    const char* Name;
    float Ratio;
    TViewSize Size;
  };
  const TRow rows[] = {
      {"ratio 0", 0.0f, {900, 680}},
      {"width 0", 1.0f, {0, 680}},
      {"height 0", 1.0f, {900, 0}},
  };
  Load();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    viewer_.Zoom.ZoomRatio = row.Ratio;
    size_ = row.Size;
    interaction_.DragAnchorX = 5;
    interaction_.DragAnchorY = 6;
    viewer_.DragMatrix = Rotation(30.0f, 40.0f);
    const TAffineMatrix model = viewer_.ModelMatrix;
    try {
      DragOver(100, 100, TDragState::Move);
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    EXPECT_EQ(viewer_.DragMatrix, Identity());
    // In the two size rows only one of the angles has a zero divisor, yet nothing is turned: both
    // angles must be computed before the model is touched.
    EXPECT_EQ(viewer_.ModelMatrix, model);
    EXPECT_EQ(interaction_.DragAnchorX, 5);
    EXPECT_EQ(interaction_.DragAnchorY, 6);
    EXPECT_EQ(Redraws, 0);
  }
}

// A zoom step of -1 zooms to 0; the next drop computes a ratio of 0, and the
// drag that follows cannot turn.
TEST_F(ViewInteractionTest, ZoomStepMinusOneLeadsToAFailingDrag) {
  Load();
  viewer_.Settings.ZoomStep = -1.0f;
  DragDrop(0, 0);
  EXPECT_EQ(viewer_.Zoom.ZoomFactor, 0.0f);
  DragDrop(0, 0);
  EXPECT_EQ(viewer_.Zoom.ZoomRatio, 0.0f);
  EXPECT_THROW(DragOver(1, 1, TDragState::Enter), TError);
}

TEST_F(ViewInteractionTest, FailedRedrawKeepsTheTurnButNotTheAnchors) {
  Load();
  interaction_.DragAnchorX = 100;
  interaction_.DragAnchorY = 100;
  TAffineMatrix expected = viewer_.ModelMatrix;
  expected.Compose(Rotation(4.0f, 0.0f));
  FailRedraw = true;
  EXPECT_THROW(DragOver(100, 90, TDragState::Move), TError);
  EXPECT_EQ(viewer_.ModelMatrix, expected);
  // The anchor is stored after the redraw, so the error leaves it at 100 although the model has
  // already turned by 10 x 360 / 900 = 4 degrees.
  EXPECT_EQ(interaction_.DragAnchorY, 100);
}

TEST_F(ViewInteractionTest, ZoomInOverflowKeepsTheZoomButStoresRatioAndAnchors) {
  Load();
  viewer_.Settings.ZoomStep = 0.3f;
  // The ratio is FLT_MAX / (FLT_MAX / 2) = 2, which puts the y anchor at 20 x 2 = 40. The step to
  // FLT_MAX x 1.3 comes after that and does not fit in a float.
  viewer_.Zoom = {FLT_MAX, FLT_MAX / 2, 1.0f};
  try {
    DragDrop(10, 20);
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Floating point overflow");
  }
  EXPECT_EQ(viewer_.Zoom.ZoomFactor, FLT_MAX);
  EXPECT_EQ(viewer_.Zoom.ZoomRatio, 2.0f);
  EXPECT_EQ(interaction_.DragAnchorY, 40);
}

// Deep in, the scaled position passes the 32-bit range. Saturating keeps the
// way back open: the mouse-up still zooms out.
TEST_F(ViewInteractionTest, HugeRatioSaturatesTheAnchorsAndStillZoomsOut) {
  Load();
  // The ratio becomes 1e25 / 1e15 = 1e10, so 400 scales to 4e12 and -3 to -3e10, both outside the
  // 32-bit range.
  viewer_.Zoom = {1e25f, 1e15f, 1.0f};
  MouseUp(TMouseButton::Right, 400, -3);
  EXPECT_EQ(interaction_.DragAnchorX, INT32_MAX);
  EXPECT_EQ(interaction_.DragAnchorY, INT32_MIN);
  EXPECT_FLOAT_EQ(viewer_.Zoom.ZoomFactor, 0.7e25f);
  const TAffineMatrix model = viewer_.ModelMatrix;
  // 500 and -5 scale past the same two ends, so the movement from the anchors is 0.
  DragOver(500, -5, TDragState::Move);
  EXPECT_EQ(viewer_.ModelMatrix, model) << "both ends saturated: no turn";
}

}  // namespace
}  // namespace vantrel
