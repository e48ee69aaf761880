#include "molecule/PieceJoiner.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <new>
#include <string>

#include "core/Error.h"

namespace vantrel::detail {

namespace {

bool IsBadAlloc(const std::exception_ptr& error) {
  if (error == nullptr) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TPieceJoiner::TPieceJoiner(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator,
                           const TParallel& parallel)
    : Reader_(reader),
      Store_(store),
      Parallel_(parallel),
      DecimalSeparator_(decimalSeparator),
      RecordFrames_(reader.RecordFrames),
      Names_(reader.RecordNames ? &reader.Names : nullptr),
      SpanOffset_(reader.Span.Offset),
      Lines_(std::max<std::int64_t>(reader.Span.FirstLine, 1) - 1),
      Columns_{false, FixedLayout(reader.Columns)} {}

bool TPieceJoiner::Join(TInputWindow& window) {
  try {
    const bool ends = JoinPieces(window);
    CopyPending();
    return ends;
  } catch (...) {
    CopyPending();
    throw;
  }
}

bool TPieceJoiner::JoinPieces(TInputWindow& window) {
  if (window.ParseError != nullptr) RaiseAtLine(window.ParseError, Lines_ + 1);
  // The room for the atoms parsed ahead is taken piece by piece, in order,
  // and filled side by side once the window is joined; its pages are
  // faulted in side by side first, which costs more than the copy.
  std::size_t ahead = 0;
  for (std::size_t i = 0; i < window.PieceCount; ++i) {
    const TInputPiece& piece = *window.Pieces[i];
    if (!piece.IsLongLine && piece.Parsed) ahead += piece.Atoms.Colors.size();
  }
  PrefaultAtomRoom(Store_, ahead, Parallel_);
  Pending_.reserve(window.PieceCount);
  for (std::size_t i = 0; i < window.PieceCount; ++i) {
    TInputPiece& piece = *window.Pieces[i];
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
      Reader_.Summary.ErrorLineText = outcome.ErrorText;
      RaiseAtLine(outcome.Error, Lines_ + 1);
    }
    if (outcome.EndsInput) return true;
  }
  if (window.Error != nullptr) RaiseAtLine(window.Error, Lines_ + 1);
  return window.Last;
}

void TPieceJoiner::CopyPending() {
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
const TPieceOutcome& TPieceJoiner::Settle(TInputPiece& piece) {
  TPieceOutcome& outcome = piece.Outcome;
  if (!piece.IsLongLine && piece.Parsed && !IsBadAlloc(outcome.Error) && GuessedRight(outcome)) {
    const TPieceAtoms& atoms = piece.Atoms;
    // A flag left set by the caller marks the first atom added: copied at once.
    const bool copyNow = Store_.UnmatchedElement;
    const auto at = static_cast<std::size_t>(Store_.AtomCount);
    std::size_t added = 0;
    bool stored = true;
    try {
      if (copyNow) {
        AddColoredAtoms(Store_, atoms.Coords.data(), atoms.Colors.data(), atoms.Colors.size());
        added = static_cast<std::size_t>(Store_.AtomCount) - at;
      } else {
        added = AddAtomRoom(Store_, atoms.Colors.size());
      }
    } catch (const std::bad_alloc&) {
      // No room for the atoms parsed ahead, none of them stored: the piece
      // is read again line by line, which needs less at once.
      stored = false;
    }
    if (stored) {
      if (!copyNow && added != 0) Pending_.push_back({&atoms, at, added});
      if (Names_ != nullptr) Names_->Append(atoms.Names, added);
      return outcome;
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

void TPieceJoiner::ParseByColumns(TInputPiece& piece, TStoreSink& sink) {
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

void TPieceJoiner::Parse(TLineReader<TStoreSink>& lines, TInputPiece& piece) {
  if (piece.IsLongLine) {
    lines.Take(piece.Long);
    piece.Long.Start();  // gives back a huge field at once
  } else {
    lines.Read(piece.Begin, piece.End, piece.ReadableEnd);
  }
}

// A piece parsed ahead by columns guessed that its first line is no title
// and, until its first title, the layout: right when the lines before it agree.
bool TPieceJoiner::GuessedRight(const TPieceOutcome& outcome) const {
  if (!Reader_.Columns.ByColumns()) return true;
  return outcome.ColumnsFrom.AfterCountLine == Columns_.AfterCountLine &&
         (!outcome.UsedLayoutFrom || outcome.ColumnsFrom.Layout == Columns_.Layout);
}

// The frames the piece's count lines open; the first count line of the
// input opens frame 1, which is there from the start.
// pieceOffset: where the piece starts in the input; linesBefore: the lines
// of the file before it.
void TPieceJoiner::NoteFrames(const TPieceOutcome& outcome, std::int32_t base, std::int64_t pieceOffset, std::int64_t linesBefore) {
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

}  // namespace vantrel::detail
