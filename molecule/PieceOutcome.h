#pragma once
// What parsing a piece of the input leaves for the join: its outcome (lines,
// frames, skipped lines, the error that stopped it) and the sinks its atoms
// go to, straight into the store or into the piece's own arrays until the
// join adds them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/AtomColor.h"
#include "molecule/AtomNames.h"
#include "molecule/AtomStore.h"
#include "molecule/ExtendedXyz.h"
#include "molecule/XyzReader.h"

namespace vantrel::detail {

// Read by columns, what a line's meaning depends on from the lines before it:
// whether it is a frame's title, and which fields make an atom.
struct TColumnState {
  bool AfterCountLine = false;
  TColumnLayout Layout;
  friend bool operator==(const TColumnState&, const TColumnState&) = default;
};

inline std::size_t FieldCountEntry(std::int32_t count) {
  return std::min(static_cast<std::size_t>(std::max(count, 0)), TReadSummary::kFieldCounts - 1);
}

// What parsing a piece of the input leaves for the join, which alone knows
// what came before the piece: line numbers, frames and the store are the
// join's. Everything here counts from the piece's start.
struct TPieceOutcome {
  std::int64_t Lines = 0;  // lines taken whole
  std::int32_t FieldCount = -1;  // of the last line split; -1: none was
  std::int64_t Atoms = 0;
  // Count lines: whether one is a frame's title depends on the line before,
  // which for the piece's first lines lies in another piece. So the lines
  // that open the piece one after another and could be count lines are only
  // counted; every later count line is known for sure.
  std::int64_t LeadingCountLines = 0;
  std::vector<std::int32_t> CountLineAtoms;  // the piece's atoms before each later count line
  // Byte offsets in the piece of the leading candidates and of the later count
  // lines, and the later ones' line numbers in the piece; kept with frames only.
  std::vector<std::int64_t> LeadingCountOffsets;
  std::vector<TFramePlace> CountLinePlaces;
  bool EndsInCountLine = false;
  bool EndsInput = false;  // at a Ctrl-Z opening line Lines + 1
  std::exception_ptr Error;  // raised at line Lines + 1
  std::string ErrorText;     // that line's first bytes, when it lay in the piece
  std::array<std::int64_t, TReadSummary::kFieldCounts> SkippedLines{};
  // By columns: the state the piece was parsed from (a guess, when parsed
  // ahead of the join), whether any line before its first title was judged
  // by that state's layout, and the state after its last line, whose layout
  // is the one it was parsed from unless a title set it.
  TColumnState ColumnsFrom;
  bool UsedLayoutFrom = false;
  bool TitleSetLayout = false;
  TColumnState ColumnsAfter;

  void Reset() {
    Lines = 0;
    FieldCount = -1;
    Atoms = 0;
    LeadingCountLines = 0;
    CountLineAtoms.clear();
    LeadingCountOffsets.clear();
    CountLinePlaces.clear();
    EndsInCountLine = false;
    EndsInput = false;
    Error = nullptr;
    ErrorText.clear();
    SkippedLines.fill(0);
    ColumnsFrom = {};
    UsedLayoutFrom = false;
    TitleSetLayout = false;
    ColumnsAfter = {};
  }
};

// Atoms go straight into the store, as line by line reading adds them.
class TStoreSink {
 public:
  // names: where the names of the atoms stored go, or nullptr.
  TStoreSink(TAtomStore& store, TAtomNames* names) : Store_(store), Names_(names) {}
  void Add(std::string_view name, TAtomColor color, float x, float y, float z) {
    const std::int32_t before = Store_.AtomCount;
    AddColoredAtom(Store_, color, x, y, z);
    // An atom past the store's limit is dropped, and so is its name.
    if (Names_ != nullptr && Store_.AtomCount != before) Names_->Add(name);
    ++Added_;
  }
  std::int64_t Count() const { return Added_; }

 private:
  TAtomStore& Store_;
  TAtomNames* Names_;
  std::int64_t Added_ = 0;
};

// Atoms of a piece parsed ahead of the join, kept until the join adds them.
struct TPieceAtoms {
  std::vector<float> Coords;
  std::vector<TAtomColor> Colors;
  TAtomNames Names;  // when the read records them
};

class TBufferSink {
 public:
  TBufferSink(TPieceAtoms& atoms, bool recordNames) : Atoms_(atoms), RecordNames_(recordNames) {}
  void Add(std::string_view name, TAtomColor color, float x, float y, float z) {
    Atoms_.Coords.insert(Atoms_.Coords.end(), {x, y, z});
    Atoms_.Colors.push_back(color);
    if (RecordNames_) Atoms_.Names.Add(name);
  }
  std::int64_t Count() const { return static_cast<std::int64_t>(Atoms_.Colors.size()); }

 private:
  TPieceAtoms& Atoms_;
  bool RecordNames_;
};

}  // namespace vantrel::detail
