#include "molecule/InputSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/Error.h"

namespace vantrel {

namespace {

// The folder part of path: "a/b" -> "a", "b" -> ".", "/b" -> "/".
std::string ParentFolder(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  std::size_t parentEnd = slash;
  while (parentEnd > 0 && path[parentEnd - 1] == '/') --parentEnd;
  return parentEnd == 0 ? "/" : path.substr(0, parentEnd);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The system's refusals carry the number their message stands for, so that a
// caller can tell them apart without reading the text.
[[noreturn]] void Refuse(const char* message, int number) { Fail(TErrorKind::InputRefused, message, number); }

[[noreturn]] void FailWithIoError(int number) {
  Fail(TErrorKind::InputRefused, "I/O error " + std::to_string(number), number);
}

}  // namespace

TFileDescriptor::~TFileDescriptor() {
  if (Fd_ >= 0) ::close(Fd_);
}

void FailWithSystemError(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      // ENOENT also means a missing folder on the way; only the file itself
      // missing is "File not found".
      if (IsFolder(ParentFolder(path))) Refuse("File not found", ENOENT);
      Refuse("Invalid filename", ENOTDIR);
    case ENOTDIR:
      Refuse("Invalid filename", ENOTDIR);
    case EMFILE:
    case ENFILE:
      Refuse("Too many open files", EMFILE);
    case EACCES:
    case EPERM:
      Refuse("File access denied", EACCES);
    default:
      FailWithIoError(error);
  }
}

int OpenForReading(const std::string& path) {
  // The open dialog was cancelled: the invalid-handle error, never standard input.
  if (path.empty()) FailWithIoError(6);
  // A NUL would silently cut the name short and open some other file.
  if (path.find('\0') != std::string::npos) FailWithIoError(EINVAL);
  // O_NONBLOCK: opening a FIFO with no writer must not wait; O_NOCTTY: a
  // terminal named here must not become ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // open itself refuses a socket (ENXIO); report it like every other thing
    // that is not a file.
    struct stat info {};
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      FailWithIoError(EINVAL);
    }
    FailWithSystemError(error, path);
  }
  return fd;
}

TInputKind InspectInput(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) FailWithSystemError(errno, path);
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    // A larger pipe lets the writer run further ahead between our reads,
    // with fewer wake-ups on both sides; where it cannot grow, it stays.
    constexpr int kPipeBytes = 1 << 20;
    ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    return {true, 0, 0};
  }
  // The numbers read(2) itself gives for what it cannot read as a file.
  if (S_ISDIR(info.st_mode)) FailWithIoError(EISDIR);
  if (!S_ISREG(info.st_mode)) FailWithIoError(EINVAL);
  // A descriptor handed over may stand anywhere in its file (a shell's "<"
  // after others have read from it): the input is what is left.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const auto size = static_cast<std::int64_t>(info.st_size);
  return {false, std::clamp<std::int64_t>(at < 0 ? 0 : static_cast<std::int64_t>(at), 0, size), size};
}

std::string NoDataMessage(int patienceMs) {
  const int seconds = (patienceMs + 999) / 1000;
  return "No data came through the pipe for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

void TDescriptorStream::WaitForBytes() const {
  pollfd ready{Fd_, POLLIN, 0};
  int polled = 0;
  while ((polled = ::poll(&ready, 1, PatienceMs_)) < 0 && errno == EINTR) {
  }
  if (polled == 0) Fail(NoDataMessage(PatienceMs_));
}

std::size_t TDescriptorStream::ReadSome(char* to, std::size_t size) {
  while (true) {
    // A descriptor handed over may block: the patience is kept before the read.
    if (PatienceMs_ >= 0) WaitForBytes();
    const ssize_t n = ::read(Fd_, to, size);
    if (n >= 0) {
      if (BytesRead_ != nullptr) BytesRead_->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Opened without blocking, so that opening never waits: wait here for
      // the writer's next bytes, or for it to leave.
      WaitForBytes();
      continue;
    }
    FailWithSystemError(errno, Path_);
  }
}

std::string_view TDescriptorStream::Peek(std::size_t size) {
  Head_.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = ReadSome(Head_.data() + got, size - got);
    if (n == 0) break;
    got += n;
  }
  Head_.resize(got);
  HeadUsed_ = 0;
  return Head_;
}

std::size_t TDescriptorStream::Read(char* to, std::size_t size) {
  if (HeadUsed_ < Head_.size()) {
    const std::size_t n = std::min(size, Head_.size() - HeadUsed_);
    std::copy_n(Head_.data() + HeadUsed_, n, to);
    HeadUsed_ += n;
    return n;
  }
  return ReadSome(to, size);
}

}  // namespace vantrel
