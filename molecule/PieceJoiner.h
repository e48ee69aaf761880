#pragma once
// The joining side of a read: the windows' pieces added to the store in input
// order, with what reading line by line keeps (line numbers, frames, the last
// field count, the first error and where the input ends), whatever the
// number of threads and however the input was cut.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/Parallel.h"
#include "molecule/AtomNames.h"
#include "molecule/AtomStore.h"
#include "molecule/ExtendedXyz.h"
#include "molecule/InputWindow.h"
#include "molecule/LineReader.h"
#include "molecule/NameColorCache.h"
#include "molecule/PieceOutcome.h"
#include "molecule/XyzReader.h"

namespace vantrel::detail {

class TPieceJoiner {
 public:
  TPieceJoiner(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel);

  // By columns, the layout after the last line joined.
  const TColumnLayout& Layout() const { return Columns_.Layout; }

  // True when the read ends with this window; raises the first error in it.
  // Whatever ends the join, the atoms it took are in the store.
  bool Join(TInputWindow& window);

 private:
  // A piece's atoms parsed ahead, to be copied into the store's room at At.
  struct TPendingCopy {
    const TPieceAtoms* Atoms;
    std::size_t At;
    std::size_t Count;
  };

  bool JoinPieces(TInputWindow& window);
  void CopyPending();
  const TPieceOutcome& Settle(TInputPiece& piece);
  void ParseByColumns(TInputPiece& piece, TStoreSink& sink);
  static void Parse(TLineReader<TStoreSink>& lines, TInputPiece& piece);
  bool GuessedRight(const TPieceOutcome& outcome) const;
  void NoteFrames(const TPieceOutcome& outcome, std::int32_t base, std::int64_t pieceOffset, std::int64_t linesBefore);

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

}  // namespace vantrel::detail
