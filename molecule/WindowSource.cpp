#include "molecule/WindowSource.h"

#include <unistd.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/Error.h"

namespace vantrel::detail {

void TMemorySource::Next(TInputWindow& window, std::string_view tail, std::size_t windowBytes, bool) {
  const std::size_t start = Offset_ - tail.size();
  window.Bytes = Bytes_.substr(start, windowBytes);
  window.Offset = static_cast<std::int64_t>(start);
  window.ReadableEnd = Bytes_.data() + Bytes_.size();
  Offset_ = start + window.Bytes.size();
  window.Ended = Offset_ == Bytes_.size();
}

TFileSource::TFileSource(int fd, const std::string& path, std::int64_t start, std::int64_t size,
                         std::size_t readBytes)
    : Fd_(fd), Path_(path), Size_(size), ReadBytes_(std::max<std::size_t>(readBytes, 1)), Offset_(start), Start_(start) {}

void TFileSource::Next(TInputWindow& window, std::string_view tail, std::size_t windowBytes, bool threads) {
  const auto fileLeft = static_cast<std::size_t>(Size_ - Offset_);
  const std::size_t fresh = std::min(windowBytes - tail.size(), fileLeft);
  window.Buffer.Reserve(std::min(windowBytes, static_cast<std::size_t>(Size())) + kWindowPadding, threads);
  char* const data = window.Buffer.Data();
  if (!tail.empty()) std::memmove(data, tail.data(), tail.size());
  const std::size_t got = Read(data + tail.size(), fresh, window, threads);
  window.Offset = Offset_ - Start_ - static_cast<std::int64_t>(tail.size());
  Offset_ += static_cast<std::int64_t>(got);
  const std::size_t filled = tail.size() + got;
  std::memset(data + filled, 0, kWindowPadding);
  window.Bytes = std::string_view(data, filled);
  window.ReadableEnd = data + filled + kWindowPadding;
  window.Ended = window.Ended || Offset_ == Size_;
}

// Bytes [offset, offset + size) of the file into to: fewer at its end.
TFileSource::TRead TFileSource::ReadAt(char* to, std::int64_t offset, std::size_t size) const {
  TRead read;
  while (read.Got < size) {
    const ssize_t n = ::pread(Fd_, to + read.Got, size - read.Got, static_cast<off_t>(offset) + static_cast<off_t>(read.Got));
    if (n > 0) {
      read.Got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      read.Error = errno;
      break;
    }
  }
  return read;
}

// The window's fresh bytes, several reads side by side with threads. The
// bytes up to the first read that came back short are the window's; a
// short read ends the input, a failed one raises its error after them.
std::size_t TFileSource::Read(char* to, std::size_t size, TInputWindow& window, bool threads) {
  const std::size_t count = (size + ReadBytes_ - 1) / ReadBytes_;
  Reads_.assign(count, TRead{});
  const auto readOne = [&](std::size_t i) {
    const std::size_t at = i * ReadBytes_;
    Reads_[i] = ReadAt(to + at, Offset_ + static_cast<std::int64_t>(at), std::min(ReadBytes_, size - at));
  };
  if (threads && count > 1) {
    tbb::parallel_for(std::size_t{0}, count, readOne);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      readOne(i);
      if (Reads_[i].Got < std::min(ReadBytes_, size - i * ReadBytes_)) break;
    }
  }
  std::size_t got = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t wanted = std::min(ReadBytes_, size - i * ReadBytes_);
    got += Reads_[i].Got;
    if (Reads_[i].Got == wanted) continue;
    if (Reads_[i].Error != 0) {
      try {
        FailWithSystemError(Reads_[i].Error, Path_);
      } catch (...) {
        window.Error = std::current_exception();
      }
    }
    window.Ended = true;
    break;
  }
  return got;
}

// Runs on a thread of its own beside the parsing, so it faults its pages in
// by itself: they fill as fast as the stream comes.
void TStreamSource::Next(TInputWindow& window, std::string_view tail, std::size_t windowBytes, bool) {
  window.Buffer.Reserve(windowBytes + kWindowPadding, false);
  char* const data = window.Buffer.Data();
  if (!tail.empty()) std::memmove(data, tail.data(), tail.size());
  std::size_t filled = tail.size();
  try {
    while (filled < windowBytes && !Ended_) {
      const std::size_t got = Stream_.Read(data + filled, windowBytes - filled);
      filled += got;
      Ended_ = got == 0;
    }
  } catch (...) {
    window.Error = std::current_exception();
  }
  if (Failure_ == nullptr) Failure_ = window.Error;
  // The bytes before a failure are read as far as their last whole line.
  window.Ended = Ended_ || window.Error != nullptr;
  window.Offset = Delivered_ - static_cast<std::int64_t>(tail.size());
  Delivered_ += static_cast<std::int64_t>(filled - tail.size());
  std::memset(data + filled, 0, kWindowPadding);
  window.Bytes = std::string_view(data, filled);
  window.ReadableEnd = data + filled + kWindowPadding;
}

std::size_t TMemoryStream::Read(char* to, std::size_t size) {
  const std::size_t n = std::min(size, Bytes_.size());
  std::copy_n(Bytes_.data(), n, to);
  Bytes_.remove_prefix(n);
  return n;
}

}  // namespace vantrel::detail
