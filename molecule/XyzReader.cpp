#include "molecule/XyzReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <condition_variable>
#include <mutex>

#include "core/Error.h"
#include "core/Parallel.h"
#include "core/NumberText.h"
#include "core/NumberTextWide.h"
#include "core/Simd.h"
#include "molecule/AtomNames.h"
#include "molecule/Decompressor.h"
#include "molecule/InputSource.h"
#include "molecule/LineReader.h"
#include "molecule/LongLine.h"
#include "molecule/NameColorCache.h"

namespace vantrel {

namespace {

using namespace detail;

// Zeroed bytes after the data of a window buffer, so a coordinate near its end
// can still be loaded whole (see TextToSingleInBuffer).
constexpr std::size_t kWindowPadding = 16;

// The shortest atom line, "C 1 2 3" and its terminator, is 8 bytes; so the
// input's size bounds its atom count. The reservation is address space only
// (pages are touched as atoms arrive); the bound from the size alone is capped
// so a huge file of other lines reserves no more than about 100 MB of it.
constexpr std::int64_t kShortestAtomLine = 8;
constexpr std::int64_t kMaxAtomsReservedFromSize = std::int64_t{1} << 22;
// A file with far more bytes than its count line's atoms need (several frames,
// long comments) is reserved for by its size instead.
constexpr std::int64_t kLongestUsualAtomLine = 128;
// 2^25 atoms: 512 MiB of address space.
constexpr std::int64_t kMaxAtomsReservedForStream = std::int64_t{1} << 25;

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

// head: the first bytes of the input, bytes: its whole size (-1: a stream's,
// not known). The count line, where the size agrees with it, gives the room
// wanted: arrays of the real size let the allocator hand back memory it
// already holds, where the size's bound (several times larger) takes fresh
// pages, each faulted in as atoms arrive. An agreeing count is trusted beyond
// the size's cap: a 10,000,000-atom file then never grows its arrays, which
// would hold the old and the new at once. A stream's count is trusted up to a
// cap of its own, so that a count line alone cannot reserve without end.
void ReserveForInput(TAtomStore& store, std::string_view head, std::int64_t bytes) {
  const std::int64_t count = LeadingCount(head);
  std::int64_t wanted = 0;
  if (bytes < 0) {
    wanted = count > 0 ? std::min(count, kMaxAtomsReservedForStream) : kMaxAtomsReservedFromSize;
  } else {
    const std::int64_t bound = bytes / kShortestAtomLine + 1;
    const bool countAgrees = count > 0 && count <= bound && bytes / kLongestUsualAtomLine <= count;
    wanted = countAgrees ? count : std::min(bound, kMaxAtomsReservedFromSize);
  }
  ReserveAtoms(store, static_cast<std::int32_t>(std::min<std::int64_t>(wanted, kMaxAtomCount)));
}

// A piece of a window: lines parsed side by side with other pieces (or, on
// one thread, by the join), or one line that streamed through the windows.
struct TPiece {
  bool IsLongLine = false;
  std::int64_t Offset = 0;  // of its first byte in the input
  const char* Begin = nullptr;
  const char* End = nullptr;
  const char* ReadableEnd = nullptr;
  bool Parsed = false;  // Outcome and Atoms are ready
  TPieceOutcome Outcome;
  TPieceAtoms Atoms;
  std::unique_ptr<TNameColorCache> Colors;  // made for the first parse ahead of the join
  TLongLine Long;
  // By columns, the long line's bytes, cut short past kLongestLineByColumns.
  std::string LongText;
  bool LongTextCut = false;
};

// A buffer for a window of the file. A small one comes from the heap, which
// hands back memory it already holds; a large one is mapped so it can ask for
// huge pages: faulting in 4 KiB pages one by one costs more than reading them.
class TWindowBuffer {
 public:
  TWindowBuffer() = default;
  TWindowBuffer(const TWindowBuffer&) = delete;
  TWindowBuffer& operator=(const TWindowBuffer&) = delete;
  ~TWindowBuffer() { Release(); }

  char* Data() const { return Data_; }

  // Room for at least capacity bytes; the old contents are not kept. With
  // threads, a large buffer's pages are faulted in side by side: the reads
  // into it would fault them one by one.
  void Reserve(std::size_t capacity, bool threads) {
    if (capacity <= Capacity_) return;
    Release();
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (capacity < kHugePage) {
      Small_ = std::make_unique_for_overwrite<char[]>(capacity);
      Data_ = Small_.get();
    } else {
      void* mapped = ::mmap(nullptr, capacity + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) Fail("Out of memory");
      Mapped_ = mapped;
      MappedBytes_ = capacity + kHugePage;
      const auto at = (reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1);
      ::madvise(reinterpret_cast<void*>(at), (capacity / kHugePage) * kHugePage, MADV_HUGEPAGE);
      Data_ = reinterpret_cast<char*>(at);
#ifdef MADV_POPULATE_WRITE
      if (threads) {
        tbb::parallel_for(std::size_t{0}, (capacity + kHugePage - 1) / kHugePage, [&](std::size_t k) {
          ::madvise(Data_ + k * kHugePage, std::min(kHugePage, capacity - k * kHugePage), MADV_POPULATE_WRITE);
        });
      }
#endif
    }
    Capacity_ = capacity;
  }

 private:
  void Release() {
    if (Mapped_ != nullptr) ::munmap(Mapped_, MappedBytes_);
    Mapped_ = nullptr;
    Small_.reset();
    Data_ = nullptr;
    Capacity_ = 0;
  }

  std::unique_ptr<char[]> Small_;
  void* Mapped_ = nullptr;
  std::size_t MappedBytes_ = 0;
  char* Data_ = nullptr;
  std::size_t Capacity_ = 0;
};

// One window of the input and the pieces made of it.
struct TWindow {
  std::string_view Bytes;
  std::int64_t Offset = 0;  // of Bytes in the input
  const char* ReadableEnd = nullptr;
  bool Ended = false;        // the input ends with these bytes
  std::exception_ptr Error;  // the input could not be read past these bytes
  bool Last = false;         // no window follows
  std::exception_ptr ParseError;  // parsing ahead failed: none of the pieces counts
  std::vector<std::unique_ptr<TPiece>> Pieces;
  std::size_t PieceCount = 0;
  TWindowBuffer Buffer;

  void Reset() {
    Bytes = {};
    Offset = 0;
    ReadableEnd = nullptr;
    Ended = false;
    Error = nullptr;
    Last = false;
    ParseError = nullptr;
    PieceCount = 0;
  }
  TPiece& NewPiece() {
    if (PieceCount == Pieces.size()) Pieces.push_back(std::make_unique<TPiece>());
    TPiece& piece = *Pieces[PieceCount++];
    piece.IsLongLine = false;
    piece.Parsed = false;
    return piece;
  }
};

// Where windows come from: the caller's bytes, or a file.
class TInput {
 public:
  virtual ~TInput() = default;
  // Bytes the input holds (what was left of a file when it was opened); -1
  // for a stream, whose size is known only at its end.
  virtual std::int64_t Size() const = 0;
  // Fills window with the next window: tail (the end of the previous window,
  // which starts a line) followed by up to windowBytes - tail.size() bytes
  // that follow it.
  virtual void Next(TWindow& window, std::string_view tail, std::size_t windowBytes, bool threads) = 0;
};

class TMemoryInput final : public TInput {
 public:
  explicit TMemoryInput(std::string_view bytes) : Bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(Bytes_.size()); }
  void Next(TWindow& window, std::string_view tail, std::size_t windowBytes, bool) override {
    const std::size_t start = Offset_ - tail.size();
    window.Bytes = Bytes_.substr(start, windowBytes);
    window.Offset = static_cast<std::int64_t>(start);
    window.ReadableEnd = Bytes_.data() + Bytes_.size();
    Offset_ = start + window.Bytes.size();
    window.Ended = Offset_ == Bytes_.size();
  }

 private:
  std::string_view Bytes_;
  std::size_t Offset_ = 0;
};

// Reads a regular file from start up to the size fstat gave when it was
// opened: a writer appending to it cannot keep the read going. A file that
// shrinks ends where its bytes end.
class TFileInput final : public TInput {
 public:
  TFileInput(int fd, const std::string& path, std::int64_t start, std::int64_t size, std::size_t readBytes)
      : Fd_(fd), Path_(path), Size_(size), ReadBytes_(std::max<std::size_t>(readBytes, 1)), Offset_(start), Start_(start) {}
  std::int64_t Size() const override { return Size_ - Start_; }

  void Next(TWindow& window, std::string_view tail, std::size_t windowBytes, bool threads) override {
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

 private:
  struct TRead {
    std::size_t Got = 0;
    int Error = 0;
  };

  // Bytes [offset, offset + size) of the file into to: fewer at its end.
  TRead ReadAt(char* to, std::int64_t offset, std::size_t size) const {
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
  std::size_t Read(char* to, std::size_t size, TWindow& window, bool threads) {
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

  int Fd_;
  const std::string& Path_;
  std::int64_t Size_;
  std::size_t ReadBytes_;
  std::int64_t Offset_;
  std::int64_t Start_;
  std::vector<TRead> Reads_;
};

// Reads a stream to its end: a pipe, a FIFO, a socket, or the text inside a
// compressed input. Its size is not known ahead.
class TStreamInput final : public TInput {
 public:
  explicit TStreamInput(TByteStream& stream) : Stream_(stream) {}
  std::int64_t Size() const override { return -1; }
  // The error a window met, if one did.
  std::exception_ptr Failure() const { return Failure_; }

  // Runs on a thread of its own beside the parsing, so it faults its pages
  // in by itself: they fill as fast as the stream comes.
  void Next(TWindow& window, std::string_view tail, std::size_t windowBytes, bool) override {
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
    } catch (const std::bad_alloc&) {
      window.Error = std::make_exception_ptr(TError("Out of memory"));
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

 private:
  TByteStream& Stream_;
  bool Ended_ = false;
  std::int64_t Delivered_ = 0;  // bytes of the stream handed out in windows
  std::exception_ptr Failure_;
};

// Cuts the input into windows and the windows' lines into pieces, and with
// threads parses the pieces side by side ahead of the join.
class TProducer {
 public:
  // threads: 0 when the pieces are left to the join on the calling thread.
  TProducer(TInput& input, const detail::TReadLayout& layout, int threads, char decimalSeparator, bool recordFrames,
            bool recordNames, std::atomic<std::uint64_t>* bytesRead, const TColumnChoice& columns,
            std::string& head)
      : Input_(input),
        WindowBytes_(std::max<std::size_t>(threads == 0       ? layout.WindowBytesOnOneThread
                                           : input.Size() < 0 ? layout.StreamWindowBytes
                                                              : layout.WindowBytes,
                                           1)),
        // A stream has twice a file's windows in flight (see TWindowFetcher),
        // so each is half a file's at most: it holds what a file holds.
        LargestWindowBytes_(threads == 0       ? WindowBytes_
                            : input.Size() < 0 ? std::max(WindowBytes_, layout.WindowBytes / 2)
                                               : std::max(WindowBytes_, layout.WindowBytes)),
        PieceBytes_(std::max<std::size_t>(layout.PieceBytes, 1)),
        Threads_(threads != 0),
        ThreadCount_(static_cast<std::size_t>(std::max(threads, 1))),
        DecimalSeparator_(decimalSeparator),
        RecordFrames_(recordFrames),
        RecordNames_(recordNames),
        BytesRead_(bytesRead),
        Columns_(columns),
        LayoutGuess_(FixedLayout(columns)),
        Head_(head) {}

  // The layout that pieces parsed ahead assume their first lines have. Set
  // while no piece is parsed.
  void GuessLayout(const TColumnLayout& layout) { LayoutGuess_ = layout; }

  // The next window and its pieces, not yet parsed. Never throws: what fails
  // is left in the window, to be raised in order.
  void Fetch(TWindow& window) {
    window.Reset();
    try {
      Fill(window);
    } catch (...) {
      window.PieceCount = 0;
      window.Error = AsReaderError(std::current_exception());
      window.Last = true;
    }
    // A stream's windows start small, so that parsing starts soon, and grow
    // to a file's, so that a long stream is handed out in as few windows.
    WindowBytes_ = std::min(2 * WindowBytes_, LargestWindowBytes_);
  }

  // With threads, parses the window's pieces side by side into their own
  // buffers; on one thread the join parses them into the store. Never throws:
  // a failure is left in the window, to be raised before any of its pieces.
  void ParseAhead(TWindow& window) {
    if (!Threads_ || window.PieceCount == 0) return;
    try {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, window.PieceCount, 1),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                            if (!window.Pieces[i]->IsLongLine) Parse(*window.Pieces[i]);
                          }
                        },
                        tbb::simple_partitioner());
    } catch (...) {
      window.ParseError = AsReaderError(std::current_exception());
    }
  }

 private:
  static std::exception_ptr AsReaderError(std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      return std::make_exception_ptr(TError("Out of memory"));
    } catch (...) {
      return std::current_exception();
    }
  }

  void Fill(TWindow& window) {
    const std::string_view carried = Streaming_ ? std::string_view() : Tail_;
    Input_.Next(window, carried, WindowBytes_, Threads_);
    // A stream counts the bytes it takes in itself: of compressed input,
    // those on disk, which its size counts.
    if (BytesRead_ != nullptr && Input_.Size() >= 0) {
      BytesRead_->fetch_add(window.Bytes.size() - carried.size(), std::memory_order_relaxed);
    }
    Tail_ = {};
    KeepHead(window.Bytes.substr(carried.size()));
    const char* const begin = window.Bytes.data();
    const char* const end = begin + window.Bytes.size();
    const bool more = !window.Ended && window.Error == nullptr;
    const bool atEnd = window.Ended && window.Error == nullptr;
    const char* lines = begin;

    if (Streaming_) {
      const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', window.Bytes.size()));
      FeedLong(std::string_view(begin, static_cast<std::size_t>((lf == nullptr ? end : lf) - begin)));
      if (lf == nullptr && more) return;
      // A line cut short by a read error is not taken.
      if (lf == nullptr && !atEnd) {
        window.Last = true;
        return;
      }
      Long_.Finish();
      EmitLongLine(window);
      if (lf == nullptr) {
        window.Last = true;
        return;
      }
      lines = lf + 1;
    }

    // The lines up to the last line feed are whole; the rest starts a line
    // that the next window completes, except at the end of the input.
    const char* linesEnd = end;
    if (!atEnd) {
      const auto* lf = static_cast<const char*>(::memrchr(lines, '\n', static_cast<std::size_t>(end - lines)));
      linesEnd = lf == nullptr ? lines : lf + 1;
    }
    Cut(window, lines, linesEnd);
    if (!more) {
      window.Last = true;
      return;
    }
    const std::string_view tail(linesEnd, static_cast<std::size_t>(end - linesEnd));
    if (tail.size() <= WindowBytes_ / 2) {
      Tail_ = tail;
      return;
    }
    // Too long to carry into the next window: the line streams through.
    Long_.Start(RecordNames_);
    LongOffset_ = window.Offset + (linesEnd - begin);
    FeedLong(tail);
    Streaming_ = true;
    if (Long_.EndsInput()) {
      EmitLongLine(window);
      window.Last = true;
    }
  }

  void EmitLongLine(TWindow& window) {
    TPiece& piece = window.NewPiece();
    piece.IsLongLine = true;
    piece.Offset = LongOffset_;
    std::swap(piece.Long, Long_);
    Long_.Start();
    std::swap(piece.LongText, LongText_);
    piece.LongTextCut = LongTextCut_;
    LongText_.clear();
    LongTextCut_ = false;
    Streaming_ = false;
  }

  // By columns a line is read whole, so its bytes are kept, up to the bound.
  void FeedLong(std::string_view bytes) {
    Long_.Feed(bytes);
    if (!Columns_.ByColumns() || LongTextCut_) return;
    if (LongText_.size() + bytes.size() > kLongestLineByColumns) {
      LongTextCut_ = true;
      std::string().swap(LongText_);
      return;
    }
    LongText_.append(bytes);
  }

  void KeepHead(std::string_view fresh) {
    if (Head_.size() < TReadSummary::kHeadBytes) {
      Head_.append(fresh.substr(0, TReadSummary::kHeadBytes - Head_.size()));
    }
  }

  void Cut(TWindow& window, const char* begin, const char* end) {
    if (begin == end) return;
    // A few pieces per thread even in a small window, so all threads share it,
    // but no piece so small that handing it out costs more than parsing it.
    constexpr std::size_t kSmallestUsefulPiece = std::size_t{64} << 10;
    const std::size_t pieceBytes = std::min(
        PieceBytes_, std::max(kSmallestUsefulPiece, static_cast<std::size_t>(end - begin) / (4 * ThreadCount_)));
    for (const char* p = begin; p < end;) {
      const char* pieceEnd = end;
      if (Threads_ && static_cast<std::size_t>(end - p) > pieceBytes) {
        const auto* lf = static_cast<const char*>(std::memchr(p + pieceBytes - 1, '\n',
                                                              static_cast<std::size_t>(end - (p + pieceBytes - 1))));
        pieceEnd = lf == nullptr ? end : lf + 1;
      }
      TPiece& piece = window.NewPiece();
      piece.Offset = window.Offset + (p - window.Bytes.data());
      piece.Begin = p;
      piece.End = pieceEnd;
      piece.ReadableEnd = window.ReadableEnd;
      p = pieceEnd;
    }
  }

  void Parse(TPiece& piece) {
    piece.Outcome.Reset();
    piece.Atoms.Coords.clear();
    piece.Atoms.Colors.clear();
    piece.Atoms.Names.Clear();
    if (piece.Colors == nullptr) piece.Colors = std::make_unique<TNameColorCache>();
    TBufferSink sink(piece.Atoms, RecordNames_);
    if (Columns_.ByColumns()) {
      ParseByColumns(piece, sink);
    } else {
      TLineReader<TBufferSink> lines(piece.Outcome, sink, *piece.Colors, DecimalSeparator_, RecordFrames_);
      lines.Read(piece.Begin, piece.End, piece.ReadableEnd);
    }
    piece.Parsed = true;
  }

  // Guessed: the join parses the piece again if the lines before it differ.
  void ParseByColumns(TPiece& piece, TBufferSink& sink) {
    ReadLinesByColumns(piece.Outcome, sink, *piece.Colors, DecimalSeparator_, RecordFrames_,
                       {Columns_.Kind == TColumnChoice::TKind::Auto, {false, LayoutGuess_}}, piece.Begin, piece.End,
                       piece.ReadableEnd);
  }

  TInput& Input_;
  std::size_t WindowBytes_;
  std::size_t LargestWindowBytes_;
  std::size_t PieceBytes_;
  bool Threads_;
  std::size_t ThreadCount_;
  char DecimalSeparator_;
  bool RecordFrames_;
  bool RecordNames_;
  std::atomic<std::uint64_t>* BytesRead_;
  TColumnChoice Columns_;
  TColumnLayout LayoutGuess_;
  std::string& Head_;
  std::string_view Tail_;
  bool Streaming_ = false;
  TLongLine Long_;
  std::string LongText_;
  bool LongTextCut_ = false;
  std::int64_t LongOffset_ = 0;  // where Long_ starts in the input
};

// Adds the windows' pieces to the store in file order and keeps what reading
// line by line keeps: line numbers, frames, the last field count, the first
// error and where the input ends.
class TJoiner {
 public:
  TJoiner(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel)
      : Reader_(reader),
        Store_(store),
        Parallel_(parallel),
        DecimalSeparator_(decimalSeparator),
        RecordFrames_(reader.RecordFrames),
        Names_(reader.RecordNames ? &reader.Names : nullptr),
        SpanOffset_(reader.Span.Offset),
        Lines_(std::max<std::int64_t>(reader.Span.FirstLine, 1) - 1),
        Columns_{false, FixedLayout(reader.Columns)} {}

  // By columns, the layout after the last line joined.
  const TColumnLayout& Layout() const { return Columns_.Layout; }

  // True when the read ends with this window; raises the first error in it.
  // Whatever ends the join, the atoms it took are in the store.
  bool Join(TWindow& window) {
    try {
      const bool ends = JoinPieces(window);
      CopyPending();
      return ends;
    } catch (...) {
      CopyPending();
      throw;
    }
  }

 private:
  // A piece's atoms parsed ahead, to be copied into the store's room at At.
  struct TPendingCopy {
    const TPieceAtoms* Atoms;
    std::size_t At;
    std::size_t Count;
  };

  bool JoinPieces(TWindow& window) {
    if (window.ParseError != nullptr) {
      Reader_.ErrorLine = Lines_ + 1;
      std::rethrow_exception(window.ParseError);
    }
    // The room for the atoms parsed ahead is taken piece by piece, in order,
    // and filled side by side once the window is joined; its pages are
    // faulted in side by side first, which costs more than the copy.
    std::size_t ahead = 0;
    for (std::size_t i = 0; i < window.PieceCount; ++i) {
      const TPiece& piece = *window.Pieces[i];
      if (!piece.IsLongLine && piece.Parsed) ahead += piece.Atoms.Colors.size();
    }
    PrefaultAtomRoom(Store_, ahead, Parallel_);
    Pending_.reserve(window.PieceCount);
    for (std::size_t i = 0; i < window.PieceCount; ++i) {
      TPiece& piece = *window.Pieces[i];
      const std::int32_t base = Store_.AtomCount;
      const TPieceOutcome& outcome = Settle(piece);
      Lines_ += outcome.Lines;
      if (outcome.FieldCount >= 0) Reader_.FieldCount = outcome.FieldCount;
      if (RecordFrames_) NoteFrames(outcome, base, piece.Offset, Lines_ - outcome.Lines);
      // A guessed layout that no line used passes on the one before the piece.
      Columns_ = {outcome.ColumnsAfter.AfterCountLine,
                  outcome.TitleSetLayout ? outcome.ColumnsAfter.Layout : Columns_.Layout};
      for (std::size_t k = 0; k < TReadSummary::kFieldCounts; ++k) {
        Reader_.Summary.SkippedLines[k] += outcome.SkippedLines[k];
      }
      if (outcome.Error != nullptr) {
        Reader_.ErrorLine = Lines_ + 1;
        Reader_.Summary.ErrorLineText = outcome.ErrorText;
        std::rethrow_exception(outcome.Error);
      }
      if (outcome.EndsInput) return true;
    }
    if (window.Error != nullptr) {
      Reader_.ErrorLine = Lines_ + 1;
      std::rethrow_exception(window.Error);
    }
    return window.Last;
  }

  void CopyPending() {
    if (Pending_.empty()) return;
    float* const coords = Store_.AtomCoords.data();
    TAtomColor* const colors = Store_.AtomColors.data();
    Parallel_.Run([&] {
      tbb::parallel_for(std::size_t{0}, Pending_.size(), [&](std::size_t k) {
        const TPendingCopy& copy = Pending_[k];
        std::copy_n(copy.Atoms->Coords.data(), 3 * copy.Count, coords + 3 * copy.At);
        std::copy_n(copy.Atoms->Colors.data(), copy.Count, colors + copy.At);
      });
    });
    Pending_.clear();
  }

  // The piece's atoms in the store (or room taken for them) and its outcome
  // final. A piece parsed ahead whose atoms do not fit, or that ran out of
  // memory itself, is parsed again into the store, which then fails where
  // reading line by line fails.
  const TPieceOutcome& Settle(TPiece& piece) {
    TPieceOutcome& outcome = piece.Outcome;
    if (!piece.IsLongLine && piece.Parsed && !IsBadAlloc(outcome.Error) && GuessedRight(outcome)) {
      try {
        const TPieceAtoms& atoms = piece.Atoms;
        // A flag left set by the caller marks the first atom added: copied at once.
        std::size_t added = 0;
        if (Store_.UnmatchedElement) {
          const std::int32_t before = Store_.AtomCount;
          AddColoredAtoms(Store_, atoms.Coords.data(), atoms.Colors.data(), atoms.Colors.size());
          added = static_cast<std::size_t>(Store_.AtomCount - before);
        } else {
          const auto at = static_cast<std::size_t>(Store_.AtomCount);
          added = AddAtomRoom(Store_, atoms.Colors.size());
          if (added != 0) Pending_.push_back({&atoms, at, added});
        }
        if (Names_ != nullptr) Names_->Append(atoms.Names, added);
        return outcome;
      } catch (const TError&) {
      }
    }
    outcome.Reset();
    TStoreSink sink(Store_, Names_);
    if (Reader_.Columns.ByColumns()) {
      ParseByColumns(piece, sink);
    } else {
      TLineReader<TStoreSink> lines(outcome, sink, Colors_, DecimalSeparator_, RecordFrames_);
      Parse(lines, piece);
    }
    return outcome;
  }

  void ParseByColumns(TPiece& piece, TStoreSink& sink) {
    const TColumnStart start{Reader_.Columns.Kind == TColumnChoice::TKind::Auto, Columns_};
    if (piece.IsLongLine) {
      TakeLongLineByColumns(piece.Outcome, sink, Colors_, DecimalSeparator_, RecordFrames_, start, piece.Long,
                            piece.LongText, piece.LongTextCut);
      piece.Long.Start();
      std::string().swap(piece.LongText);
    } else {
      ReadLinesByColumns(piece.Outcome, sink, Colors_, DecimalSeparator_, RecordFrames_, start, piece.Begin, piece.End,
                         piece.ReadableEnd);
    }
  }

  static void Parse(TLineReader<TStoreSink>& lines, TPiece& piece) {
    if (piece.IsLongLine) {
      lines.Take(piece.Long);
      piece.Long.Start();  // gives back a huge field at once
    } else {
      lines.Read(piece.Begin, piece.End, piece.ReadableEnd);
    }
  }

  // A piece parsed ahead by columns guessed that its first line is no title
  // and, until its first title, the layout: right when the lines before it agree.
  bool GuessedRight(const TPieceOutcome& outcome) const {
    if (!Reader_.Columns.ByColumns()) return true;
    return outcome.ColumnsFrom.AfterCountLine == Columns_.AfterCountLine &&
           (!outcome.UsedLayoutFrom || outcome.ColumnsFrom.Layout == Columns_.Layout);
  }

  static bool IsBadAlloc(const std::exception_ptr& error) {
    if (error == nullptr) return false;
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  // The frames the piece's count lines open; the first count line of the
  // input opens frame 1, which is there from the start.
  // pieceOffset: where the piece starts in the input; linesBefore: the lines
  // of the file before it.
  void NoteFrames(const TPieceOutcome& outcome, std::int32_t base, std::int64_t pieceOffset, std::int64_t linesBefore) {
    const auto open = [&](std::int64_t atoms, TFramePlace place) {
      if (SeenCountLine_) {
        Reader_.FrameStarts.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(base + atoms, kMaxAtomCount)));
        Reader_.FramePlaces.push_back({SpanOffset_ + pieceOffset + place.Offset, linesBefore + place.Line});
      }
      SeenCountLine_ = true;
    };
    // Leading candidates alternate: a count line, its title, a count line...
    // starting with a title when the line before the piece was a count line.
    const std::int64_t run = outcome.LeadingCountLines;
    const std::int64_t first = LastLineWasCount_ ? 1 : 0;
    for (std::int64_t k = first; k < run; k += 2) {
      open(0, {outcome.LeadingCountOffsets[static_cast<std::size_t>(k)], k + 1});
    }
    for (std::size_t k = 0; k < outcome.CountLineAtoms.size(); ++k) {
      open(outcome.CountLineAtoms[k], outcome.CountLinePlaces[k]);
    }
    if (outcome.Lines == 0) return;
    LastLineWasCount_ = run == outcome.Lines ? (run % 2 == 1) != LastLineWasCount_ : outcome.EndsInCountLine;
  }

  TXyzReaderState& Reader_;
  TAtomStore& Store_;
  const TParallel& Parallel_;
  char DecimalSeparator_;
  bool RecordFrames_;
  TAtomNames* Names_;
  std::int64_t SpanOffset_;  // of the input in the file
  std::vector<TPendingCopy> Pending_;
  std::int64_t Lines_;
  bool SeenCountLine_ = false;
  bool LastLineWasCount_ = false;
  TColumnState Columns_;
  TNameColorCache Colors_;
};

// What every read does first: no atoms, no error line, frame 1 starting at 0.
void BeginRead(TXyzReaderState& reader, TAtomStore& store) {
  store.AtomCount = 0;
  reader.ErrorLine = 0;
  reader.FrameStarts.clear();
  reader.Names.Clear();
  reader.Summary = TReadSummary{};
  reader.FramePlaces.clear();
  if (reader.RecordFrames) {
    reader.FrameStarts.push_back(0);
    reader.FramePlaces.push_back({reader.Span.Offset, std::max<std::int64_t>(reader.Span.FirstLine, 1)});
  }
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

// Fetches a stream's windows on a thread of its own, each as soon as the
// window whose buffer it takes has been joined. A stream's bytes come at the
// pace of its writer or its decoder, which so never waits for the parsing:
// a pipe holds far less than a window, and a writer that must wait stops.
// windows[0] is fetched before; window k takes the buffer of windows[k % 4].
class TWindowFetcher {
 public:
  static constexpr std::size_t kWindows = 4;

  TWindowFetcher(TProducer& producer, std::array<TWindow, kWindows>& windows)
      : Producer_(producer), Windows_(windows) {
    if (windows[0].Last) return;
    try {
      Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Inline_ = true;  // no thread to be had: fetched when wanted
    }
  }
  ~TWindowFetcher() {
    {
      const std::lock_guard lock(Mutex_);
      Stop_ = true;
    }
    Changed_.notify_all();
    if (Thread_.joinable()) Thread_.join();
  }
  TWindowFetcher(const TWindowFetcher&) = delete;
  TWindowFetcher& operator=(const TWindowFetcher&) = delete;

  // Window k, from 1, once fetched; the window before it is not the last.
  TWindow& Ready(std::size_t k) {
    TWindow& window = Windows_[k % kWindows];
    if (Inline_) {
      Producer_.Fetch(window);
      return window;
    }
    std::unique_lock lock(Mutex_);
    Changed_.wait(lock, [&] { return Fetched_ > k; });
    return window;
  }
  // Window k is joined: its buffer may take window k + kWindows.
  void Release(std::size_t k) {
    {
      const std::lock_guard lock(Mutex_);
      Released_ = k + 1;
    }
    Changed_.notify_all();
  }

 private:
  void Run() {
    for (std::size_t k = 1;; ++k) {
      {
        std::unique_lock lock(Mutex_);
        Changed_.wait(lock, [&] { return Stop_ || k < Released_ + kWindows; });
        if (Stop_) return;
      }
      TWindow& window = Windows_[k % kWindows];
      Producer_.Fetch(window);
      {
        const std::lock_guard lock(Mutex_);
        Fetched_ = k + 1;
      }
      Changed_.notify_all();
      if (window.Last) return;
    }
  }

  TProducer& Producer_;
  std::array<TWindow, kWindows>& Windows_;
  std::thread Thread_;
  bool Inline_ = false;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  bool Stop_ = false;
  std::size_t Fetched_ = 1;   // windows [0, Fetched_) are fetched
  std::size_t Released_ = 0;  // windows [0, Released_) are joined
};

// The one read loop, for files, streams and memory alike. On one thread: a
// window is read, then its lines parsed into the store. With threads: while
// one window's pieces are parsed side by side, the window before is joined
// into the store and its buffer filled with the window after (a stream's
// windows are fetched by a TWindowFetcher meanwhile).
void ReadInput(TInput& input, TXyzReaderState& reader, TAtomStore& store, char decimalSeparator,
               const TParallel& parallel, const detail::TReadLayout& layout) {
  const bool threads = !parallel.Sequential() && (input.Size() < 0 || input.Size() >= layout.ThreadsFromBytes);
  TProducer producer(input, layout, threads ? parallel.Threads() : 0, decimalSeparator, reader.RecordFrames,
                     reader.RecordNames, reader.BytesRead, reader.Columns, reader.Summary.Head);
  TJoiner joiner(reader, store, decimalSeparator, parallel);
  // Two windows for a file, all four for a stream (see TWindowFetcher).
  std::array<TWindow, TWindowFetcher::kWindows> windows;
  const auto read = [&] {
    producer.Fetch(windows[0]);
    if (reader.Columns.Kind == TColumnChoice::TKind::Auto) producer.GuessLayout(LayoutOfFirstFrame(windows[0].Bytes));
    // The first window gives the room to reserve; failing to reserve it is no line's error.
    if (!(windows[0].Bytes.empty() && windows[0].Error != nullptr)) {
      ReserveForInput(store, windows[0].Bytes, input.Size());
    }
    if (!threads) {
      while (!joiner.Join(windows[0])) producer.Fetch(windows[0]);
      return;
    }
    if (input.Size() < 0) {
      TWindowFetcher fetcher(producer, windows);
      producer.ParseAhead(windows[0]);
      for (std::size_t k = 0;; ++k) {
        TWindow& joined = windows[k % windows.size()];
        if (joined.Last) {
          joiner.Join(joined);
          return;
        }
        TWindow& parsed = fetcher.Ready(k + 1);
        bool ends = false;
        std::exception_ptr error;
        if (k != 0) producer.GuessLayout(joiner.Layout());
        tbb::parallel_invoke([&] { producer.ParseAhead(parsed); },
                             [&] {
                               try {
                                 ends = joiner.Join(joined);
                               } catch (...) {
                                 error = std::current_exception();
                               }
                             });
        if (error != nullptr) std::rethrow_exception(error);
        if (ends) return;
        fetcher.Release(k);
      }
    }
    tbb::parallel_invoke([&] { producer.ParseAhead(windows[0]); },
                         [&] {
                           if (!windows[0].Last) producer.Fetch(windows[1]);
                         });
    for (std::size_t at = 0, joinedWindows = 0;; at ^= 1, ++joinedWindows) {
      TWindow& joined = windows[at];
      TWindow& parsed = windows[at ^ 1];
      if (joined.Last) {
        joiner.Join(joined);
        return;
      }
      bool ends = false;
      std::exception_ptr error;
      // Until a window is joined, the first frame's title is the better guess.
      if (joinedWindows != 0) producer.GuessLayout(joiner.Layout());
      tbb::parallel_invoke([&] { producer.ParseAhead(parsed); },
                           [&] {
                             try {
                               ends = joiner.Join(joined);
                             } catch (...) {
                               error = std::current_exception();
                               return;
                             }
                             if (!ends && !parsed.Last) producer.Fetch(joined);
                           });
      if (error != nullptr) std::rethrow_exception(error);
      if (ends) return;
    }
  };
  if (threads) {
    parallel.Run(read);
  } else {
    read();
  }
}

// The bytes of a span of an input of size bytes: [begin, end).
struct TSpanBytes {
  std::int64_t Begin = 0, End = 0;
};

TSpanBytes SpanBytes(const TReadSpan& span, std::int64_t size) {
  const std::int64_t begin = std::clamp<std::int64_t>(span.Offset, 0, size);
  const std::int64_t end = span.Bytes < 0 ? size : begin + std::min(span.Bytes, size - begin);
  return {begin, end};
}

// A span is read by offset: a stream, or compressed text, has none.
void RefuseSpan(const TXyzReaderState& reader) {
  if (reader.Span.Offset != 0 || reader.Span.Bytes >= 0) {
    Fail("Only a plain file can be read from an offset: a stream or compressed file cannot");
  }
}

// Bytes in memory as a stream, for compressed bytes handed to the reader.
class TMemoryStream final : public TByteStream {
 public:
  explicit TMemoryStream(std::string_view bytes) : Bytes_(bytes) {}
  std::size_t Read(char* to, std::size_t size) override {
    const std::size_t n = std::min(size, Bytes_.size());
    std::copy_n(Bytes_.data(), n, to);
    Bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view Bytes_;
};

// Reads what is left of stream, raising its errors.
void ReadToTheEnd(TByteStream& stream) {
  try {
    std::vector<char> scratch(std::size_t{1} << 20);
    while (stream.Read(scratch.data(), scratch.size()) != 0) {
    }
  } catch (const std::bad_alloc&) {
  }
}

// Reads source, compressed in the given format (or not at all).
void ReadStream(TCompression compression, std::unique_ptr<TByteStream> source, TXyzReaderState& reader,
                TAtomStore& store, char decimalSeparator, const TParallel& parallel,
                const detail::TReadLayout& layout) {
  std::unique_ptr<TByteStream> text;
  try {
    text = Decompress(compression, std::move(source));
  } catch (const std::bad_alloc&) {
    Fail("Out of memory");
  }
  TStreamInput input(*text);
  try {
    ReadInput(input, reader, store, decimalSeparator, parallel, layout);
  } catch (const TError&) {
    // Damage shows at a checksum, which may come long after the text it
    // garbled: a line that fails to parse in compressed text is told as
    // the damage, where the rest of the data has it.
    if (compression != TCompression::None) {
      ReadToTheEnd(*text);
      // Or a window fetched ahead met it.
      if (input.Failure() != nullptr) std::rethrow_exception(input.Failure());
    }
    throw;
  }
}

// The read of an open descriptor, whatever it holds. Plain text in a regular
// file takes the file's route; a stream, and the text inside compressed
// bytes, come through the same windows in order.
void ReadDescriptor(int fd, const std::string& name, TXyzReaderState& reader, TAtomStore& store,
                    char decimalSeparator, const TParallel& parallel, const detail::TReadLayout& layout) {
  const TInputKind kind = InspectInput(fd, name);
  auto stream = std::make_unique<TDescriptorStream>(fd, name, reader.BytesRead);
  TCompression compression = TCompression::None;
  if (kind.IsStream) {
    try {
      compression = CompressionOf(stream->Peek(kCompressionMagicBytes));
    } catch (const TError&) {
      reader.ErrorLine = 1;
      throw;
    }
  } else {
    std::array<char, kCompressionMagicBytes> head{};
    const ssize_t got = ::pread(fd, head.data(), head.size(), static_cast<off_t>(kind.Start));
    compression = CompressionOf(std::string_view(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0));
    if (compression == TCompression::None) {
      const TSpanBytes span = SpanBytes(reader.Span, kind.Size - kind.Start);
      ::posix_fadvise(fd, kind.Start + span.Begin, span.End - span.Begin, POSIX_FADV_SEQUENTIAL);
      TFileInput input(fd, name, kind.Start + span.Begin, kind.Start + span.End, layout.ReadBytes);
      ReadInput(input, reader, store, decimalSeparator, parallel, layout);
      return;
    }
  }
  RefuseSpan(reader);
  ReadStream(compression, std::move(stream), reader, store, decimalSeparator, parallel, layout);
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


namespace detail {

void ReadXyzAtomsFromBytes(std::string_view bytes, TXyzReaderState& reader, TAtomStore& store, char decimalSeparator,
                           const TParallel& parallel, const TReadLayout& layout) {
  const TEmptyFieldsOnExit emptyFields(reader);
  BeginRead(reader, store);
  const TCompression compression = CompressionOf(bytes.substr(0, kCompressionMagicBytes));
  if (compression == TCompression::None) {
    const TSpanBytes span = SpanBytes(reader.Span, static_cast<std::int64_t>(bytes.size()));
    TMemoryInput input(bytes.substr(static_cast<std::size_t>(span.Begin), static_cast<std::size_t>(span.End - span.Begin)));
    ReadInput(input, reader, store, decimalSeparator, parallel, layout);
    return;
  }
  RefuseSpan(reader);
  ReadStream(compression, std::make_unique<TMemoryStream>(bytes), reader, store, decimalSeparator, parallel, layout);
}

void ReadXyzAtomsFromDescriptor(int fd, const std::string& name, TXyzReaderState& reader, TAtomStore& store,
                                char decimalSeparator, const TParallel& parallel, const TReadLayout& layout) {
  const TEmptyFieldsOnExit emptyFields(reader);
  BeginRead(reader, store);
  ReadDescriptor(fd, name, reader, store, decimalSeparator, parallel, layout);
}

void ReadXyzAtoms(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel,
                  const TReadLayout& layout) {
  const TEmptyFieldsOnExit emptyFields(reader);
  BeginRead(reader, store);
  const std::string& path = reader.XyzFileName;
  const TFileDescriptor file(OpenForReading(path));
  ReadDescriptor(file.Get(), path, reader, store, decimalSeparator, parallel, layout);
}

}  // namespace detail

void ReadXyzAtomsFromBytes(std::string_view bytes, TXyzReaderState& reader, TAtomStore& store, char decimalSeparator,
                           const TParallel& parallel) {
  detail::ReadXyzAtomsFromBytes(bytes, reader, store, decimalSeparator, parallel, detail::TReadLayout{});
}

void ReadXyzAtomsFromDescriptor(int fd, const std::string& name, TXyzReaderState& reader, TAtomStore& store,
                                char decimalSeparator, const TParallel& parallel) {
  detail::ReadXyzAtomsFromDescriptor(fd, name, reader, store, decimalSeparator, parallel, detail::TReadLayout{});
}

void ReadXyzAtoms(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel) {
  detail::ReadXyzAtoms(reader, store, decimalSeparator, parallel, detail::TReadLayout{});
}

void ReadXyzSpan(TXyzReaderState& reader, TAtomStore& store, TReadSpan span, char decimalSeparator,
                 const TParallel& parallel) {
  struct TWholeAgain {
    TXyzReaderState& Reader;
    ~TWholeAgain() { Reader.Span = {}; }
  } const wholeAgain{reader};
  reader.Span = span;
  ReadXyzAtoms(reader, store, decimalSeparator, parallel);
}

}  // namespace vantrel
