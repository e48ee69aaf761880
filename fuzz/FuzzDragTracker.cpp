// Feeds the drag tracker random input sequences and compares every event it
// emits, and its state after each input, with a separate model of the state
// table in view/DragTracker.h. A sink that throws at a chosen event checks that
// the state still moves on and that the rest of that input's events are skipped.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "view/DragTracker.h"

namespace vantrel {
namespace {

// Runs one input's bytes as a series of operations on two state machines side by side: TModel,
// which returns the events it expects, and the real tracker, whose sink callbacks append to a
// list. Both live for the whole input, so each step starts from the state the previous one left.
// After a step the lists, the passing on of a sink exception and the drag state must agree, or
// Mismatch prints the step and aborts.
enum class TKind : std::uint8_t { Enter, Move, Leave, Drop, Up };

// Equality covers Button too, so events that have no button of their own carry Left on both sides.
struct TEvent {
  TKind Kind;
  std::int32_t X;
  std::int32_t Y;
  TMouseButton Button;
  bool operator==(const TEvent&) const = default;
};

// Over and Elsewhere are both a running drag, with the pointer over the drawing or away from it.
enum class TModelState { Idle, Over, Elsewhere };

// The table, written out row by row; anything not listed emits nothing and
// keeps the state.
struct TModel {
  TModelState State = TModelState::Idle;
  // Last position reported over the drawing. It is not cleared when a drag ends, so it counts only
  // while State is not Idle.
  std::int32_t LastX = 0;
  std::int32_t LastY = 0;

  // A second press during a drag changes nothing. A left press over the drawing at (5, 7) in Idle
  // gives Enter (5, 7), then Move (5, 7).
  std::vector<TEvent> Press(TMouseButton b, std::int32_t x, std::int32_t y, bool over) {
    if (State == TModelState::Idle && b == TMouseButton::Left && over) {
      State = TModelState::Over;
      LastX = x;
      LastY = y;
      return {Ev(TKind::Enter, x, y), Ev(TKind::Move, x, y)};
    }
    return {};
  }

  // During a drag Left or Right ends it and Middle is ignored. Leave and Drop carry the last
  // position over the drawing, not the release's own x and y. From Elsewhere the drag ends without
  // events, since Leave went out when the pointer left.
  std::vector<TEvent> Release(TMouseButton b, std::int32_t x, std::int32_t y, bool over) {
    const bool endsDrag = b == TMouseButton::Left || b == TMouseButton::Right;
    switch (State) {
      case TModelState::Idle:
        if (over) return {{TKind::Up, x, y, b}};
        return {};
      case TModelState::Over:
        if (!endsDrag) return {};
        State = TModelState::Idle;
        return {Ev(TKind::Leave, LastX, LastY), Ev(TKind::Drop, LastX, LastY)};
      case TModelState::Elsewhere:
        if (endsDrag) State = TModelState::Idle;
        return {};
    }
    return {};
  }

  // Leave reports the last position inside, as x and y already lie outside; LastX and LastY then
  // stay put until the pointer comes back.
  std::vector<TEvent> Pointer(std::int32_t x, std::int32_t y, bool over) {
    if (State == TModelState::Over && over) {
      LastX = x;
      LastY = y;
      return {Ev(TKind::Move, x, y)};
    }
    if (State == TModelState::Over && !over) {
      State = TModelState::Elsewhere;
      return {Ev(TKind::Leave, LastX, LastY)};
    }
    if (State == TModelState::Elsewhere && over) {
      State = TModelState::Over;
      LastX = x;
      LastY = y;
      return {Ev(TKind::Enter, x, y), Ev(TKind::Move, x, y)};
    }
    return {};
  }

  std::vector<TEvent> Ctrl() {
    if (State == TModelState::Over) return {Ev(TKind::Move, LastX, LastY)};
    return {};
  }

  // Ends a drag without a Drop; from Elsewhere it is silent, because Leave was already given.
  std::vector<TEvent> Cancel() {
    if (State == TModelState::Over) {
      State = TModelState::Idle;
      return {Ev(TKind::Leave, LastX, LastY)};
    }
    State = TModelState::Idle;
    return {};
  }

  static TEvent Ev(TKind kind, std::int32_t x, std::int32_t y) { return {kind, x, y, TMouseButton::Left}; }
};

// A type of its own, so the loop's catch takes the planned sink failure and no other exception.
struct TThrown : std::runtime_error {
  TThrown() : std::runtime_error("sink failed") {}
};

[[noreturn]] void Mismatch(const char* what, std::size_t step) {
  std::fprintf(stderr, "drag tracker differs from the table: %s at input %zu\n", what, step);
  std::abort();
}

TMouseButton ButtonOf(std::uint8_t b) {
  switch (b % 3) {
    case 0: return TMouseButton::Left;
    case 1: return TMouseButton::Right;
    default: return TMouseButton::Middle;
  }
}

}  // namespace
}  // namespace vantrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  TFuzzInput in(data, size);
  // 0 never throws; otherwise the sink throws on its n-th event overall.
  const std::uint32_t throwAt = in.Byte() % 16;

  std::vector<TEvent> seen;
  std::uint32_t delivered = 0;
  auto record = [&](TEvent e) {
    seen.push_back(e);
    // The event is stored before the throw, so the one that threw is still compared. The count is
    // not reset between steps.
    if (++delivered == throwAt) throw TThrown();
  };
  TDragSink sink;
  sink.DragOver = [&](std::int32_t x, std::int32_t y, TDragState s) {
    const TKind kind = s == TDragState::Enter ? TKind::Enter : s == TDragState::Move ? TKind::Move : TKind::Leave;
    record({kind, x, y, TMouseButton::Left});
  };
  sink.DragDrop = [&](std::int32_t x, std::int32_t y) { record({TKind::Drop, x, y, TMouseButton::Left}); };
  sink.MouseUp = [&](TMouseButton b, std::int32_t x, std::int32_t y) { record({TKind::Up, x, y, b}); };

  TDragTracker tracker(sink);
  TModel model;
  std::uint32_t modelDelivered = 0;
  for (std::size_t step = 0; !in.Empty(); ++step) {
    const std::uint8_t op = in.Byte();
    const TMouseButton button = ButtonOf(static_cast<std::uint8_t>(op >> 3));
    const bool over = (op & 0x80) != 0;
    std::vector<TEvent> expected;
    bool threw = false;
    seen.clear();
    try {
      switch (op % 6) {
        case 0: {
          const std::int32_t x = in.Coordinate(), y = in.Coordinate();
          // The model goes first: if the tracker call throws, expected is already filled in.
          expected = model.Press(button, x, y, over);
          tracker.ButtonPressed(button, x, y, over);
          break;
        }
        case 1: {
          const std::int32_t x = in.Coordinate(), y = in.Coordinate();
          expected = model.Release(button, x, y, over);
          tracker.ButtonReleased(button, x, y, over);
          break;
        }
        case 2: {
          const std::int32_t x = in.Coordinate(), y = in.Coordinate();
          expected = model.Pointer(x, y, over);
          tracker.PointerMoved(x, y, over);
          break;
        }
        case 3:
          expected = model.Ctrl();
          tracker.CtrlChanged();
          break;
        case 4:
          expected = model.Cancel();
          tracker.EscapePressed();
          break;
        default:
          expected = model.Cancel();
          tracker.CaptureLost();
          break;
      }
    } catch (const TThrown&) {
      threw = true;
    }
    // A throwing sink cuts this input's events after the one that threw.
    bool modelThrows = false;
    if (throwAt != 0 && modelDelivered < throwAt && modelDelivered + expected.size() >= throwAt) {
      // With throwAt 3, two events delivered and Leave, Drop expected, 2 < 3 and 4 >= 3, so one
      // event is kept: Leave. The model's state is not rolled back, which is how the checks below
      // demand that the tracker's state moved on.
      expected.resize(throwAt - modelDelivered);
      modelThrows = true;
    }
    // Added after the cut, so that this count stays equal to the sink's own.
    modelDelivered += static_cast<std::uint32_t>(expected.size());
    if (threw != modelThrows) Mismatch("a sink error was not passed on", step);
    if (seen != expected) Mismatch("events", step);
    const bool dragging = model.State != TModelState::Idle;
    if (tracker.Dragging() != dragging) Mismatch("Dragging()", step);
    if (dragging && tracker.OverDrawing() != (model.State == TModelState::Over)) Mismatch("OverDrawing()", step);
    if (dragging && (tracker.LastX() != model.LastX || tracker.LastY() != model.LastY)) Mismatch("last position", step);
  }
  return 0;
}
