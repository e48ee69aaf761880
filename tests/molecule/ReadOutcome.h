#pragma once
// Everything a read leaves that a later step may look at, so that two routes
// through the reader (a file, a stream, memory; windows, pieces, threads) can
// be held to each other: the message and line of the error, the frames, the
// last field count, the lines skipped, the names, and the atoms bit for bit
// with their colours.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"

namespace vantrel::testing {

struct TReadOutcome {
  std::string Message;
  std::int64_t ErrorLine = 0;
  std::vector<std::int32_t> FrameStarts;
  std::vector<TFramePlace> FramePlaces;
  std::int32_t FieldCount = 0;
  bool LineFieldsEmpty = false;
  bool UnmatchedElement = false;
  std::vector<std::uint32_t> CoordBits;  // x, y, z of each atom, as bits: -0 is not 0, a NaN is itself
  std::vector<TAtomColor> Colors;
  std::vector<std::string> Names;  // when recorded
  std::array<std::int64_t, TReadSummary::kFieldCounts> SkippedLines{};
  friend bool operator==(const TReadOutcome&, const TReadOutcome&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const TReadOutcome& o) {
  out << "message '" << o.Message << "' line " << o.ErrorLine << " fields " << o.FieldCount << " atoms "
      << o.Colors.size() << " frames";
  for (const std::int32_t f : o.FrameStarts) out << ' ' << f;
  out << " skipped";
  for (const std::int64_t n : o.SkippedLines) out << ' ' << n;
  out << " at";
  for (const TFramePlace& f : o.FramePlaces) out << ' ' << f.Offset << ':' << f.Line;
  return out;
}

// Runs read() and takes what reader and store then hold, a TError it raises
// as Message and ErrorLine. The atoms taken are AtomCount's, or keptAtoms
// when more, so stale entries an earlier load left past AtomCount are part
// of the outcome (zeros where the store holds fewer).
template <class TRead>
TReadOutcome ReadOutcome(const TXyzReaderState& reader, const TAtomStore& store, TRead&& read,
                         std::size_t keptAtoms = 0) {
  TReadOutcome o;
  try {
    read();
  } catch (const TError& e) {
    o.Message = e.what();
    o.ErrorLine = e.Place().Line;
  }
  o.FrameStarts = reader.FrameStarts;
  o.FramePlaces = reader.FramePlaces;
  o.FieldCount = reader.FieldCount;
  o.LineFieldsEmpty = reader.LineFields.empty();
  o.UnmatchedElement = store.UnmatchedElement;
  o.SkippedLines = reader.Summary.SkippedLines;
  const std::size_t atoms = std::max(static_cast<std::size_t>(store.AtomCount), keptAtoms);
  o.CoordBits.resize(3 * atoms);
  for (std::size_t i = 0; i < 3 * atoms && i < store.AtomCoords.size(); ++i) {
    o.CoordBits[i] = std::bit_cast<std::uint32_t>(store.AtomCoords[i]);
  }
  const std::size_t colors = std::min(atoms, store.AtomColors.size());
  o.Colors.assign(store.AtomColors.begin(), store.AtomColors.begin() + static_cast<std::ptrdiff_t>(colors));
  o.Colors.resize(atoms);
  for (std::size_t i = 0; i < reader.Names.Count(); ++i) o.Names.emplace_back(reader.Names[i]);
  return o;
}

}  // namespace vantrel::testing
