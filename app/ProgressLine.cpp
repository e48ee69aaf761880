/*
 * Turns a run's counters into one line of text and keeps it drawn from a thread of its own. That
 * thread sleeps on wake_ between draws; Draw reads the counters, ProgressText words them and
 * WriteAll sends the line. mutex_ guards shown_, stop_ and the writing, so a message from Say and
 * a redraw cannot mix. The destructor stops the thread and waits for it.
 */
#include "app/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace vantrel {
namespace {

constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);

// 1234567 -> "1,234,567"
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in 1234567 before i
    // = 1 and i = 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// One decimal below 10, none above: "3.4", "48".
std::string Figure(double value) {
  char text[32];
  // The limit is 9.95, not 10, because %.1f would turn 9.97 into "10.0" where "10" is wanted.
  std::snprintf(text, sizeof text, value < 9.95 ? "%.1f" : "%.0f", value);
  return text;
}

// Decimal units, as file managers show sizes: "22 B", "840 kB", "3.4 MB", "212 MB".
std::string Bytes(double bytes) {
  if (bytes < 1e3) return std::to_string(static_cast<int>(bytes)) + " B";
  if (bytes < 1e6) return Figure(bytes / 1e3) + " kB";
  if (bytes < 1e9) return Figure(bytes / 1e6) + " MB";
  return Figure(bytes / 1e9) + " GB";
}

std::string TimeLeft(double seconds) {
  // Rounded up, so 0.2 s shows as "1 s left"; 3725 s shows as "1 h 2 min left".
  const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
  if (whole < 60) return std::to_string(whole) + " s left";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s left";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min left";
}

void WriteAll(int fd, const std::string& text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, at, left);
    // write may take only part of the text, so the rest is sent in another round; a call
    // interrupted by a signal is tried again.
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // a progress line is not worth an error
    }
  }
}

}  // namespace

std::string ProgressText(std::uint64_t bytesRead, std::uint64_t bytesTotal, std::uint64_t framesWritten,
                         std::uint64_t framesTotal, double seconds, double frameSeconds) {
  std::string text;
  if (framesTotal > 0) {
    text = "frame " + Grouped(framesWritten) + " of " + Grouped(framesTotal);
    if (frameSeconds > 0 && framesWritten > 0) {
      const double rate = static_cast<double>(framesWritten) / frameSeconds;
      text += ", " + Figure(rate) + " frames/s, " + TimeLeft(static_cast<double>(framesTotal - framesWritten) / rate);
    }
    return text;
  }
  // A total below the bytes read (a file that grew, or a compressed one whose
  // text is larger) is no total.
  const bool known = bytesTotal > 0 && bytesTotal >= bytesRead;
  text = "read " + Bytes(static_cast<double>(bytesRead));
  if (known) text += " of " + Bytes(static_cast<double>(bytesTotal));
  if (seconds > 0 && bytesRead > 0) {
    const double rate = static_cast<double>(bytesRead) / seconds;
    text += ", " + Bytes(rate) + "/s";
    if (known) text += ", " + TimeLeft(static_cast<double>(bytesTotal - bytesRead) / rate);
  }
  return text;
}

bool ProgressWanted(int forced, int fd) { return forced >= 0 ? forced == 1 : isatty(fd) == 1; }

TProgressLine::TProgressLine(int fd, TProgressCounts& counts) : fd_(fd), counts_(counts) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // True means stop_ was set within the first half second: the thread ends without having drawn.
    if (wake_.wait_until(lock, start_ + kFirstDraw, [this] { return stop_; })) return;
    while (!stop_) {
      Draw();
      // The wait gives up mutex_, which lets Say and the destructor in between two draws.
      wake_.wait_for(lock, kRedraw, [this] { return stop_; });
    }
  });
}

TProgressLine::~TProgressLine() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    // Done under the same lock as stop_, which the thread tests before each Draw, so the line
    // cannot come back after this.
    Erase();
  }
  wake_.notify_all();
  thread_.join();
}

void TProgressLine::Say(const std::string& text) {
  const std::lock_guard lock(mutex_);
  Erase();
  WriteAll(fd_, text);
}

void TProgressLine::Draw() {
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t framesTotal = counts_.FramesTotal.load(std::memory_order_relaxed);
  // The frame clock starts at the first draw that sees a frames total. That draw passes 0 seconds,
  // so ProgressText leaves out the rate and the time left.
  if (framesTotal > 0 && framesStart_ == std::chrono::steady_clock::time_point{}) framesStart_ = now;
  const auto seconds = [&](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(now - from).count();
  };
  std::string text = ProgressText(counts_.BytesRead.load(std::memory_order_relaxed),
                                  counts_.BytesTotal.load(std::memory_order_relaxed),
                                  counts_.FramesWritten.load(std::memory_order_relaxed), framesTotal, seconds(start_),
                                  framesTotal > 0 ? seconds(framesStart_) : 0);
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && text.size() >= size.ws_col) {
    // One column stays free so that the cursor does not reach the next line: at 80 columns the
    // text is cut to 79. Where the width cannot be asked, the text stays whole.
    text.resize(size.ws_col - 1u);
  }
  // Back to the line's start, the text, the rest of the old line cleared.
  WriteAll(fd_, "\r" + text + "\x1b[K");
  shown_ = true;
}

void TProgressLine::Erase() {
  if (shown_) WriteAll(fd_, "\r\x1b[K");
  shown_ = false;
}

}  // namespace vantrel
