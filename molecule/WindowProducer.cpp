#include "molecule/WindowProducer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "core/Error.h"
#include "molecule/LineReader.h"
#include "molecule/NameColorCache.h"

namespace vantrel::detail {

TWindowProducer::TWindowProducer(TWindowSource& source, const TReadLayout& layout, int threads,
                                 char decimalSeparator, bool recordFrames, bool recordNames,
                                 std::atomic<std::uint64_t>* bytesRead, const TColumnChoice& columns,
                                 std::string& head)
    : Source_(source),
      WindowBytes_(std::max<std::size_t>(threads == 0        ? layout.WindowBytesOnOneThread
                                         : source.Size() < 0 ? layout.StreamWindowBytes
                                                             : layout.WindowBytes,
                                         1)),
      // A stream has twice a file's windows in flight (see TWindowFetcher),
      // so each is half a file's at most: it holds what a file holds.
      LargestWindowBytes_(threads == 0        ? WindowBytes_
                          : source.Size() < 0 ? std::max(WindowBytes_, layout.WindowBytes / 2)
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

void TWindowProducer::Fetch(TInputWindow& window) {
  window.Reset();
  try {
    Fill(window);
  } catch (...) {
    window.PieceCount = 0;
    window.Error = std::current_exception();
    window.Last = true;
  }
  // A stream's windows start small, so that parsing starts soon, and grow
  // to a file's, so that a long stream is handed out in as few windows.
  WindowBytes_ = std::min(2 * WindowBytes_, LargestWindowBytes_);
}

void TWindowProducer::ParseAhead(TInputWindow& window) {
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
    window.ParseError = std::current_exception();
  }
}

void TWindowProducer::Fill(TInputWindow& window) {
  const std::string_view carried = Streaming_ ? std::string_view() : Tail_;
  Source_.Next(window, carried, WindowBytes_, Threads_);
  // A stream counts the bytes it takes in itself: of compressed input,
  // those on disk, which its size counts.
  if (BytesRead_ != nullptr && Source_.Size() >= 0) {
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

void TWindowProducer::EmitLongLine(TInputWindow& window) {
  TInputPiece& piece = window.NewPiece();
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
void TWindowProducer::FeedLong(std::string_view bytes) {
  Long_.Feed(bytes);
  if (!Columns_.ByColumns() || LongTextCut_) return;
  if (LongText_.size() + bytes.size() > kLongestLineByColumns) {
    LongTextCut_ = true;
    std::string().swap(LongText_);
    return;
  }
  LongText_.append(bytes);
}

void TWindowProducer::KeepHead(std::string_view fresh) {
  if (Head_.size() < TReadSummary::kHeadBytes) {
    Head_.append(fresh.substr(0, TReadSummary::kHeadBytes - Head_.size()));
  }
}

void TWindowProducer::Cut(TInputWindow& window, const char* begin, const char* end) {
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
    TInputPiece& piece = window.NewPiece();
    piece.Offset = window.Offset + (p - window.Bytes.data());
    piece.Begin = p;
    piece.End = pieceEnd;
    piece.ReadableEnd = window.ReadableEnd;
    p = pieceEnd;
  }
}

void TWindowProducer::Parse(TInputPiece& piece) {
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
void TWindowProducer::ParseByColumns(TInputPiece& piece, TBufferSink& sink) {
  ReadLinesByColumns(piece.Outcome, sink, *piece.Colors, DecimalSeparator_, RecordFrames_,
                     {Columns_.Kind == TColumnChoice::TKind::Auto, {false, LayoutGuess_}}, piece.Begin, piece.End,
                     piece.ReadableEnd);
}

TWindowFetcher::TWindowFetcher(TWindowProducer& producer, std::array<TInputWindow, kWindows>& windows)
    : Producer_(producer), Windows_(windows) {
  try {
    Thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    Inline_ = true;  // no thread to be had: fetched when wanted
  }
}

TWindowFetcher::~TWindowFetcher() {
  {
    const std::lock_guard lock(Mutex_);
    Stop_ = true;
  }
  Changed_.notify_all();
  if (Thread_.joinable()) Thread_.join();
}

TInputWindow& TWindowFetcher::Ready(std::size_t k) {
  TInputWindow& window = Windows_[k % kWindows];
  if (Inline_) {
    Producer_.Fetch(window);
    return window;
  }
  std::unique_lock lock(Mutex_);
  Changed_.wait(lock, [&] { return Fetched_ > k; });
  return window;
}

void TWindowFetcher::Release(std::size_t k) {
  {
    const std::lock_guard lock(Mutex_);
    Released_ = k + 1;
  }
  Changed_.notify_all();
}

void TWindowFetcher::Run() {
  for (std::size_t k = 0;; ++k) {
    {
      std::unique_lock lock(Mutex_);
      Changed_.wait(lock, [&] { return Stop_ || k < Released_ + kWindows; });
      if (Stop_) return;
    }
    TInputWindow& window = Windows_[k % kWindows];
    Producer_.Fetch(window);
    {
      const std::lock_guard lock(Mutex_);
      Fetched_ = k + 1;
    }
    Changed_.notify_all();
    if (window.Last) return;
  }
}

}  // namespace vantrel::detail
