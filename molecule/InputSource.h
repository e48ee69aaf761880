#pragma once
// Where the reader's bytes come from: opening a name, telling a regular file
// (read by offset, in parallel) from a stream (a pipe, a FIFO, a socket: read
// in order to its end), and reading a stream. Errors are raised as TError with
// the messages the viewer shows for files.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : Fd_(fd) {}
  ~TFileDescriptor();
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

// Raises an InputRefused error with the message for errno value error met on
// path; the error carries the number that message stands for:
//   ENOENT          "File not found" (ENOENT), or "Invalid filename" (ENOTDIR)
//                   when a folder of the path is missing
//   ENOTDIR         "Invalid filename" (ENOTDIR)
//   EMFILE, ENFILE  "Too many open files" (EMFILE)
//   EACCES, EPERM   "File access denied" (EACCES)
//   any other       "I/O error <error>" (error)
[[noreturn]] void FailWithSystemError(int error, const std::string& path);

// Opens path for reading. Never blocks (a FIFO without a writer opens at once)
// and never makes a terminal ours. An empty name is "I/O error 6", never
// standard input; a name holding a NUL and a socket are "I/O error 22"; each
// an InputRefused error, as every failure to open is.
int OpenForReading(const std::string& path);

// What an open descriptor holds. A regular file is read by offset from Start
// to Size (the size it has now: a writer appending cannot keep the read
// going); a pipe, FIFO or socket is a stream. A folder raises "I/O error 21";
// a device (a terminal would wait, /dev/zero never ends) "I/O error 22".
struct TInputKind {
  bool IsStream = false;
  std::int64_t Start = 0, Size = 0;  // a regular file's
};
TInputKind InspectInput(int fd, const std::string& path);

// A stream whose writer sent nothing for patienceMs:
//   5000 -> "No data came through the pipe for 5 seconds"
std::string NoDataMessage(int patienceMs);

// Bytes read in order, to their end.
class TByteStream {
 public:
  virtual ~TByteStream() = default;
  // Up to size bytes (size > 0) into to; 0 only at the end. Raises TError.
  virtual std::size_t Read(char* to, std::size_t size) = 0;
};

// Reads fd from where it stands to its end, with read(2). A stream opened
// without blocking waits for its writer's bytes; one that no program has open
// for writing ends at once. Peek gives the first bytes without using them up.
// bytesRead, when set, counts every byte taken in. patienceMs: how long one
// wait for the writer's next bytes may last, -1 as long as it keeps the
// stream open; past it the read fails with NoDataMessage(patienceMs).
class TDescriptorStream final : public TByteStream {
 public:
  TDescriptorStream(int fd, const std::string& path, std::atomic<std::uint64_t>* bytesRead = nullptr,
                    int patienceMs = -1)
      : Fd_(fd), Path_(path), BytesRead_(bytesRead), PatienceMs_(patienceMs) {}
  std::size_t Read(char* to, std::size_t size) override;
  // The first up to `size` bytes (fewer only at the end); call before Read.
  std::string_view Peek(std::size_t size);

 private:
  std::size_t ReadSome(char* to, std::size_t size);
  void WaitForBytes() const;  // until the stream can be read, within the patience

  int Fd_;
  std::string Path_;
  std::atomic<std::uint64_t>* BytesRead_;
  int PatienceMs_;
  std::string Head_;
  std::size_t HeadUsed_ = 0;
};

}  // namespace vantrel
