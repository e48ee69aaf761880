#pragma once
// An output name with one printf-style integer field, for the frames of a
// movie. The field is read here, never handed to printf:
//   "movie-%04d.png", 7 -> "movie-0007.png"     "%d.bmp", 12 -> "12.bmp"
//   "f%3d.png", 5 -> "f  5.png"                 "100%%-%d.png", 2 -> "100%-2.png"
// A field is "%d" or "%i" with an optional "0" (pad with zeros instead of
// blanks) and an optional width from 1 to 20; "%%" stands for one "%".

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

struct TFileNamePattern {
  std::string Prefix, Suffix;  // around the field, "%%" already turned into "%"
  int Width = 0;
  bool ZeroPadded = false;

  std::string Format(std::uint64_t number) const;
};

// False, with problem set, when text holds no field, more than one, or a "%"
// that starts neither a field nor "%%".
bool ParseFileNamePattern(std::string_view text, TFileNamePattern& pattern, std::string& problem);

}  // namespace vantrel
