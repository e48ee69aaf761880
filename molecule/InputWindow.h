#pragma once
// A window of the reader's input: the bytes held at once, the buffer they are
// read into, and the pieces its lines are cut into. The producer
// (molecule/WindowProducer.h) fills windows and cuts them; the joiner
// (molecule/PieceJoiner.h) adds their pieces to the store in input order.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/LongLine.h"
#include "molecule/NameColorCache.h"
#include "molecule/PieceOutcome.h"

namespace vantrel::detail {

// Zeroed bytes after the data of a window buffer, so a coordinate near its end
// can still be loaded whole (see TextToSingleInBuffer).
inline constexpr std::size_t kWindowPadding = 16;

// A piece of a window: lines parsed side by side with other pieces (or, on
// one thread, by the join), or one line that streamed through the windows.
struct TInputPiece {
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
  // into it would fault them one by one. Raises std::bad_alloc.
  void Reserve(std::size_t capacity, bool threads);

 private:
  void Release();

  std::unique_ptr<char[]> Small_;
  std::size_t MappedBytes_ = 0;  // of a large buffer's mapping; 0 for a small one
  char* Data_ = nullptr;
  std::size_t Capacity_ = 0;
};

// One window of the input and the pieces made of it.
struct TInputWindow {
  std::string_view Bytes;
  std::int64_t Offset = 0;  // of Bytes in the input
  const char* ReadableEnd = nullptr;
  bool Ended = false;        // the input ends with these bytes
  std::exception_ptr Error;  // the input could not be read past these bytes
  bool Last = false;         // no window follows
  std::exception_ptr ParseError;  // parsing ahead failed: none of the pieces counts
  std::vector<std::unique_ptr<TInputPiece>> Pieces;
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
  TInputPiece& NewPiece() {
    if (PieceCount == Pieces.size()) Pieces.push_back(std::make_unique<TInputPiece>());
    TInputPiece& piece = *Pieces[PieceCount++];
    piece.IsLongLine = false;
    piece.Parsed = false;
    return piece;
  }
};

}  // namespace vantrel::detail
