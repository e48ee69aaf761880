#pragma once
// --frames FIRST:LAST[:STEP]: which frames of a trajectory a movie draws.
// Frame numbers count from 1 in the whole file, and a picture keeps its
// frame's number wherever it is drawn:
//   "3:9:3" over 10 frames -> 3, 6, 9        "8:last" over 10 -> 8, 9, 10
//   "2:5" over 3 frames   -> 2, 3 (the range is cut to the frames there are)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct TFrameRange {
  std::int64_t First = 1;
  std::int64_t Last = -1;  // -1: the last frame of the file
  std::int64_t Step = 1;
  friend bool operator==(const TFrameRange&, const TFrameRange&) = default;
};

// False, with problem set, unless text is FIRST:LAST or FIRST:LAST:STEP with
// FIRST and STEP from 1, LAST from FIRST or 'last'.
bool ParseFrameRange(std::string_view text, TFrameRange& range, std::string& problem);

// The numbers of the frames range picks from a file of frameCount frames, in
// order; none when FIRST lies past the file's end.
std::vector<std::int64_t> FramesOf(const TFrameRange& range, std::int64_t frameCount);

}  // namespace vantrel
