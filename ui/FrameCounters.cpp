#include "ui/FrameCounters.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel {
namespace {

std::int64_t Nanoseconds(TFrameCounters::TClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

TFrameCounters::TFrameCounters() {
  if (const char* path = std::getenv("VANTREL_FRAME_COUNTERS")) path_ = path;
  // Room for minutes of frames, so recording never waits for memory.
  if (Enabled()) events_.reserve(std::size_t{1} << 20);
}

TFrameCounters::~TFrameCounters() {
  if (!Enabled()) return;
  std::FILE* out = std::fopen(path_.c_str(), "w");
  if (out == nullptr) return;  // a benchmark's file; nothing else depends on it
  for (const TEvent& e : events_) {
    std::fprintf(out, "%s %lld %lld\n", e.Kind == kRedraw ? "redraw" : "shown", static_cast<long long>(e.Start),
                 static_cast<long long>(e.End));
  }
  std::fclose(out);
}

void TFrameCounters::Record(TKind kind, TClock::time_point start, TClock::time_point end) {
  if (Enabled()) events_.push_back({kind, Nanoseconds(start), Nanoseconds(end)});
}

}  // namespace vantrel
