#include "io/ByteSink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Error.h"

namespace vantrel {

void FailStreamWrite() { Fail(TErrorKind::WriteFailed, kStreamWriteErrorMessage); }

TDescriptorSink::TDescriptorSink(int fd, TWriteFunction write)
    : fd_(fd), write_(write != nullptr ? write : &::write) {}

void TDescriptorSink::Write(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  if (buffer_.empty()) buffer_.resize(kBufferSize);  // only once there is something to hold
  if (used_ + count > buffer_.size()) {
    Flush();
    if (count >= buffer_.size()) {  // as large as the buffer: no copy
      WriteThrough(bytes, count);
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, count);
  used_ += count;
}

void TDescriptorSink::Flush() {
  const std::size_t count = used_;
  used_ = 0;  // a failed flush must not be repeated by a later one
  WriteThrough(buffer_.data(), count);
}

void TDescriptorSink::WriteThrough(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t chunk = count < (std::size_t{1} << 30) ? count : (std::size_t{1} << 30);
    const ssize_t n = write_(fd_, bytes, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailStreamWrite();  // an error, or a device that takes nothing more
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace vantrel
