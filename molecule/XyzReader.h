#pragma once
// Reads an .xyz file into the atom store. Lines of exactly four fields (name,
// x, y, z) become atoms; every other line is skipped. Errors are raised as
// TError with the user's message; the atoms read before an error stay.
//
// The text is bytes, no encoding. A line ends at LF or CR LF; a lone CR is
// dropped and does not end the line. A Ctrl-Z (26) as the first byte of a line
// ends the input. Lines are trimmed of bytes 0..32; a trimmed line starting
// with "#" is a comment; empty lines are skipped.
//   "  C\t1.5 -2 3\r\n"   -> atom C at (1.5, -2, 3)
//   "\"C 1\" \"2\" 3 4"   -> atom "C 1" at (2, 3, 4)
//   "H 1 2 3 0.5"         -> skipped (five fields)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/AtomStore.h"

namespace vantrel {

struct TXyzReaderState {
  std::string XyzFileName;
  // The fields of the line SplitFields split last. A read empties LineFields
  // when it ends, whatever ends it; FieldCount then still holds the field count
  // of the last line the read split.
  std::vector<std::string> LineFields;
  std::int32_t FieldCount = 0;
};

// Trims bytes 0..32 from both ends of line and splits it into LineFields /
// FieldCount: fields are separated by runs of bytes 1..32, a NUL ends the line.
// A field starting with a double quote runs to the next quote not doubled
// ("" inside stands for one quote; unclosed runs to the end of the line) and
// the next field starts right after it:  "a b"c ""  -> [a b] [c] [].
void SplitFields(std::string_view line, TXyzReaderState& reader);

// Empties the store and reads reader.XyzFileName. Opening never blocks and
// never reads standard input. Messages:
//   empty name                      "I/O error 6"
//   no such file                    "File not found"
//   a folder of the path is missing,
//   or a file is used as a folder   "Invalid filename"
//   too many open files             "Too many open files"
//   no permission                   "File access denied"
//   a directory                     "I/O error 21"
//   a FIFO, device or socket, or a
//   name holding a NUL byte         "I/O error 22" (EINVAL)
//   any other system error          "I/O error <errno>"
// and the conversion messages of TextToSingle (core/NumberText.h).
void ReadXyzAtoms(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator);

// The same over bytes already in memory (for tests and fuzzing); no file is opened.
void ReadXyzAtomsFromBytes(std::string_view bytes, TXyzReaderState& reader, TAtomStore& store,
                           char decimalSeparator);

}  // namespace vantrel
