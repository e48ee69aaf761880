#pragma once
// Notes that tell a user why a read found nothing to draw, or why it stopped
// where it did, from what the read passed over (TReadSummary). They go beside
// the reader's own message, never in its place.

#include <string>

#include "molecule/XyzReader.h"

namespace vantrel {

// For a read that found no atom: what it skipped and what may read it.
//   "no atom line (exactly four fields); 1,000 lines of 7 fields skipped; try --columns auto"
//   "no atom line: the input looks like lz4 data, which is not read; decompress it first"
std::string NoAtomNote(const TXyzReaderState& reader);

// For a read that stopped at errorLine (its error's place), a line that is an
// extended XYZ title (it holds Properties= or Lattice=) read by the viewer's
// rule; "" otherwise.
//   "line 2 is an extended XYZ title (Properties=), read as an atom line of four fields; try --columns auto"
std::string TitleLineNote(const TXyzReaderState& reader, std::int64_t errorLine);

// 1234567 -> "1,234,567".
std::string GroupedCount(std::int64_t count);

}  // namespace vantrel
