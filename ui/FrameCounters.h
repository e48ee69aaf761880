#pragma once
// The viewer's own counters for benchmarks of the real window: every redraw
// and every picture shown, with when each began and ended. Kept only when
// VANTREL_FRAME_COUNTERS names a file, and written there, one event a line
// ("redraw" or "shown", then the start and end in nanoseconds of the
// monotonic clock), when the program ends.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

class TFrameCounters {
 public:
  using TClock = std::chrono::steady_clock;

  TFrameCounters();
  ~TFrameCounters();
  TFrameCounters(const TFrameCounters&) = delete;
  TFrameCounters& operator=(const TFrameCounters&) = delete;

  bool Enabled() const { return !path_.empty(); }
  void Redrawn(TClock::time_point start, TClock::time_point end) { Record(kRedraw, start, end); }
  void Shown(TClock::time_point start, TClock::time_point end) { Record(kShown, start, end); }

 private:
  enum TKind : std::uint8_t { kRedraw, kShown };
  struct TEvent {
    TKind Kind;
    std::int64_t Start, End;
  };
  void Record(TKind kind, TClock::time_point start, TClock::time_point end);

  std::string path_;
  std::vector<TEvent> events_;
};

}  // namespace vantrel
