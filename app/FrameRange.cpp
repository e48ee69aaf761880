/*
 * Reads the text of a frame range into numbers and lists the frames it picks from a file of known
 * length. Parsing works on a local copy, so the caller's range changes only on success.
 */
#include "app/FrameRange.h"

#include <algorithm>
#include <charconv>

namespace vantrel {
namespace {

// A frame number or step: digits only, from 1, small enough that no sum of
// two overflows.
bool ParseCount(std::string_view text, std::int64_t& value) {
  // With only digits and at most 15 of them, the conversion below cannot fail, so its result needs
  // no check.
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value >= 1;
}

}  // namespace

bool ParseFrameRange(std::string_view text, TFrameRange& range, std::string& problem) {
  const auto fail = [&] {
    problem = "option '--frames' takes FIRST:LAST or FIRST:LAST:STEP, frame numbers from 1 (LAST may be 'last'), "
              "not '" + std::string(text) + "'";
    return false;
  };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail();
  const std::string_view first = text.substr(0, colon);
  std::string_view last = text.substr(colon + 1);
  std::string_view step = "1";
  // Only the second colon splits; in "1:9:2:3" the step becomes "2:3", which ParseCount refuses.
  if (const std::size_t second = last.find(':'); second != std::string_view::npos) {
    step = last.substr(second + 1);
    last = last.substr(0, second);
  }
  TFrameRange parsed;
  if (!ParseCount(first, parsed.First) || !ParseCount(step, parsed.Step)) return fail();
  if (last != "last" && !ParseCount(last, parsed.Last)) return fail();
  // ParseCount accepts nothing below 1, so -1 here can only mean 'last'.
  if (parsed.Last != -1 && parsed.Last < parsed.First) {
    problem = "option '--frames' runs forward: LAST " + std::string(last) + " comes before FIRST " + std::string(first);
    return false;
  }
  range = parsed;
  return true;
}

std::vector<std::int64_t> FramesOf(const TFrameRange& range, std::int64_t frameCount) {
  const std::int64_t last = range.Last == -1 ? frameCount : std::min(range.Last, frameCount);
  std::vector<std::int64_t> frames;
  // Ends only because Step is at least 1: 2:9:3 over 7 frames gives 2 and 5, then stops at 8.
  for (std::int64_t frame = range.First; frame <= last; frame += range.Step) frames.push_back(frame);
  return frames;
}

}  // namespace vantrel
