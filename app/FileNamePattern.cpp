/*
 * Turns an output name with one number field into the text around the field plus its width and
 * padding, then builds a name for each number from these parts. Parsing is one pass over the text
 * that fills the prefix until the field is met and the suffix after it.
 */
#include "app/FileNamePattern.h"

namespace vantrel {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += text;
  quoted += '\'';
  return quoted;
}

}  // namespace

std::string TFileNamePattern::Format(std::uint64_t number) const {
  std::string digits = std::to_string(number);
  const auto width = static_cast<std::size_t>(Width);
  // The size test keeps the unsigned subtraction from wrapping; a longer number stays whole, so
  // 123 at width 2 gives "123".
  if (digits.size() < width) digits.insert(0, width - digits.size(), ZeroPadded ? '0' : ' ');
  return Prefix + digits + Suffix;
}

bool ParseFileNamePattern(std::string_view text, TFileNamePattern& pattern, std::string& problem) {
  TFileNamePattern parsed;
  bool haveField = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string& part = haveField ? parsed.Suffix : parsed.Prefix;
    if (text[i] != '%') {
      part += text[i];
      continue;
    }
    // Tested before the field, so "%%d" yields the plain text "%d".
    if (i + 1 < text.size() && text[i + 1] == '%') {
      part += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const bool zeros = j < text.size() && text[j] == '0';
    if (zeros) ++j;
    int width = 0;
    std::size_t widthDigits = 0;
    // Three digits at most keep width below 1000, so it cannot overflow; a fourth fails the letter
    // test below.
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9' && widthDigits < 3; ++j, ++widthDigits) {
      width = width * 10 + (text[j] - '0');
    }
    if (j >= text.size() || (text[j] != 'd' && text[j] != 'i') || width > 20) {
      problem = Quoted(text) + " holds a '%' that is not a number field such as %04d (write %% for a '%')";
      return false;
    }
    if (haveField) {
      problem = Quoted(text) + " holds more than one number field";
      return false;
    }
    haveField = true;
    parsed.Width = width;
    parsed.ZeroPadded = zeros;
    // Leaves i on the field's letter, which the loop's own step then passes.
    i = j;
  }
  if (!haveField) {
    problem = Quoted(text) + " holds no number field for the frame, such as movie-%04d.png";
    return false;
  }
  pattern = parsed;
  return true;
}

}  // namespace vantrel
