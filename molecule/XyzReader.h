#pragma once
// Reads an .xyz file into the atom store. Lines of exactly four fields (name,
// x, y, z) become atoms; every other line is skipped. Errors are raised as
// TError with the user's message; the atoms read before an error stay.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/AtomStore.h"

namespace vantrel {

struct TXyzReaderState {
  std::string XyzFileName;
  std::vector<std::string> LineFields;
  std::int32_t FieldCount = 0;
};

// Trims bytes 0..32 from both ends of line and splits it into LineFields /
// FieldCount by the field rules (blank runs, quoted fields, a NUL ends the line).
void SplitFields(std::string_view line, TXyzReaderState& reader);

// Empties the store and reads reader.XyzFileName.
void ReadXyzAtoms(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator);

// The same over bytes already in memory (for tests and fuzzing); no file is opened.
void ReadXyzAtomsFromBytes(std::string_view bytes, TXyzReaderState& reader, TAtomStore& store,
                           char decimalSeparator);

}  // namespace vantrel
