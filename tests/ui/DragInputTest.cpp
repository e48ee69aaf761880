#include "ui/DragInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "core/Error.h"
#include "render/RasterSurface.h"
#include "ui/ViewerWindow.h"

namespace vantrel {
namespace {

using Strings = std::vector<std::string>;

const char* Name(TDragState s) { return s == TDragState::Enter ? "Enter" : s == TDragState::Move ? "Move" : "Leave"; }

// "Move 10,20"
std::string Event(const char* kind, std::int32_t x, std::int32_t y) {
  std::string text(kind);
  text.append(" ").append(std::to_string(x)).append(",").append(std::to_string(y));
  return text;
}

// The override cursor's shape, or -1 when none is set.
int CursorShape() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr ? static_cast<int>(cursor->shape()) : -1;
}
constexpr int kNoCursor = -1;
constexpr int kDragCursor = Qt::DragMoveCursor;
constexpr int kNoDropCursor = Qt::ForbiddenCursor;

// Takes the keyboard focus and notes the keys that reach it.
class TKeyTarget final : public QWidget {
 public:
  explicit TKeyTarget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  Strings Keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { Keys.push_back(Event("press", e->key(), 0)); }
  void keyReleaseEvent(QKeyEvent* e) override { Keys.push_back(Event("release", e->key(), 0)); }
};

// A window of 300 x 200 with the drawing at its top-left (200 x 150), a scroll
// bar under it and a focusable widget to its right. Window and drawing
// coordinates agree. Input goes in through the window, as from the screen, so
// Qt's own routing (the implicit grab) decides which widget sees it.
class DragInput : public ::testing::Test {
 public:
  DragInput()
      : tracker_(TDragSink{
            [this](std::int32_t x, std::int32_t y, TDragState s) {
              events_.push_back(Event(Name(s), x, y));
              if (events_.back() == FailOn) Fail("Floating point division by zero");
              if (s == TDragState::Move && OnMove) OnMove(x, y);
            },
            [this](std::int32_t x, std::int32_t y) { events_.push_back(Event("Drop", x, y)); },
            [this](TMouseButton b, std::int32_t x, std::int32_t y) {
              static constexpr const char* kUps[] = {"Up L", "Up R", "Up M"};
              events_.push_back(Event(kUps[static_cast<int>(b)], x, y));
            }}) {
    testing::EnsureApplication();
    window_ = std::make_unique<QWidget>();
    window_->resize(300, 200);
    drawing_ = new QWidget(window_.get());
    drawing_->setGeometry(0, 0, 200, 150);
    bar_ = new QScrollBar(Qt::Horizontal, window_.get());
    bar_->setGeometry(0, 150, 300, 10);
    keys_ = new TKeyTarget(window_.get());
    keys_->setGeometry(210, 10, 80, 20);
    box_.Modal = true;
    // As the viewer's boundary: the error is noted and shown in a modal box.
    new TDragInput(drawing_, tracker_, [this](const std::function<void()>& input) {
      try {
        input();
      } catch (const std::exception& error) {
        events_.push_back(std::string("box: ") + error.what());
        box_.ShowError(window_.get(), QStringLiteral("test"), QString::fromUtf8(error.what()));
      }
    });
    window_->show();
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    keys_->setFocus();
  }

  ~DragInput() override {
    // Leave no button held for the next test: QTest remembers them.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
      if (window_ && (QGuiApplication::mouseButtons() & b)) QTest::mouseRelease(Window(), b, {}, {400, 400});
    }
  }

  QWindow* Window() { return window_->windowHandle(); }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(Window(), b, {}, p); }
  void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(Window(), b, {}, p); }
  void MoveTo(QPoint p) { QTest::mouseMove(Window(), p); }
  Strings Take() { return std::exchange(events_, {}); }

  Strings events_;
  std::function<void(std::int32_t x, std::int32_t y)> OnMove;  // runs inside the handler
  std::string FailOn;  // the drag-over event whose handler raises an error
  testing::TRecordingMessageBox box_;
  TDragTracker tracker_;
  std::unique_ptr<QWidget> window_;
  QWidget* drawing_ = nullptr;
  QScrollBar* bar_ = nullptr;
  TKeyTarget* keys_ = nullptr;
};

// Gestures with the mouse alone, each a fresh window: what is done, then the
// events the view handlers see and the cursor after each part of it.
struct TMouseStep {
  enum { Press, Release, Move, DoubleClick } Kind;
  QPoint At;
  Qt::MouseButton Button = Qt::LeftButton;
};
constexpr int kAnyCursor = -2;
struct TGesturePart {
  std::vector<TMouseStep> Steps;
  Strings Events;
  int Cursor = kAnyCursor;
};
struct TGesture {
  const char* Name;
  std::vector<TGesturePart> Parts;
};
void PrintTo(const TGesture& gesture, std::ostream* out) { *out << gesture.Name; }

const TGesture kGestures[] = {
    {"PressMovesOffAndBackAndReleaseGiveTheDragSequence",
     {
         {{{TMouseStep::Press, {10, 20}}}, {"Enter 10,20", "Move 10,20"}, kDragCursor},  // no threshold
         {{{TMouseStep::Move, {30, 40}}}, {"Move 30,40"}, kDragCursor},
         // Over the scroll bar: still ours, by the grab.
         {{{TMouseStep::Move, {100, 155}}}, {"Leave 30,40"}, kNoDropCursor},
         // Over the other widget, then just outside the drawing's last row.
         {{{TMouseStep::Move, {250, 15}}, {TMouseStep::Move, {199, 150}}}, {}},
         {{{TMouseStep::Move, {199, 149}}}, {"Enter 199,149", "Move 199,149"}, kDragCursor},
         {{{TMouseStep::Release, {199, 149}}}, {"Leave 199,149", "Drop 199,149"}, kNoCursor},
     }},
    {"ReleaseOffTheDrawingEndsWithoutADrop",
     {
         {{{TMouseStep::Press, {10, 20}}, {TMouseStep::Move, {400, 300}}, {TMouseStep::Release, {400, 300}}},
          {"Enter 10,20", "Move 10,20", "Leave 10,20"},
          kNoCursor},
     }},
    {"OtherButtonsReleasedOnTheDrawingAreMouseUps",
     {
         {{{TMouseStep::Press, {10, 20}, Qt::RightButton},
           {TMouseStep::Release, {11, 21}, Qt::RightButton},
           {TMouseStep::Press, {12, 22}, Qt::MiddleButton},
           {TMouseStep::Release, {13, 23}, Qt::MiddleButton},
           {TMouseStep::Press, {14, 24}, Qt::BackButton},
           {TMouseStep::Release, {14, 24}, Qt::BackButton},
           {TMouseStep::Press, {1, 1}, Qt::RightButton},
           {TMouseStep::Release, {250, 15}, Qt::RightButton}},  // released off the drawing
          {"Up R 11,21", "Up M 13,23"},
          kNoCursor},
     }},
    // A right press during a drag changes nothing; its release drops. Qt moves
    // the pointer to a press's position first.
    {"RightReleaseDuringADragDrops",
     {
         {{{TMouseStep::Press, {10, 20}},
           {TMouseStep::Press, {30, 30}, Qt::RightButton},
           {TMouseStep::Release, {30, 30}, Qt::RightButton},
           {TMouseStep::Release, {30, 30}}},
          {"Enter 10,20", "Move 10,20", "Move 30,30", "Leave 30,30", "Drop 30,30", "Up L 30,30"},
          kNoCursor},
     }},
    // Qt reports the second press as a double click; it starts a drag all the same.
    {"DoubleClickIsTwoClicks",
     {
         {{{TMouseStep::DoubleClick, {10, 20}}},
          {"Enter 10,20", "Move 10,20", "Leave 10,20", "Drop 10,20", "Enter 10,20", "Move 10,20", "Leave 10,20",
           "Drop 10,20"},
          kNoCursor},
     }},
};

class DragGesture : public DragInput, public ::testing::WithParamInterface<TGesture> {};

TEST_P(DragGesture, GivesTheEventsAndCursorsInTurn) {
  for (const TGesturePart& part : GetParam().Parts) {
    for (const TMouseStep& step : part.Steps) {
      switch (step.Kind) {
        case TMouseStep::Press: Press(step.At, step.Button); break;
        case TMouseStep::Release: Release(step.At, step.Button); break;
        case TMouseStep::Move: MoveTo(step.At); break;
        case TMouseStep::DoubleClick: QTest::mouseDClick(Window(), step.Button, {}, step.At); break;
      }
    }
    EXPECT_EQ(Take(), part.Events);
    if (part.Cursor != kAnyCursor) {
      EXPECT_EQ(CursorShape(), part.Cursor);
    }
  }
  // Every gesture ends with no drag going, the scroll bar untouched and no
  // tracking of a mouse that no button holds.
  EXPECT_FALSE(tracker_.Dragging());
  EXPECT_EQ(bar_->value(), 0);
  EXPECT_FALSE(drawing_->hasMouseTracking());
}

INSTANTIATE_TEST_SUITE_P(Gestures, DragGesture, ::testing::ValuesIn(kGestures),
                         [](const ::testing::TestParamInfo<TGesture>& gesture) { return std::string(gesture.param.Name); });

TEST_F(DragInput, EscapeAndCtrlReachTheDragWhereverTheFocusIs) {
  Press({10, 20});
  Take();
  QTest::keyPress(Window(), Qt::Key_Control);
  QTest::keyRelease(Window(), Qt::Key_Control);
  EXPECT_EQ(Take(), (Strings{"Move 10,20", "Move 10,20"}));
  QTest::keyClick(Window(), Qt::Key_A);
  QTest::keyClick(Window(), Qt::Key_Escape);
  EXPECT_EQ(Take(), (Strings{"Leave 10,20"}));
  // The drag keeps Ctrl and the Escape press; the Escape release comes after it.
  EXPECT_EQ(keys_->Keys, (Strings{"press 65,0", "release 65,0", Event("release", Qt::Key_Escape, 0)}));
  EXPECT_EQ(CursorShape(), kNoCursor);

  // Still held after the cancel: its release is a plain mouse-up.
  Release({15, 25});
  EXPECT_EQ(Take(), (Strings{"Up L 15,25"}));
  keys_->Keys.clear();
  QTest::keyClick(Window(), Qt::Key_Escape);
  EXPECT_EQ(keys_->Keys.size(), 2u) << "idle, Escape is the focused widget's";
}

TEST_F(DragInput, LosingTheCaptureCancelsTheDrag) {
  struct TRow {
    const char* Name;
    std::function<void(DragInput&)> Lose;
  };
  const TRow rows[] = {
      {"window deactivated",
       [](DragInput&) {
         QWidget other;
         other.show();
         other.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
       }},
      {"window hidden", [](DragInput& t) { t.window_->hide(); }},
      {"drawing hidden", [](DragInput& t) { t.drawing_->hide(); }},
      {"another widget grabs the mouse",
       [](DragInput& t) {
         t.keys_->grabMouse();
         t.MoveTo({20, 30});
         t.keys_->releaseMouse();
       }},
      {"a move without the button: a release went astray",
       [](DragInput& t) {
         QMouseEvent move(QEvent::MouseMove, QPointF(20, 30), QPointF(20, 30), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
         QApplication::sendEvent(t.drawing_, &move);
       }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    Press({10, 20});
    row.Lose(*this);
    EXPECT_EQ(Take(), (Strings{"Enter 10,20", "Move 10,20", "Leave 10,20"}));
    EXPECT_FALSE(tracker_.Dragging());
    EXPECT_EQ(CursorShape(), kNoCursor);
    drawing_->show();
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Release({10, 20});
    Take();
  }
}

TEST_F(DragInput, ClosingTheWindowMidDragEndsItAndRestoresTheCursor) {
  Press({10, 20});
  window_.reset();
  EXPECT_EQ(Take(), (Strings{"Enter 10,20", "Move 10,20", "Leave 10,20"}));
  EXPECT_EQ(CursorShape(), kNoCursor);
  QWidget other;
  QTest::keyClick(&other, Qt::Key_Escape);  // nothing of the drag is left to see it
  EXPECT_EQ(Take(), Strings{});
}

// An error box shown by a handler runs its own event loop inside the drag's
// call; it takes the focus and the keys, and the drag ends once the handler
// has returned, not inside it.
TEST_F(DragInput, ModalBoxInsideAHandlerGetsItsKeysAndEndsTheDragAfterwards) {
  Strings boxKeys;
  OnMove = [&](std::int32_t x, std::int32_t) {
    if (x != 77) return;
    QWidget box;
    auto* target = new TKeyTarget(&box);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    target->setFocus();
    QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
    events_.push_back("box closes");
    boxKeys = target->Keys;
  };
  Press({10, 20});
  MoveTo({77, 30});
  EXPECT_EQ(Take(), (Strings{"Enter 10,20", "Move 10,20", "Move 77,30", "box closes", "Leave 77,30"}));
  EXPECT_EQ(boxKeys.size(), 2u) << "Escape belongs to the box";
  EXPECT_FALSE(tracker_.Dragging());
  EXPECT_EQ(CursorShape(), kNoCursor);
}

// The error box opens once the tracker has returned: the error skipped the
// rest of the press's events, and the box, blocking the window, ends the drag
// as a lost capture. The release made while the box is up never reaches the
// drawing, yet afterwards a buttonless move runs no handler and the next press
// starts a new drag.
TEST_F(DragInput, AnErrorBoxEndsTheDragItInterrupts) {
  FailOn = "Enter 10,20";
  bool draggingUnderTheBox = true;
  box_.WhileShown = [&] {
    draggingUnderTheBox = tracker_.Dragging();
    Release({10, 20});
    MoveTo({30, 40});
  };
  Press({10, 20});
  EXPECT_EQ(Take(), (Strings{"Enter 10,20", "box: Floating point division by zero", "Leave 10,20"}));
  EXPECT_FALSE(draggingUnderTheBox);
  EXPECT_EQ(CursorShape(), kNoCursor);

  box_.WhileShown = nullptr;
  MoveTo({50, 60});
  MoveTo({70, 80});
  EXPECT_EQ(Take(), Strings{});
  Press({70, 80});
  MoveTo({75, 85});
  Release({75, 85});
  EXPECT_EQ(Take(), (Strings{"Enter 70,80", "Move 70,80", "Move 75,85", "Leave 75,85", "Drop 75,85"}));
}

// Through the viewer window: the handlers see exactly what the same events
// fed straight to them give, and so does the picture.
class ViewerDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    testing::ShowMolecule(run_, folder_.Write("water.xyz", testing::kWaterXyz));
    ASSERT_TRUE(run_.Box.Texts.empty());
  }
  TViewerWindow& ViewerWindow() { return run_.App.ViewerWindow(); }
  QPoint InWindow(QPoint drawingPoint) { return ViewerWindow().Drawing().mapTo(&ViewerWindow(), drawingPoint); }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(ViewerWindow().windowHandle(), b, {}, InWindow(p));
  }
  void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(ViewerWindow().windowHandle(), b, {}, InWindow(p));
  }
  void MoveTo(QPoint p) { QTest::mouseMove(ViewerWindow().windowHandle(), InWindow(p)); }

  testing::TTempFolder folder_;
  testing::TScriptedRun run_;
};

TEST_F(ViewerDrag, ScrollBarsStartAtZeroWithTheMaximaSet) {
  for (QScrollBar* bar : {&ViewerWindow().HorizontalBar(), &ViewerWindow().VerticalBar()}) {
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 2000);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->singleStep(), 1);
  }
  EXPECT_EQ(run_.App.State().Viewer.ModelMatrix.At(TAxis::X, 3), 0.0f) << "setting the maxima panned nothing";
}

TEST_F(ViewerDrag, DragTurnsTheMoleculeAndTheDropZoomsIn) {
  TAppState& state = run_.App.State();
  TViewer expected = state.Viewer;
  TInteractionState expectedInteraction = state.Interaction;
  TRasterSurface expectedRaster(state.Surface.SurfaceWidth(), state.Surface.SurfaceHeight());
  // The same handlers called directly on a copy, drawn disc by disc.
  const TViewSize size = ViewerWindow().OuterSize();
  const TRedraw redraw = [&] { RedrawScene(expected, size, TSceneTarget::DiscByDisc(expectedRaster)); };
  const auto dragOver = [&](std::int32_t x, std::int32_t y, TDragState dragState) {
    TurnByDrag(expected.ModelMatrix, expected.DragMatrix, expectedInteraction, expected.Zoom.ZoomRatio, size, x, y,
               dragState, redraw);
  };
  const std::vector<TPixel> before = testing::PixelsOf(state.Surface);

  Press({450, 240});
  MoveTo({470, 230});
  MoveTo({480, 200});
  Release({480, 200});

  dragOver(450, 240, TDragState::Enter);
  dragOver(450, 240, TDragState::Move);
  dragOver(470, 230, TDragState::Move);
  dragOver(480, 200, TDragState::Move);
  dragOver(480, 200, TDragState::Leave);
  ZoomInByDrop(expected.Zoom, expectedInteraction, expected.Settings.ZoomStep, 480, 200, redraw);

  EXPECT_TRUE(run_.Box.Texts.empty());
  EXPECT_EQ(state.Viewer.ModelMatrix, expected.ModelMatrix);
  EXPECT_EQ(state.Viewer.Zoom.ZoomFactor, expected.Zoom.ZoomFactor);
  EXPECT_GT(state.Viewer.Zoom.ZoomFactor, state.Viewer.Zoom.BaseZoomFactor);
  EXPECT_EQ(state.Interaction.DragAnchorX, 480);
  const std::vector<TPixel> after = testing::PixelsOf(state.Surface);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, testing::PixelsOf(expectedRaster));
}

TEST_F(ViewerDrag, EscapeCancelsAndLeavesTheZoom) {
  TAppState& state = run_.App.State();
  const float zoom = state.Viewer.Zoom.ZoomFactor;
  Press({450, 240});
  MoveTo({460, 240});
  QTest::keyClick(ViewerWindow().windowHandle(), Qt::Key_Escape);
  const TAffineMatrix turned = state.Viewer.ModelMatrix;
  MoveTo({300, 100});
  Release({300, 100});
  EXPECT_EQ(state.Viewer.ModelMatrix, turned) << "no turn after the cancel";
  EXPECT_EQ(state.Viewer.Zoom.ZoomFactor, zoom) << "a left mouse-up does not zoom";
  EXPECT_EQ(state.Interaction.DragAnchorX, 300) << "but stores the anchor";
  EXPECT_EQ(CursorShape(), kNoCursor);
}

TEST_F(ViewerDrag, MovesOntoTheScrollBarLeaveTheDrawing) {
  Press({100, 100});
  const QPoint onBar = ViewerWindow().HorizontalBar().mapTo(&ViewerWindow(), QPoint(50, 5));
  QTest::mouseMove(ViewerWindow().windowHandle(), onBar);
  EXPECT_TRUE(ViewerWindow().Tracker().Dragging());
  EXPECT_FALSE(ViewerWindow().Tracker().OverDrawing());
  EXPECT_EQ(CursorShape(), kNoDropCursor);
  EXPECT_EQ(ViewerWindow().HorizontalBar().value(), 0);
  const float zoom = run_.App.State().Viewer.Zoom.ZoomFactor;
  QTest::mouseRelease(ViewerWindow().windowHandle(), Qt::LeftButton, {}, onBar);
  EXPECT_EQ(run_.App.State().Viewer.Zoom.ZoomFactor, zoom) << "released off the drawing: no drop";
  EXPECT_EQ(ViewerWindow().HorizontalBar().value(), 0);
}

// Through the viewer, in the state the issue reports: a Dilation Rate of -1
// leaves the zoom at 0 after two clicks, and every drag step then fails. The
// press's error box ends the drag; the Leave of that lost capture fails as
// well, so two boxes show, and no Move and no drop run. After them a move
// without a button runs no handler, and the next press starts a drag.
TEST_F(ViewerDrag, AnErrorBoxDuringADragEndsTheDrag) {
  TAppState& state = run_.App.State();
  state.Viewer.Settings.ZoomStep = -1.0f;
  for (int click = 0; click < 2; ++click) {
    Press({100, 100});
    Release({100, 100});
  }
  ASSERT_TRUE(run_.Box.Texts.empty());
  ASSERT_EQ(state.Viewer.Zoom.ZoomRatio, 0.0f);

  run_.Box.Modal = true;
  int boxes = 0;
  bool draggingUnderTheBox = true;
  run_.Box.WhileShown = [&] {
    if (boxes++ > 0) return;
    draggingUnderTheBox = ViewerWindow().Tracker().Dragging();
    Release({450, 240});  // meets the blocked window, as under a real box
  };
  const TAffineMatrix model = state.Viewer.ModelMatrix;
  Press({450, 240});
  EXPECT_FALSE(draggingUnderTheBox);
  EXPECT_EQ(run_.Box.Texts, std::vector<std::string>(2, "Floating point division by zero."));
  MoveTo({460, 250});
  MoveTo({470, 260});
  EXPECT_EQ(run_.Box.Texts.size(), 2u) << "no drag handler runs after the box";
  EXPECT_FALSE(ViewerWindow().Tracker().Dragging());
  EXPECT_EQ(CursorShape(), kNoCursor);
  EXPECT_EQ(state.Viewer.ModelMatrix, model);

  state.Viewer.Zoom.ZoomRatio = 1.0f;
  state.Viewer.Zoom.ZoomFactor = state.Viewer.Zoom.BaseZoomFactor;
  Press({470, 260});
  MoveTo({480, 240});
  Release({480, 240});
  EXPECT_EQ(run_.Box.Texts.size(), 2u);
  EXPECT_NE(state.Viewer.ModelMatrix, model);
}

TEST_F(ViewerDrag, RightClickZoomsOut) {
  const float zoom = run_.App.State().Viewer.Zoom.ZoomFactor;
  Press({100, 100}, Qt::RightButton);
  Release({100, 100}, Qt::RightButton);
  EXPECT_LT(run_.App.State().Viewer.Zoom.ZoomFactor, zoom);
}

}  // namespace
}  // namespace vantrel
