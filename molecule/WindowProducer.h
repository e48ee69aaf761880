#pragma once
// The producing side of a read: windows taken from their source, their lines
// cut into pieces (a line too long for a window streams through as a piece of
// its own), and with threads the pieces parsed side by side ahead of the
// join; a stream's windows fetched on a thread of its own.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "molecule/ExtendedXyz.h"
#include "molecule/InputWindow.h"
#include "molecule/LongLine.h"
#include "molecule/PieceOutcome.h"
#include "molecule/WindowSource.h"
#include "molecule/XyzReader.h"

namespace vantrel::detail {

class TWindowProducer {
 public:
  // threads: 0 when the pieces are left to the join on the calling thread.
  // head gathers the input's first bytes (TReadSummary::Head).
  TWindowProducer(TWindowSource& source, const TReadLayout& layout, int threads, char decimalSeparator,
                  bool recordFrames, bool recordNames, std::atomic<std::uint64_t>* bytesRead,
                  const TColumnChoice& columns, std::string& head);

  // The layout that pieces parsed ahead assume their first lines have. Set
  // while no piece is parsed.
  void GuessLayout(const TColumnLayout& layout) { LayoutGuess_ = layout; }

  // The next window and its pieces, not yet parsed. Never throws: what fails
  // is left in the window, to be raised in order.
  void Fetch(TInputWindow& window);

  // With threads, parses the window's pieces side by side into their own
  // buffers; on one thread the join parses them into the store. Never throws:
  // a failure is left in the window, to be raised before any of its pieces.
  void ParseAhead(TInputWindow& window);

 private:
  void Fill(TInputWindow& window);
  void EmitLongLine(TInputWindow& window);
  void FeedLong(std::string_view bytes);
  void KeepHead(std::string_view fresh);
  void Cut(TInputWindow& window, const char* begin, const char* end);
  void Parse(TInputPiece& piece);
  void ParseByColumns(TInputPiece& piece, TBufferSink& sink);

  TWindowSource& Source_;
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

// Fetches a stream's windows on a thread of its own, each as soon as the
// window whose buffer it takes has been joined. A stream's bytes come at the
// pace of its writer or its decoder, which so never waits for the parsing:
// a pipe holds far less than a window, and a writer that must wait stops.
// Window k, from 0, takes the buffer of windows[k % 4]; fetching starts at
// once, so the writer runs on while the caller starts its threads.
class TWindowFetcher {
 public:
  static constexpr std::size_t kWindows = 4;

  TWindowFetcher(TWindowProducer& producer, std::array<TInputWindow, kWindows>& windows);
  ~TWindowFetcher();
  TWindowFetcher(const TWindowFetcher&) = delete;
  TWindowFetcher& operator=(const TWindowFetcher&) = delete;

  // Window k, from 0, once fetched; the window before it is not the last.
  TInputWindow& Ready(std::size_t k);
  // Window k is joined: its buffer may take window k + kWindows.
  void Release(std::size_t k);

 private:
  void Run();

  TWindowProducer& Producer_;
  std::array<TInputWindow, kWindows>& Windows_;
  std::thread Thread_;
  bool Inline_ = false;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  bool Stop_ = false;
  std::size_t Fetched_ = 0;   // windows [0, Fetched_) are fetched
  std::size_t Released_ = 0;  // windows [0, Released_) are joined
};

}  // namespace vantrel::detail
