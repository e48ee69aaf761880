/*
 * Feeds scripted input to a TDragTracker and compares the exact sequence of events it sends to its
 * sink. Feed turns each TInput into one tracker call, and the functions made by Recorder append to
 * one shared vector, so the order between drag, drop and mouse-up events is checked as well. After
 * a sequence the tracker must be idle, dragging over the drawing, or dragging elsewhere. The last
 * two tests cover a handler that throws and a sink without handlers.
 */
#include "view/DragTracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace vantrel {
namespace {

enum class TKind { Enter, Move, Leave, Drop, Up };

struct TEvent {
  TKind Kind;
  std::int32_t X;
  std::int32_t Y;
  TMouseButton Button = TMouseButton::Left;  // for Up only
  // Button is compared for every kind, so the makers of the other events leave it at Left;
  // otherwise two equal moves could differ.
  friend bool operator==(const TEvent&, const TEvent&) = default;
};

std::ostream& operator<<(std::ostream& out, const TEvent& e) {
  // Both name tables are indexed by enumerator value. They must keep the order of TKind and of
  // Left, Right, Middle, and a new enumerator needs a name here or the lookup runs past the end.
  static constexpr const char* kKinds[] = {"Enter", "Move", "Leave", "Drop", "Up"};
  static constexpr const char* kButtons[] = {"L", "R", "M"};
  out << kKinds[static_cast<int>(e.Kind)];
  if (e.Kind == TKind::Up) out << '(' << kButtons[static_cast<int>(e.Button)] << ')';
  return out << '@' << e.X << ',' << e.Y;
}

TEvent Enter(std::int32_t x, std::int32_t y) { return {TKind::Enter, x, y}; }
TEvent Move(std::int32_t x, std::int32_t y) { return {TKind::Move, x, y}; }
TEvent Leave(std::int32_t x, std::int32_t y) { return {TKind::Leave, x, y}; }
TEvent Drop(std::int32_t x, std::int32_t y) { return {TKind::Drop, x, y}; }
TEvent Up(TMouseButton b, std::int32_t x, std::int32_t y) { return {TKind::Up, x, y, b}; }

enum class TInputKind { Press, Release, Pointer, Ctrl, Escape, CaptureLost };

struct TInput {
  TInputKind Kind;
  TMouseButton Button = TMouseButton::Left;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  // Given separately from X and Y, so a case can make the flag and the position disagree and show
  // which one the tracker follows.
  bool Over = true;
};

constexpr TMouseButton L = TMouseButton::Left;
constexpr TMouseButton R = TMouseButton::Right;
constexpr TMouseButton M = TMouseButton::Middle;
constexpr bool kOver = true;
constexpr bool kOff = false;

TInput Press(TMouseButton b, std::int32_t x, std::int32_t y, bool over = kOver) {
  return {TInputKind::Press, b, x, y, over};
}
TInput Release(TMouseButton b, std::int32_t x, std::int32_t y, bool over = kOver) {
  return {TInputKind::Release, b, x, y, over};
}
// The button is only a filler for the field; Feed does not pass it on for pointer moves.
TInput To(std::int32_t x, std::int32_t y, bool over = kOver) { return {TInputKind::Pointer, L, x, y, over}; }
const TInput kCtrl{TInputKind::Ctrl};
const TInput kEscape{TInputKind::Escape};
const TInput kLost{TInputKind::CaptureLost};

// Ctrl, Escape and capture loss carry no position, so the events they cause can only use the last
// one the tracker kept. In the Ctrl case, To(7, 8) followed by two Ctrl changes gives Move(7, 8)
// three times.
void Feed(TDragTracker& tracker, const TInput& in) {
  switch (in.Kind) {
    case TInputKind::Press: tracker.ButtonPressed(in.Button, in.X, in.Y, in.Over); break;
    case TInputKind::Release: tracker.ButtonReleased(in.Button, in.X, in.Y, in.Over); break;
    case TInputKind::Pointer: tracker.PointerMoved(in.X, in.Y, in.Over); break;
    case TInputKind::Ctrl: tracker.CtrlChanged(); break;
    case TInputKind::Escape: tracker.EscapePressed(); break;
    case TInputKind::CaptureLost: tracker.CaptureLost(); break;
  }
}

// The functions hold a reference to events, so the vector must outlive the sink and any tracker
// built from it. Copies of the functions still write to the same vector.
TDragSink Recorder(std::vector<TEvent>& events) {
  return {
      [&events](std::int32_t x, std::int32_t y, TDragState s) {
        // A state that is neither Enter nor Move is recorded as Leave.
        events.push_back({s == TDragState::Enter ? TKind::Enter : s == TDragState::Move ? TKind::Move : TKind::Leave, x, y});
      },
      [&events](std::int32_t x, std::int32_t y) { events.push_back(Drop(x, y)); },
      [&events](TMouseButton b, std::int32_t x, std::int32_t y) { events.push_back(Up(b, x, y)); },
  };
}

// Idle stands for Dragging() being false. Over and Elsewhere are both drags in progress and differ
// only in OverDrawing().
enum class TEnd { Idle, Over, Elsewhere };

struct TCase {
  const char* Name;
  std::vector<TInput> Inputs;
  std::vector<TEvent> Expected;
  TEnd End;
};

TEST(DragTrackerTest, InputSequencesGiveExactlyTheTableEvents) {
  // A left press over the drawing gives Enter and Move at once, and a release over it gives Leave
  // and Drop at the last position seen. So a press at 10,10, a move to 20,30 and a release at
  // 25,35 drop at 20,30. Repeated moves to one position are not merged. What a release does
  // depends on the state left by earlier input, not on its own flag, unless the tracker is idle.
  const std::vector<TCase> cases = {
      {"click without movement: enter, move, leave, drop at one position",
       {Press(L, 450, 240), Release(L, 450, 240)},
       {Enter(450, 240), Move(450, 240), Leave(450, 240), Drop(450, 240)}, TEnd::Idle},
      {"double click: two clicks",
       {Press(L, 3, 4), Release(L, 3, 4), Press(L, 3, 4), Release(L, 3, 4)},
       {Enter(3, 4), Move(3, 4), Leave(3, 4), Drop(3, 4), Enter(3, 4), Move(3, 4), Leave(3, 4), Drop(3, 4)},
       TEnd::Idle},
      {"drop at the last move, not at the release",
       {Press(L, 10, 10), To(20, 30), Release(L, 25, 35)},
       {Enter(10, 10), Move(10, 10), Move(20, 30), Leave(20, 30), Drop(20, 30)}, TEnd::Idle},
      {"leaving at the last inside point, re-entering at the re-entry point",
       {Press(L, 10, 10), To(20, 20), To(-5, 20, kOff), To(900, 300, kOff), To(30, 40), Release(L, 31, 41)},
       {Enter(10, 10), Move(10, 10), Move(20, 20), Leave(20, 20), Enter(30, 40), Move(30, 40), Leave(30, 40),
        Drop(30, 40)},
       TEnd::Idle},
      {"Ctrl over the drawing moves at the last position; elsewhere nothing",
       {Press(L, 5, 6), To(7, 8), kCtrl, kCtrl, To(0, 0, kOff), kCtrl},
       {Enter(5, 6), Move(5, 6), Move(7, 8), Move(7, 8), Move(7, 8), Leave(7, 8)}, TEnd::Elsewhere},
      {"Escape: leave, no drop; the held left button then gives a left mouse-up",
       {Press(L, 5, 6), To(7, 8), kEscape, To(9, 9), Release(L, 11, 12)},
       {Enter(5, 6), Move(5, 6), Move(7, 8), Leave(7, 8), Up(L, 11, 12)}, TEnd::Idle},
      {"capture lost over the drawing: leave, no drop",
       {Press(L, 5, 6), kLost},
       {Enter(5, 6), Move(5, 6), Leave(5, 6)}, TEnd::Idle},
      {"capture lost or Escape elsewhere: nothing, idle",
       {Press(L, 5, 6), To(-1, 6, kOff), kLost, Press(L, 1, 2), To(1, -1, kOff), kEscape, To(3, 3)},
       {Enter(5, 6), Move(5, 6), Leave(5, 6), Enter(1, 2), Move(1, 2), Leave(1, 2)}, TEnd::Idle},
      {"right release during a drag drops; the left release after it is a mouse-up",
       {Press(L, 5, 6), To(7, 8), Press(R, 7, 8), Release(R, 7, 8), Release(L, 7, 8)},
       {Enter(5, 6), Move(5, 6), Move(7, 8), Leave(7, 8), Drop(7, 8), Up(L, 7, 8)}, TEnd::Idle},
      {"release elsewhere: no drop, idle, later moves do nothing",
       {Press(L, 5, 6), To(-3, 6, kOff), Release(L, -3, 6, kOff), To(7, 8), kCtrl},
       {Enter(5, 6), Move(5, 6), Leave(5, 6)}, TEnd::Idle},
      {"a release elsewhere ignores its own over-the-drawing flag",
       {Press(L, 5, 6), To(-3, 6, kOff), Release(R, 4, 4, kOver)},
       {Enter(5, 6), Move(5, 6), Leave(5, 6)}, TEnd::Idle},
      {"a release over the drawing drops even when it says it is not over it",
       {Press(L, 5, 6), Release(L, -3, 6, kOff)},
       {Enter(5, 6), Move(5, 6), Leave(5, 6), Drop(5, 6)}, TEnd::Idle},
      {"right and middle releases while idle are mouse-ups; elsewhere nothing",
       {Press(R, 3, 4), Release(R, 3, 4), Press(M, 8, 9), Release(M, 8, 9), Release(R, 1, 1, kOff),
        Release(M, 1, 1, kOff), Release(L, 1, 1, kOff)},
       {Up(R, 3, 4), Up(M, 8, 9)}, TEnd::Idle},
      {"idle moves, Ctrl, Escape and capture loss do nothing",
       {To(1, 1), To(2, 2, kOff), kCtrl, kEscape, kLost},
       {}, TEnd::Idle},
      {"a left press not over the drawing starts no drag",
       {Press(L, 5, 6, kOff), To(7, 8), kCtrl, kEscape},
       {}, TEnd::Idle},
      {"presses during a drag and a middle release leave the drag going",
       {Press(L, 5, 6), Press(L, 9, 9), Press(R, 9, 9), Press(M, 9, 9), Release(M, 9, 9), To(7, 8),
        Release(L, 7, 8)},
       {Enter(5, 6), Move(5, 6), Move(7, 8), Leave(7, 8), Drop(7, 8)}, TEnd::Idle},
      {"presses and a middle release while elsewhere change nothing",
       {Press(L, 5, 6), To(-1, 0, kOff), Press(L, -1, 0, kOff), Release(M, -1, 0, kOff), Press(L, 2, 2)},
       {Enter(5, 6), Move(5, 6), Leave(5, 6)}, TEnd::Elsewhere},
      {"dragging, still over the drawing",
       {Press(L, 5, 6), To(6, 6), To(6, 6)},
       {Enter(5, 6), Move(5, 6), Move(6, 6), Move(6, 6)}, TEnd::Over},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // Events and tracker are new for each row, so a row that ends in the middle of a drag does not
    // affect the next. The vector comes first because the sink refers to it.
    std::vector<TEvent> events;
    TDragTracker tracker(Recorder(events));
    for (const TInput& in : row.Inputs) Feed(tracker, in);
    EXPECT_EQ(events, row.Expected);
    EXPECT_EQ(tracker.Dragging(), row.End != TEnd::Idle);
    // While idle, the value of OverDrawing() is left open, so it is compared only during a drag.
    if (row.End != TEnd::Idle) {
      EXPECT_EQ(tracker.OverDrawing(), row.End == TEnd::Over);
    }
  }
}

// A handler's error ends that input's events; the drag has already moved on,
// so the next input still sees a consistent state.
TEST(DragTrackerTest, ThrowingHandlerSkipsTheRestOfThatInput) {
  std::vector<TEvent> events;
  TDragSink sink = Recorder(events);
  // Takes the recording function out before sink.DragOver is replaced; calling through the sink
  // from the new lambda would call the lambda itself.
  auto record = sink.DragOver;
  bool failLeave = false;
  // failLeave is captured by reference, so setting it later takes effect although the tracker has
  // already been built.
  sink.DragOver = [&](std::int32_t x, std::int32_t y, TDragState s) {
    record(x, y, s);
    // The event is recorded before the throw, so the failing Enter and Leave still show up in the
    // expected list.
    if (s == TDragState::Enter || (failLeave && s == TDragState::Leave)) throw std::runtime_error("x");
  };
  TDragTracker tracker(sink);

  // Enter throws, so the Move that normally follows a press at the same point is never sent, yet
  // the drag has begun.
  EXPECT_THROW(tracker.ButtonPressed(L, 5, 6, kOver), std::runtime_error);
  EXPECT_TRUE(tracker.Dragging());
  EXPECT_TRUE(tracker.OverDrawing());
  tracker.PointerMoved(7, 8, kOver);
  failLeave = true;
  // The throw from Leave suppresses the Drop. The tracker must already be idle by then, or the
  // next input would continue a drag whose button is up.
  EXPECT_THROW(tracker.ButtonReleased(L, 7, 8, kOver), std::runtime_error);
  EXPECT_FALSE(tracker.Dragging());
  // Without the throws the list would also hold Move(5, 6) after the Enter and Drop(7, 8) at the
  // end.
  EXPECT_EQ(events, (std::vector<TEvent>{Enter(5, 6), Move(7, 8), Leave(7, 8)}));
}

TEST(DragTrackerTest, EmptySinkFunctionsAreSkipped) {
  TDragTracker tracker(TDragSink{});
  // The three calls reach every kind of sink function: the press for enter and move, the left
  // release for leave and drop, and the right release while idle for the mouse-up.
  tracker.ButtonPressed(L, 1, 2, kOver);
  tracker.ButtonReleased(L, 1, 2, kOver);
  tracker.ButtonReleased(R, 1, 2, kOver);
  EXPECT_FALSE(tracker.Dragging());
}

}  // namespace
}  // namespace vantrel
