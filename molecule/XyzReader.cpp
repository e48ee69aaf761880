// The reader's entries and its read loop. The rooms it runs on: where the
// windows come from (WindowSource.h), the window and its pieces
// (InputWindow.h), cutting and parsing ahead (WindowProducer.h), joining in
// input order (PieceJoiner.h), and the line grammar (LineGrammar.h,
// LineReader.h).

#include "molecule/XyzReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/Decompressor.h"
#include "molecule/InputSource.h"
#include "molecule/InputWindow.h"
#include "molecule/LineGrammar.h"
#include "molecule/LineReader.h"
#include "molecule/PieceJoiner.h"
#include "molecule/WindowProducer.h"
#include "molecule/WindowSource.h"

namespace vantrel {

namespace {

using namespace detail;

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

// What every read does first: no atoms, frame 1 starting at 0.
void BeginRead(TXyzReaderState& reader, TAtomStore& store) {
  store.AtomCount = 0;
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

// What the first window of every read sets up: the layout guessed for
// --columns auto and the room to reserve (failing to reserve it is no line's
// error).
void BeginWindows(const TInputWindow& first, TWindowSource& input, TXyzReaderState& reader, TAtomStore& store,
                  TWindowProducer& producer) {
  if (reader.Columns.Kind == TColumnChoice::TKind::Auto) producer.GuessLayout(LayoutOfFirstFrame(first.Bytes));
  if (!(first.Bytes.empty() && first.Error != nullptr)) ReserveForInput(store, first.Bytes, input.Size());
}

// Joins one window into the store while the next one's pieces are parsed
// beside it, then, on the joining thread and unless the read ends there, runs
// next. True when the read ends.
template <class TNext>
bool JoinWhileParsing(TWindowProducer& producer, TPieceJoiner& joiner, TInputWindow& joined, TInputWindow& parsed,
                      bool firstJoin, const TNext& next) {
  bool ends = false;
  std::exception_ptr error;
  // Until a window is joined, the first frame's title is the better guess.
  if (!firstJoin) producer.GuessLayout(joiner.Layout());
  tbb::parallel_invoke([&] { producer.ParseAhead(parsed); },
                       [&] {
                         try {
                           ends = joiner.Join(joined);
                         } catch (...) {
                           error = std::current_exception();
                           return;
                         }
                         if (!ends) next();
                       });
  if (error != nullptr) std::rethrow_exception(error);
  return ends;
}

// A stream's windows with threads, as its fetcher hands them over: while one
// window's pieces are parsed side by side, the window before is joined.
void JoinFetchedWindows(TWindowFetcher& fetcher, TWindowSource& input, TXyzReaderState& reader, TAtomStore& store,
                        TWindowProducer& producer, TPieceJoiner& joiner,
                        std::array<TInputWindow, TWindowFetcher::kWindows>& windows) {
  BeginWindows(fetcher.Ready(0), input, reader, store, producer);
  producer.ParseAhead(windows[0]);
  for (std::size_t k = 0;; ++k) {
    TInputWindow& joined = windows[k % windows.size()];
    if (joined.Last) {
      joiner.Join(joined);
      return;
    }
    if (JoinWhileParsing(producer, joiner, joined, fetcher.Ready(k + 1), k == 0, [] {})) return;
    fetcher.Release(k);
  }
}

// The one read loop, for files, streams and memory alike. On one thread: a
// window is read, then its lines parsed into the store. With threads: while
// one window's pieces are parsed side by side, the window before is joined
// into the store and its buffer filled with the window after (a stream's
// windows are fetched by a TWindowFetcher meanwhile).
void ReadInput(TWindowSource& input, TXyzReaderState& reader, TAtomStore& store, char decimalSeparator,
               const TParallel& parallel, const detail::TReadLayout& layout) {
  const bool threads = !parallel.Sequential() && (input.Size() < 0 || input.Size() >= layout.ThreadsFromBytes);
  TWindowProducer producer(input, layout, threads ? parallel.Threads() : 0, decimalSeparator, reader.RecordFrames,
                           reader.RecordNames, reader.BytesRead, reader.Columns, reader.Summary.Head);
  TPieceJoiner joiner(reader, store, decimalSeparator, parallel);
  // Two windows for a file, all four for a stream (see TWindowFetcher).
  std::array<TInputWindow, TWindowFetcher::kWindows> windows;
  if (threads && input.Size() < 0) {
    // Started before the threads are: a writer waiting on a full pipe would
    // wait for them too.
    TWindowFetcher fetcher(producer, windows);
    parallel.Run([&] { JoinFetchedWindows(fetcher, input, reader, store, producer, joiner, windows); });
    return;
  }
  const auto begin = [&] {
    producer.Fetch(windows[0]);
    BeginWindows(windows[0], input, reader, store, producer);
  };
  if (!threads) {
    begin();
    while (!joiner.Join(windows[0])) producer.Fetch(windows[0]);
    return;
  }
  parallel.Run([&] {
    begin();
    tbb::parallel_invoke([&] { producer.ParseAhead(windows[0]); },
                         [&] {
                           if (!windows[0].Last) producer.Fetch(windows[1]);
                         });
    for (std::size_t at = 0, joinedWindows = 0;; at ^= 1, ++joinedWindows) {
      TInputWindow& joined = windows[at];
      TInputWindow& parsed = windows[at ^ 1];
      if (joined.Last) {
        joiner.Join(joined);
        return;
      }
      const auto refill = [&] {
        if (!parsed.Last) producer.Fetch(joined);
      };
      if (JoinWhileParsing(producer, joiner, joined, parsed, joinedWindows == 0, refill)) return;
    }
  });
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
  const std::unique_ptr<TByteStream> text = Decompress(compression, std::move(source));
  TStreamSource input(*text);
  try {
    ReadInput(input, reader, store, decimalSeparator, parallel, layout);
  } catch (...) {
    // Damage shows at a checksum, which may come long after the text it
    // garbled: a line that fails to parse in compressed text is told as
    // the damage, where the rest of the data has it, at the same line.
    if (compression != TCompression::None) {
      const std::int64_t line = AsError(std::current_exception()).Place().Line;
      try {
        ReadToTheEnd(*text);
      } catch (...) {
        RaiseAtLine(std::current_exception(), line);
      }
      // Or a window fetched ahead met it.
      if (input.Failure() != nullptr) RaiseAtLine(input.Failure(), line);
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
  auto stream = std::make_unique<TDescriptorStream>(fd, name, reader.BytesRead, reader.StreamPatienceMs);
  TCompression compression = TCompression::None;
  if (kind.IsStream) {
    try {
      compression = CompressionOf(stream->Peek(kCompressionMagicBytes));
    } catch (TError& error) {
      error.Place().Line = 1;
      throw;
    }
  } else {
    std::array<char, kCompressionMagicBytes> head{};
    const ssize_t got = ::pread(fd, head.data(), head.size(), static_cast<off_t>(kind.Start));
    compression = CompressionOf(std::string_view(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0));
    if (compression == TCompression::None) {
      const TSpanBytes span = SpanBytes(reader.Span, kind.Size - kind.Start);
      ::posix_fadvise(fd, kind.Start + span.Begin, span.End - span.Begin, POSIX_FADV_SEQUENTIAL);
      TFileSource input(fd, name, kind.Start + span.Begin, kind.Start + span.End, layout.ReadBytes);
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
    TMemorySource input(bytes.substr(static_cast<std::size_t>(span.Begin), static_cast<std::size_t>(span.End - span.Begin)));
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
