#pragma once
// Where the reader's windows come from: bytes already in memory, a regular
// file read by offset (pread, side by side with threads), or a stream read in
// order (a pipe, a FIFO, a socket, the text inside compressed input). Opening
// and telling them apart is molecule/InputSource.h's.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/InputSource.h"
#include "molecule/InputWindow.h"

namespace vantrel::detail {

class TWindowSource {
 public:
  virtual ~TWindowSource() = default;
  // Bytes the input holds (what was left of a file when it was opened); -1
  // for a stream, whose size is known only at its end.
  virtual std::int64_t Size() const = 0;
  // Fills window with the next window: tail (the end of the previous window,
  // which starts a line) followed by up to windowBytes - tail.size() bytes
  // that follow it. An error reading is left in window.Error, after the bytes
  // read before it.
  virtual void Next(TInputWindow& window, std::string_view tail, std::size_t windowBytes, bool threads) = 0;
};

// The caller's bytes, viewed in place rather than copied.
class TMemorySource final : public TWindowSource {
 public:
  explicit TMemorySource(std::string_view bytes) : Bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(Bytes_.size()); }
  void Next(TInputWindow& window, std::string_view tail, std::size_t windowBytes, bool threads) override;

 private:
  std::string_view Bytes_;
  std::size_t Offset_ = 0;
};

// Reads a regular file from start up to the size fstat gave when it was
// opened: a writer appending to it cannot keep the read going. A file that
// shrinks ends where its bytes end. path names it in messages and must
// outlive the source.
class TFileSource final : public TWindowSource {
 public:
  TFileSource(int fd, const std::string& path, std::int64_t start, std::int64_t size, std::size_t readBytes);
  std::int64_t Size() const override { return Size_ - Start_; }
  void Next(TInputWindow& window, std::string_view tail, std::size_t windowBytes, bool threads) override;

 private:
  struct TRead {
    std::size_t Got = 0;
    int Error = 0;
  };

  TRead ReadAt(char* to, std::int64_t offset, std::size_t size) const;
  std::size_t Read(char* to, std::size_t size, TInputWindow& window, bool threads);

  int Fd_;
  const std::string& Path_;
  std::int64_t Size_;
  std::size_t ReadBytes_;
  std::int64_t Offset_;
  std::int64_t Start_;
  std::vector<TRead> Reads_;
};

// Reads a stream to its end. Its size is not known ahead.
class TStreamSource final : public TWindowSource {
 public:
  explicit TStreamSource(TByteStream& stream) : Stream_(stream) {}
  std::int64_t Size() const override { return -1; }
  // The error a window met, if one did.
  std::exception_ptr Failure() const { return Failure_; }
  void Next(TInputWindow& window, std::string_view tail, std::size_t windowBytes, bool threads) override;

 private:
  TByteStream& Stream_;
  bool Ended_ = false;
  std::int64_t Delivered_ = 0;  // bytes of the stream handed out in windows
  std::exception_ptr Failure_;
};

// Bytes in memory as a stream, for compressed bytes handed to the reader.
class TMemoryStream final : public TByteStream {
 public:
  explicit TMemoryStream(std::string_view bytes) : Bytes_(bytes) {}
  std::size_t Read(char* to, std::size_t size) override;

 private:
  std::string_view Bytes_;
};

}  // namespace vantrel::detail
