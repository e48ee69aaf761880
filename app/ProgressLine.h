#pragma once
// One line on standard error that tells how far a long run has come:
//   "read 212 MB of 480 MB, 95 MB/s, 3 s left"
//   "frame 120 of 1,000, 48 frames/s, 18 s left"
// A thread of its own redraws it at most 10 times a second from counters the
// run's threads update, first after half a second, so short runs never show it.
// The line is cut to the terminal's width (a wrapped line cannot be taken
// back) and erased at the end, or before anything else is written.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vantrel {

// What the run has done; 0 for a total that is not known (yet).
struct TProgressCounts {
  std::atomic<std::uint64_t> BytesRead{0};
  std::atomic<std::uint64_t> BytesTotal{0};
  std::atomic<std::uint64_t> FramesWritten{0};
  std::atomic<std::uint64_t> FramesTotal{0};
};

// The line's text for the counts, seconds since the run started and seconds
// since the first frame could be written (frames per second are counted from
// then). Frames are shown once their total is known, the bytes before.
//   read 10 of 40 MB in 2 s             -> "read 10 MB of 40 MB, 5.0 MB/s, 6 s left"
//   frame 50 of 200 in 5 s of frames    -> "frame 50 of 200, 10 frames/s, 15 s left"
std::string ProgressText(std::uint64_t bytesRead, std::uint64_t bytesTotal, std::uint64_t framesWritten,
                         std::uint64_t framesTotal, double seconds, double frameSeconds);

class TProgressLine {
 public:
  // Draws on fd (standard error) while the object lives.
  TProgressLine(int fd, TProgressCounts& counts);
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;
  ~TProgressLine();  // erases the line

  // Erases the line and writes text in its place; the line comes back later.
  void Say(const std::string& text);

 private:
  void Draw();  // with mutex_ held
  void Erase();

  int fd_;
  TProgressCounts& counts_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point framesStart_{};
  bool shown_ = false, stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

// Whether to show the line: forced by --progress/--no-progress, else when
// standard error is a terminal.
bool ProgressWanted(int forced /* 1 on, 0 off, -1 ask the terminal */, int fd);

}  // namespace vantrel
