#include "molecule/XyzReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "core/Error.h"
#include "core/NumberText.h"
#include "core/NumberTextWide.h"

namespace vantrel {

namespace {

constexpr char kCtrlZ = 26;
// Small enough to come from the heap rather than a fresh mapping, so a read
// faults in 16 pages for it instead of 256 (a few microseconds each), and to
// stay in the core's cache between the copy and the scan.
constexpr std::size_t kBlockSize = std::size_t{1} << 16;
// Zeroed bytes after the data of a block, so a coordinate near the block's end
// can still be loaded whole (see TextToSingleInBuffer).
constexpr std::size_t kBlockPadding = 16;
// A line buffer grown by one huge line is given back rather than kept for the
// rest of the read.
constexpr std::size_t kKeptLineCapacity = std::size_t{4} << 20;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// The shortest atom line, "C 1 2 3" and its terminator, is 8 bytes; so the
// input's size bounds its atom count. The reservation is address space only
// (pages are touched as atoms arrive); it is capped so a huge file of other
// lines reserves no more than about 100 MB of it.
constexpr std::int64_t kShortestAtomLine = 8;
constexpr std::int64_t kMaxAtomsReservedFromSize = std::int64_t{1} << 22;
// A file with far more bytes than its count line's atoms need (several frames,
// long comments) is reserved for by its size instead.
constexpr std::int64_t kLongestUsualAtomLine = 128;

// The count on the first line of head, a lone decimal number; 0 when there is none.
std::int64_t LeadingCount(std::string_view head) {
  const auto isBlank = [](char c) { return c != '\n' && IsBlankOrControl(c); };
  std::size_t i = 0;
  while (i < head.size() && isBlank(head[i])) ++i;
  std::int64_t count = 0;
  std::size_t digits = 0;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9' && digits < 10; ++i, ++digits) {
    count = count * 10 + (head[i] - '0');
  }
  while (i < head.size() && isBlank(head[i])) ++i;
  return digits != 0 && i < head.size() && head[i] == '\n' ? count : 0;
}

// head: the first bytes of the input, bytes: its whole size. The count line,
// where the size agrees with it, gives the room wanted: arrays of the real size
// let the allocator hand back memory it already holds, where the size's bound
// (several times larger) takes fresh pages, each faulted in as atoms arrive.
void ReserveForInput(TAtomStore& store, std::string_view head, std::int64_t bytes) {
  const std::int64_t bound = std::min(bytes / kShortestAtomLine + 1, kMaxAtomsReservedFromSize);
  const std::int64_t count = LeadingCount(head);
  const bool countAgrees = count > 0 && count <= bound && bytes / kLongestUsualAtomLine <= count;
  ReserveAtoms(store, static_cast<std::int32_t>(countAgrees ? count : bound));
}

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Calls emit(field, transient) for each field of an already trimmed line and
// returns the field count (saturated). A transient field lives in `unescaped`
// and is overwritten by the next quoted field with doubled quotes; every other
// field is a view into line.
template <class TEmit>
std::int32_t ScanFields(std::string_view line, std::string& unescaped, TEmit&& emit) {
  if (const void* nul = std::memchr(line.data(), 0, line.size())) {
    line = line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
  }
  const char* p = line.data();
  const char* const end = p + line.size();
  std::int32_t count = 0;
  while (true) {
    while (p < end && IsBlankOrControl(*p)) ++p;
    if (p == end) break;
    if (*p == '"') {
      const char* const start = ++p;
      const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (quote == nullptr) {
        emit(std::string_view(start, static_cast<std::size_t>(end - start)), false);
        p = end;
      } else if (quote + 1 == end || quote[1] != '"') {
        emit(std::string_view(start, static_cast<std::size_t>(quote - start)), false);
        p = quote + 1;
      } else {
        // Doubled quotes: the field differs from the bytes, so build it.
        unescaped.assign(start, quote + 1);
        p = quote + 2;
        while (true) {
          quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
          if (quote == nullptr) {
            unescaped.append(p, end);
            p = end;
            break;
          }
          if (quote + 1 < end && quote[1] == '"') {
            unescaped.append(p, quote + 1);
            p = quote + 2;
            continue;
          }
          unescaped.append(p, quote);
          p = quote + 1;
          break;
        }
        emit(std::string_view(unescaped), true);
      }
    } else {
      const char* const start = p;
      while (p < end && !IsBlankOrControl(*p)) ++p;
      emit(std::string_view(start, static_cast<std::size_t>(p - start)), false);
    }
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
  }
  return count;
}

// The common line, short and free of quotes, CRs and NULs, is found and split
// in one pass without a branch per byte: a bit per byte marks the separators
// (bytes 0..32) and the line feed, so trimming and fields are bit operations.
// Looks at most 64 bytes from p and never loads at or past end. True when a
// line feed was found: length is the line's size before it and inField marks
// the field bytes. False when the line is longer, ends the buffer, or its
// trimmed part holds a quote, a CR or a NUL: the general route takes it then.
bool ScanShortLine(const char* p, const char* end, std::size_t& length, std::uint64_t& inField) {
#if defined(__SSE2__)
  // Most lines end within 48 bytes; looking at all three chunks before asking
  // where the line feed is costs less than a mispredicted branch per line.
  const auto chunkMasks = [p](std::size_t at, std::uint64_t& separators, std::uint64_t& special,
                              std::uint64_t& feeds) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i isSeparator = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes);  // unsigned <= 32
    const __m128i isSpecial =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                     _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    const auto mask = [at](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << at;
    };
    separators |= mask(isSeparator);
    special |= mask(isSpecial);
    feeds |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  };
  if (end - p < 48) return false;
  std::uint64_t separators = 0;
  std::uint64_t special = 0;
  std::uint64_t feeds = 0;
  chunkMasks(0, separators, special, feeds);
  chunkMasks(16, separators, special, feeds);
  chunkMasks(32, separators, special, feeds);
  if (feeds == 0) {
    if (end - p < 64) return false;
    chunkMasks(48, separators, special, feeds);
    if (feeds == 0) return false;
  }
  length = static_cast<std::size_t>(std::countr_zero(feeds));  // < 64
  inField = ~separators & ((std::uint64_t{1} << length) - 1);
  if (inField == 0) return true;
  // Only the trimmed part counts: a CR or NUL before or after it is trimmed away.
  const int first = std::countr_zero(inField);
  const int last = 63 - std::countl_zero(inField);
  const std::uint64_t trimmed = (~std::uint64_t{0} >> (63 - last)) & (~std::uint64_t{0} << first);
  return (special & trimmed) == 0;
#else
  (void)p;
  (void)end;
  (void)length;
  (void)inField;
  return false;
#endif
}

// Turns raw lines (terminator removed) into atoms. Keeps the first four fields
// of a line as views, so the common line allocates nothing.
class TLineReader {
 public:
  TLineReader(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator)
      : Reader_(reader), Store_(store), DecimalSeparator_(decimalSeparator), RecordFrames_(reader.RecordFrames) {}

  // The buffer that ShortLine's lines lie in may be loaded up to readableEnd.
  void SetReadableEnd(const char* readableEnd) { ReadableEnd_ = readableEnd; }

  // Reads the line at p if the short route can take it (see ScanShortLine):
  // returns the bytes it used, line feed included; 0 leaves the line to Line.
  std::size_t ShortLine(const char* p, const char* end) {
    std::size_t length = 0;
    std::uint64_t inField = 0;
    if (*p == kCtrlZ || !ScanShortLine(p, end, length, inField)) return 0;
    if (inField != 0 && p[std::countr_zero(inField)] != '#') TakeShortLine(p, inField);
    ++LinesTaken_;
    return length + 1;
  }

  // Any line, terminator removed. False when the input ends at this line (a
  // Ctrl-Z at its start).
  bool Line(std::string_view raw) {
    if (!raw.empty() && raw.front() == kCtrlZ) return false;
    const std::string_view line = Trim(raw);
    if (!line.empty() && line.front() != '#') TakeLine(line);
    ++LinesTaken_;
    return true;
  }

  // The lines ShortLine and Line have taken whole: an error raised while a
  // line is read or taken is raised at line LinesTaken() + 1. Counted here
  // rather than in the read loops, so they keep their registers.
  std::int64_t LinesTaken() const { return LinesTaken_; }

 private:
  // A short line that is neither empty nor a comment (see ShortLine).
  void TakeShortLine(const char* p, std::uint64_t inField) {
    const std::uint64_t starts = inField & ~(inField << 1);
    const std::uint64_t ends = inField & ~(inField >> 1);  // last byte of each field
    // Kernighan's count: a line holds few fields, and it needs no POPCNT.
    std::int32_t count = 0;
    for (std::uint64_t s = starts, e = ends; s != 0; s &= s - 1, e &= e - 1) {
      if (count < 4) {
        const int first = std::countr_zero(s);
        const int last = std::countr_zero(e);
        Fields_[static_cast<std::size_t>(count)] =
            std::string_view(p + first, static_cast<std::size_t>(last - first + 1));
      }
      ++count;
    }
    Reader_.FieldCount = count;
    if (count == 4) {
      AddFieldsAsAtom(ReadableEnd_);
    } else if (count == 1 && RecordFrames_) {
      NoteCountLine();
    }
  }

  // A trimmed line that is neither empty nor a comment.
  void TakeLine(std::string_view line) {
    const std::int32_t count = SplitAnyLine(line);
    Reader_.FieldCount = count;
    // Its fields may lie in buffers of their own; nothing past them is loaded.
    if (count == 4) {
      AddFieldsAsAtom(nullptr);
    } else if (count == 1 && RecordFrames_) {
      NoteCountLine();
    }
  }

  // readableEnd: the end of the buffer holding the fields, or nullptr.
  void AddFieldsAsAtom(const char* readableEnd) {
    // One at a time, in order: the first bad coordinate stops the read.
    const float x = Coordinate(Fields_[1], readableEnd);
    const float y = Coordinate(Fields_[2], readableEnd);
    const float z = Coordinate(Fields_[3], readableEnd);
    AddAtom(Store_, Fields_[0], x, y, z);
  }

  // A line whose one field is digits only opens a frame, unless it is the
  // title of the frame just opened; the first count line opens frame 1, which
  // also holds the atoms before it.
  void NoteCountLine() {
    const std::string_view field = Fields_[0];
    if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return;
    }
    const std::int64_t line = LinesTaken_ + 1;
    if (SeenCountLine_ && line == LastCountLine_ + 1) return;
    if (SeenCountLine_) Reader_.FrameStarts.push_back(Store_.AtomCount);
    SeenCountLine_ = true;
    LastCountLine_ = line;
  }

  // TextToSingleInBuffer, with its common route inlined: three calls per atom
  // are a measurable share of a read.
  float Coordinate(std::string_view field, const char* readableEnd) const {
    float value;
    if (readableEnd != nullptr && detail::WideTextToSingle(field, DecimalSeparator_, readableEnd, value)) return value;
    return TextToSingle(field, DecimalSeparator_);
  }

  // Every rule: lone CRs, quotes, NULs, lines of any length.
  std::int32_t SplitAnyLine(std::string_view line) {
    // A lone CR neither ends the line nor separates fields: it is dropped.
    // (Trim already took the CR of CR LF; dropping commutes with trimming.)
    if (std::memchr(line.data(), '\r', line.size()) != nullptr) {
      WithoutCr_.clear();
      for (const char c : line) {
        if (c != '\r') WithoutCr_.push_back(c);
      }
      line = WithoutCr_;
    }
    std::int64_t index = 0;
    return ScanFields(line, Unescaped_, [&](std::string_view field, bool transient) {
      if (index < 4) {
        const auto at = static_cast<std::size_t>(index);
        if (transient) {
          Owned_[at].assign(field);
          field = Owned_[at];
        }
        Fields_[at] = field;
      }
      ++index;
    });
  }

  TXyzReaderState& Reader_;
  TAtomStore& Store_;
  char DecimalSeparator_;
  bool RecordFrames_;
  bool SeenCountLine_ = false;
  std::int64_t LastCountLine_ = 0;
  std::int64_t LinesTaken_ = 0;
  const char* ReadableEnd_ = nullptr;
  std::array<std::string_view, 4> Fields_{};
  std::array<std::string, 4> Owned_;
  std::string Unescaped_;
  std::string WithoutCr_;
};

// What every read does first: no atoms, no error line, frame 1 starting at 0.
void BeginRead(TXyzReaderState& reader, TAtomStore& store) {
  store.AtomCount = 0;
  reader.ErrorLine = 0;
  reader.FrameStarts.clear();
  if (reader.RecordFrames) reader.FrameStarts.push_back(0);
}

// LineFields is emptied however the read ends.
class TEmptyFieldsOnExit {
 public:
  explicit TEmptyFieldsOnExit(TXyzReaderState& reader) : Reader_(reader) {}
  ~TEmptyFieldsOnExit() { Reader_.LineFields.clear(); }
  TEmptyFieldsOnExit(const TEmptyFieldsOnExit&) = delete;
  TEmptyFieldsOnExit& operator=(const TEmptyFieldsOnExit&) = delete;

 private:
  TXyzReaderState& Reader_;
};

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : Fd_(fd) {}
  ~TFileDescriptor() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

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

[[noreturn]] void FailWithSystemError(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      // ENOENT also means a missing folder on the way; only the file itself
      // missing is "File not found".
      Fail(IsFolder(ParentFolder(path)) ? "File not found" : "Invalid filename");
    case ENOTDIR:
      Fail("Invalid filename");
    case EMFILE:
    case ENFILE:
      Fail("Too many open files");
    case EACCES:
    case EPERM:
      Fail("File access denied");
    default:
      Fail("I/O error " + std::to_string(error));
  }
}

int OpenForReading(const std::string& path) {
  // The open dialog was cancelled: the invalid-handle error, never standard input.
  if (path.empty()) Fail("I/O error 6");
  // A NUL would silently cut the name short and open some other file.
  if (path.find('\0') != std::string::npos) Fail("I/O error " + std::to_string(EINVAL));
  // O_NONBLOCK: opening a FIFO with no writer must not wait; O_NOCTTY: a
  // terminal named here must not become ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // open itself refuses a socket (ENXIO); report it like every other thing
    // that is not a file.
    struct stat info {};
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      Fail("I/O error " + std::to_string(EINVAL));
    }
    FailWithSystemError(error, path);
  }
  return fd;
}

// Only a regular file has an end we can rely on; a FIFO may wait forever and
// a device may never end. A directory gets EISDIR, anything else EINVAL, the
// numbers read(2) itself gives for objects it cannot read as files.
// Returns the file's size.
std::int64_t RefuseNonRegularFile(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) FailWithSystemError(errno, path);
  if (S_ISREG(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
  Fail("I/O error " + std::to_string(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
}

std::size_t ReadBlock(int fd, char* buffer, std::size_t size, const std::string& path) {
  while (true) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) FailWithSystemError(errno, path);
  }
}

}  // namespace

void SplitFields(std::string_view line, TXyzReaderState& reader) {
  std::string unescaped;
  std::size_t used = 0;
  const std::int32_t count = ScanFields(Trim(line), unescaped, [&](std::string_view field, bool) {
    // Reuse the strings already there, so repeated splits do not allocate.
    if (used < reader.LineFields.size()) {
      reader.LineFields[used].assign(field);
    } else {
      reader.LineFields.emplace_back(field);
    }
    ++used;
  });
  reader.LineFields.resize(used);
  reader.FieldCount = count;
}

void ReadXyzAtomsFromBytes(std::string_view bytes, TXyzReaderState& reader, TAtomStore& store,
                           char decimalSeparator) {
  const TEmptyFieldsOnExit emptyFields(reader);
  BeginRead(reader, store);
  ReserveForInput(store, bytes, static_cast<std::int64_t>(bytes.size()));
  TLineReader lines(reader, store, decimalSeparator);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  lines.SetReadableEnd(end);
  try {
    while (p < end) {
      if (const std::size_t used = lines.ShortLine(p, end)) {
        p += used;
        continue;
      }
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* const lineEnd = lf == nullptr ? end : lf;
      if (!lines.Line(std::string_view(p, static_cast<std::size_t>(lineEnd - p)))) return;
      p = lf == nullptr ? end : lf + 1;
    }
  } catch (...) {
    reader.ErrorLine = lines.LinesTaken() + 1;
    throw;
  }
}

void ReadXyzAtoms(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator) {
  const TEmptyFieldsOnExit emptyFields(reader);
  BeginRead(reader, store);
  const std::string& path = reader.XyzFileName;
  const TFileDescriptor file(OpenForReading(path));
  const std::int64_t size = RefuseNonRegularFile(file.Get(), path);
  ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  TLineReader lines(reader, store, decimalSeparator);
  // A small file needs no full block; faulting in unused pages is not free.
  const std::size_t blockSize = static_cast<std::size_t>(
      std::clamp<std::int64_t>(size + 1, 4096, static_cast<std::int64_t>(kBlockSize)));
  const auto block = std::make_unique_for_overwrite<char[]>(blockSize + kBlockPadding);
  const auto readBlock = [&] { return ReadBlock(file.Get(), block.get(), blockSize, path); };
  // The first block gives the room to reserve; failing to reserve it is no
  // line's error.
  std::size_t n = 0;
  try {
    n = readBlock();
  } catch (...) {
    reader.ErrorLine = 1;
    throw;
  }
  ReserveForInput(store, std::string_view(block.get(), n), size);

  // A line that spans blocks is gathered here; every other line is read in
  // place. Appending block by block keeps a huge line linear.
  std::string spanning;
  bool inSpanningLine = false;
  try {
    for (; n != 0; n = readBlock()) {
      const char* p = block.get();
      const char* const end = p + n;
      std::memset(block.get() + n, 0, kBlockPadding);
      lines.SetReadableEnd(end + kBlockPadding);
      while (p < end) {
        if (!inSpanningLine) {
          if (const std::size_t used = lines.ShortLine(p, end)) {
            p += used;
            continue;
          }
        }
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf == nullptr) {
          // Nothing after a Ctrl-Z at a line start is read, not even the rest of the file.
          if (!inSpanningLine && *p == kCtrlZ) return;
          spanning.append(p, end);
          inSpanningLine = true;
          break;
        }
        const std::string_view piece(p, static_cast<std::size_t>(lf - p));
        p = lf + 1;
        if (!inSpanningLine) {
          if (!lines.Line(piece)) return;
          continue;
        }
        spanning.append(piece);
        if (!lines.Line(spanning)) return;
        inSpanningLine = false;
        if (spanning.capacity() > kKeptLineCapacity) {
          std::string().swap(spanning);
        } else {
          spanning.clear();
        }
      }
    }
    if (inSpanningLine) lines.Line(spanning);
  } catch (...) {
    reader.ErrorLine = lines.LinesTaken() + 1;
    throw;
  }
}

}  // namespace vantrel
