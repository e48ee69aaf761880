#pragma once
// Which fields of a line make an atom, when a caller chooses them instead of
// the viewer's rule (exactly four fields: name, x, y, z), and the extended XYZ
// title line that names them frame by frame:
//   12
//   Lattice="5 0 0 0 5 0 0 0 5" Properties=species:S:1:pos:R:3:forces:R:3 energy=-3.5 pbc="T T T"
//   C 0.1 0.2 0.3 0.01 0.02 0.03
// Properties lists name:type:count triples in column order; "species" (or
// "element") holds the name, "pos" the three coordinates, so the atom lines of
// that frame are the lines of exactly 1 + 3 + 3 = 7 fields, named by field 1,
// placed by fields 2..4.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The reader's column option, as a user writes it: "auto" or "N,X,Y,Z".
struct TColumnChoice {
  enum class TKind : std::uint8_t {
    Four,   // the viewer's rule
    Auto,   // each frame's title line's Properties; a frame without them has four fields
    Fixed,  // the fields below, on every line with at least as many fields
  };
  TKind Kind = TKind::Four;
  std::array<std::int32_t, 4> Fields{};  // 1-based: name, x, y, z; with Fixed
  bool ByColumns() const { return Kind != TKind::Four; }
  friend bool operator==(const TColumnChoice&, const TColumnChoice&) = default;
};

// Reads "auto" or four different field numbers from 1, "N,X,Y,Z". False with
// problem set when text is neither:  "2,3,4,1" -> Fixed {2, 3, 4, 1}.
bool ParseColumnChoice(std::string_view text, TColumnChoice& choice, std::string& problem);
// The text ParseColumnChoice reads back: "auto", "2,3,4,1"; "" for Four.
std::string ColumnChoiceText(const TColumnChoice& choice);

// Where an atom line's name and coordinates are and how many fields it has.
struct TColumnLayout {
  std::array<std::int32_t, 4> Columns{0, 1, 2, 3};  // 0-based: name, x, y, z
  std::int32_t Fields = 4;
  bool AtLeast = false;  // Fields or more (a fixed choice), else exactly Fields
  bool IsAtomLine(std::int32_t fieldCount) const { return AtLeast ? fieldCount >= Fields : fieldCount == Fields; }
  friend bool operator==(const TColumnLayout&, const TColumnLayout&) = default;
};

// The layout of a Fixed choice, or of a frame that names no Properties.
TColumnLayout FixedLayout(const TColumnChoice& choice);

// The layout a title line's Properties give; the four fields of the viewer's
// rule when the title has no Properties key (as extended XYZ reads such a
// frame). Raises TError when Properties are not name:type:count triples or
// lack a name column or a pos column of three values.
TColumnLayout TitleLayout(std::string_view title);
// The same for a caller to whom a malformed title is an answer: false with
// the message in problem, layout then unspecified.
bool TryTitleLayout(std::string_view title, TColumnLayout& layout, std::string& problem);

// "Properties" or "Lattice" when the line is an extended XYZ title, one of
// whose pairs has that key and "="; the first such key; "" otherwise.
std::string ExtendedXyzTitleKey(std::string_view line);

struct TTitlePair {
  std::string Key, Value;
  friend bool operator==(const TTitlePair&, const TTitlePair&) = default;
};

// The key=value pairs of a title line, as extended XYZ writes them: pairs part
// at blanks; a value (or key) may be in double or single quotes, braces or
// brackets, inside which blanks belong to it; a backslash takes the next byte
// as it is; a key without "=" has the value "T".
//   a=1 Lattice="5 0 0" b = {x y} c  -> (a,1) (Lattice,5 0 0) (b,x y) (c,T)
std::vector<TTitlePair> TitlePairs(std::string_view title);

}  // namespace vantrel
