#pragma once
// Base colours of atoms, chosen from the atom's name by an ordered table of
// substring rules: two-letter rules first, the first matching rule wins.

#include <bit>
#include <cstdint>
#include <string_view>

namespace vantrel {

// Red, green and blue, 0..255 each, a byte each and a zero byte: four bytes an
// atom rather than twelve for three 32-bit channels, 80 MB less for ten
// million atoms. Every colour stored is a rule's or kUnmatchedColor, constants
// the compiler refuses unless each channel fits in its byte.
struct alignas(4) TAtomColor {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t Unused = 0;  // always 0, so equal colours are equal words
  // One compare of the word: the painters ask this for every disc they fill.
  friend bool operator==(TAtomColor a, TAtomColor b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  }
};
static_assert(sizeof(TAtomColor) == 4);

// Stores red, green and blue as they are: each must be 0..255.
void SetRGB(TAtomColor& color, std::int32_t red, std::int32_t green, std::int32_t blue);

// On a match, color := the rule's colour. Otherwise color is left untouched and
// unmatchedElement becomes true (it is never cleared here).
void ElementColor(std::string_view name, TAtomColor& color, bool& unmatchedElement);

inline constexpr TAtomColor kUnmatchedColor{255, 100, 200};

// ElementColor's answer for a name fed in pieces, which need not be kept: the
// rules are substring tests of one or two bytes, so it is enough to note, as
// the bytes go by, which of the rules' texts have occurred.
//   Feed("xxN"), Feed("axx") -> "xxNaxx" holds "Na": sodium's colour.
class TNameColorScan {
 public:
  void Start() { *this = TNameColorScan(); }
  void Feed(std::string_view bytes);
  // The first matching rule's colour, or kUnmatchedColor.
  TAtomColor Color() const;

 private:
  std::uint64_t OneByte_ = 0, TwoBytes_ = 0;  // a bit for each rule text seen
  unsigned char Previous_ = 0;                // the last byte fed; 0 begins no rule text
};

// The colour an atom of this name is stored with: the first matching rule's,
// or kUnmatchedColor when none matches.
TAtomColor AtomColorOf(std::string_view name);

}  // namespace vantrel
