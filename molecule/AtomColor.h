#pragma once
// Base colours of atoms, chosen from the atom's name by an ordered table of
// substring rules: two-letter rules first, the first matching rule wins.

#include <cstdint>
#include <string_view>

namespace vantrel {

struct TAtomColor {
  std::int32_t R = 0;
  std::int32_t G = 0;
  std::int32_t B = 0;
  friend bool operator==(const TAtomColor&, const TAtomColor&) = default;
};

void SetRGB(TAtomColor& color, std::int32_t red, std::int32_t green, std::int32_t blue);

// On a match, color := the rule's colour. Otherwise color is left untouched and
// unmatchedElement becomes true (it is never cleared here).
void ElementColor(std::string_view name, TAtomColor& color, bool& unmatchedElement);

inline constexpr TAtomColor kUnmatchedColor{255, 100, 200};

}  // namespace vantrel
