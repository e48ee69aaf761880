#pragma once
// Where an encoder's bytes go, in order: a file being saved, standard output,
// or memory. Encoders hand over a row or a header at a time, so a picture is
// never held a second time as its encoded file.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

inline constexpr const char* kStreamWriteErrorMessage = "Stream write error";

// Raises kStreamWriteErrorMessage, as an error of kind WriteFailed.
[[noreturn]] void FailStreamWrite();

class TByteSink {
 public:
  virtual ~TByteSink() = default;
  // Takes count bytes; raises "Stream write error" when they cannot be written.
  virtual void Write(const std::uint8_t* bytes, std::size_t count) = 0;
};

// Collects the bytes, for tests and fuzzing.
class TMemorySink final : public TByteSink {
 public:
  void Write(const std::uint8_t* bytes, std::size_t count) override { Bytes.insert(Bytes.end(), bytes, bytes + count); }
  std::vector<std::uint8_t> Bytes;
};

// write(2), replaceable so tests can make a write stop short, fail or stall.
using TWriteFunction = ssize_t (*)(int fd, const void* buffer, std::size_t count);

// Writes to an open descriptor through a buffer of kBufferSize bytes, resuming
// after EINTR and short writes; a write that fails or takes nothing raises
// "Stream write error". The descriptor stays the caller's. Bytes still in the
// buffer reach the descriptor only through Flush: a destructor cannot report.
class TDescriptorSink final : public TByteSink {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 18;

  explicit TDescriptorSink(int fd, TWriteFunction write = nullptr);
  void Write(const std::uint8_t* bytes, std::size_t count) override;
  void Flush();

 private:
  void WriteThrough(const std::uint8_t* bytes, std::size_t count);

  int fd_;
  TWriteFunction write_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

}  // namespace vantrel
