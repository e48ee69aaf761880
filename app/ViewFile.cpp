/*
 * Turns a saved view into line-based text with a checksum and back, and moves that text to and
 * from disk. ViewFileText and ParseViewFile mirror each other: keywords, line order and word
 * counts must agree, so a change to one needs the same change in the other. Parsing narrows step
 * by step, from the opening words to the versions, the check over the bytes, and last the fields,
 * read through one TViewLines cursor. Every refusal ends in Fail. CheckViewMatches stands apart
 * and compares a parsed view with the input it is about to be used on.
 */
#include "app/ViewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Error.h"
#include "io/ReplacingFile.h"

namespace vantrel {
namespace {

// Writer and parser share this prefix. Its two spaces make the first line three words, the third
// being the format number that ParseViewFile picks out.
constexpr std::string_view kFirstLine = "vantrel-render view ";
constexpr std::int64_t kLargestIndex = std::int64_t{1} << 40;

// 64-bit FNV-1a. The cast to unsigned char matters: a byte from 0x80 up would otherwise be
// sign-extended where char is signed and change the upper bits of the hash.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// "0x1.8p+1", "-0x0p+0": the C form, exact for every float.
void AppendReal(std::string& text, float value) {
  char digits[48];
  // signbit, unlike value < 0, also sees the sign of -0. The sign is written apart because
  // to_chars gives no "0x", and the minus has to stand before it: -1.5 becomes " -0x1.8p+0".
  const bool negative = std::signbit(value);
  const auto end = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::hex).ptr;
  text += negative ? " -0x" : " 0x";
  text.append(digits, end);
}

// Takes the text's lines one by one, each split at single spaces.
class TViewLines {
 public:
  explicit TViewLines(std::string_view text) : Text_(text) {}

  std::int64_t Number() const { return Number_; }
  std::string_view Consumed() const { return Text_.substr(0, At_); }

  // The next line's words after keyword, which must open it; count of them.
  std::vector<std::string_view> Next(std::string_view keyword, std::size_t count) {
    const std::size_t lf = Text_.find('\n', At_);
    if (lf == std::string_view::npos) Damaged();
    std::string_view line = Text_.substr(At_, lf - At_);
    // The cursor and the line number move before the words are checked, so Damaged names the line
    // just taken.
    At_ = lf + 1;
    ++Number_;
    // Two spaces in a row give an empty word, which the count or the number parsing then refuses.
    // Even an empty line yields one (empty) word, so front() below has something to look at.
    std::vector<std::string_view> words;
    while (true) {
      const std::size_t space = line.find(' ');
      words.push_back(line.substr(0, space));
      if (space == std::string_view::npos) break;
      line = line.substr(space + 1);
    }
    if (!keyword.empty()) {
      if (words.front() != keyword) Damaged();
      words.erase(words.begin());
    }
    if (words.size() != count) Damaged();
    return words;
  }

  std::int64_t Whole(std::string_view word, std::int64_t least, std::int64_t most) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be digits with at most a leading minus: "12x" stops short of the end,
    // and a value too large for 64 bits sets error.
    if (error != std::errc() || end != word.data() + word.size() || value < least || value > most) Damaged();
    return value;
  }

  float Real(std::string_view word) {
    const bool negative = !word.empty() && word.front() == '-';
    if (negative) word.remove_prefix(1);
    // from_chars takes no "0x" in hex form, so sign and prefix are removed by hand, the reverse of
    // AppendReal. It does accept "inf" and "nan", hence the isfinite test below.
    if (word.substr(0, 2) != "0x") Damaged();
    word.remove_prefix(2);
    float value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::hex);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) Damaged();
    return negative ? -value : value;
  }

  [[noreturn]] void Damaged() const { Fail("The view file is damaged: line " + std::to_string(Number_) + " is wrong"); }

 private:
  // A view, not a copy: the text must outlive this object and the words that Next returns.
  std::string_view Text_;
  std::size_t At_ = 0;
  std::int64_t Number_ = 0;
};

}  // namespace

std::string ViewFileText(const TSavedView& view, std::string_view program) {
  std::string text;
  text += std::string(kFirstLine) + std::to_string(kViewFormat) + "\n";
  text += "program " + std::string(program) + "\n";
  text += "input-bytes " + std::to_string(view.InputBytes) + "\n";
  text += "frames " + std::to_string(view.FrameCount) + "\n";
  text += "window " + std::to_string(view.Window.Width) + " " + std::to_string(view.Window.Height) + "\n";
  text += "drawing " + std::to_string(view.Drawing.Width) + " " + std::to_string(view.Drawing.Height) + "\n";
  text += "atom-size " + std::to_string(view.AtomSize) + "\n";
  text += "colors " + std::to_string(view.ShadeCount) + "\n";
  text += "scale";
  AppendReal(text, view.ScaleFactor);
  text += "\nmodel";
  for (const auto& row : view.ModelMatrix.m) {
    for (const float value : row) AppendReal(text, value);
  }
  text += "\nbounds";
  const TBounds& b = view.Bounds;
  for (const float value : {b.XMin, b.XMax, b.YMin, b.YMax, b.ZMin, b.ZMax}) AppendReal(text, value);
  // The leading newline ends the bounds line, since AppendReal puts a space before each real and
  // nothing after it.
  text += "\nindex " + std::to_string(view.Index.size()) + "\n";
  for (const TFramePlace& place : view.Index) {
    text += std::to_string(place.Offset) + " " + std::to_string(place.Line) + "\n";
  }
  char check[24];
  // Zero-padded to 16 digits, because ParseViewFile compares the check line as text, not as a
  // number.
  std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
  return text + "check " + check + "\n";
}

TSavedView ParseViewFile(std::string_view text, std::string_view program) {
  const std::string_view first = text.substr(0, text.find('\n'));
  if (first.substr(0, kFirstLine.size()) != kFirstLine) Fail("The file is not a view saved by vantrel-render");
  // The version first: another version's file may differ in any other line.
  TViewLines lines(text);
  // Next's vector is a temporary, but its words point into text, so they stay valid after it is
  // gone.
  const std::string_view format = lines.Next("", 3)[2];
  const std::string_view savedBy = lines.Next("program", 1)[0];
  if (format != std::to_string(kViewFormat) || savedBy != program) {
    Fail("The view was saved by vantrel-render " + std::string(savedBy) + " (view format " + std::string(format) +
         "); this is " + std::string(program) + " (view format " + std::to_string(kViewFormat) +
         "): save the view again with it");
  }
  // The last "check " counts. It must open a line and be followed by exactly the digits and one
  // newline, so bytes added after it are refused too.
  const std::size_t checkAt = text.rfind("check ");
  char check[24];
  std::snprintf(check, sizeof check, "%016llx",
                static_cast<unsigned long long>(Fnv1a(text.substr(0, checkAt == std::string_view::npos ? 0 : checkAt))));
  if (checkAt == std::string_view::npos || (checkAt > 0 && text[checkAt - 1] != '\n') ||
      text.substr(checkAt) != "check " + std::string(check) + "\n") {
    Fail("The view file is damaged: its check does not match its contents");
  }

  TSavedView view;
  constexpr std::int64_t kInt32Max = INT32_MAX, kInt32Min = INT32_MIN, kInt64Max = INT64_MAX;
  view.InputBytes = lines.Whole(lines.Next("input-bytes", 1)[0], 0, kInt64Max);
  view.FrameCount = lines.Whole(lines.Next("frames", 1)[0], 1, kInt64Max);
  const auto window = lines.Next("window", 2);
  view.Window = {static_cast<std::int32_t>(lines.Whole(window[0], 0, kInt32Max)),
                 static_cast<std::int32_t>(lines.Whole(window[1], 0, kInt32Max))};
  const auto drawing = lines.Next("drawing", 2);
  view.Drawing = {lines.Whole(drawing[0], 1, kInt32Max), lines.Whole(drawing[1], 1, kInt32Max)};
  view.AtomSize = static_cast<std::int32_t>(lines.Whole(lines.Next("atom-size", 1)[0], kInt32Min, kInt32Max));
  view.ShadeCount = static_cast<std::int32_t>(lines.Whole(lines.Next("colors", 1)[0], kInt32Min, kInt32Max));
  view.ScaleFactor = lines.Real(lines.Next("scale", 1)[0]);
  const auto model = lines.Next("model", 12);
  // Row by row, four to a row: k = 6 lands in m[1][2].
  for (std::size_t k = 0; k < 12; ++k) view.ModelMatrix.m[k / 4][k % 4] = lines.Real(model[k]);
  const auto bounds = lines.Next("bounds", 6);
  view.Bounds = {lines.Real(bounds[0]), lines.Real(bounds[1]), lines.Real(bounds[2]),
                 lines.Real(bounds[3]), lines.Real(bounds[4]), lines.Real(bounds[5])};
  const std::int64_t indexed = lines.Whole(lines.Next("index", 1)[0], 0, kLargestIndex);
  if (indexed != 0 && indexed != view.FrameCount) lines.Damaged();
  // The count is only a claim until the entries are read, so at most 1 << 20 places are reserved
  // ahead; a longer index grows as it is read.
  view.Index.reserve(static_cast<std::size_t>(std::min<std::int64_t>(indexed, 1 << 20)));
  for (std::int64_t k = 0; k < indexed; ++k) {
    const auto place = lines.Next("", 2);
    const TFramePlace previous = view.Index.empty() ? TFramePlace{-1, 0} : view.Index.back();
    // Frames start one after another, each on a later line, inside the input.
    view.Index.push_back({lines.Whole(place[0], previous.Offset + 1, view.InputBytes),
                          lines.Whole(place[1], previous.Line + 1, kInt64Max)});
  }
  // The index must end right where the check line begins; extra lines between them are refused
  // even when the check matches.
  if (lines.Consumed().size() != checkAt) lines.Damaged();
  return view;
}

void CheckViewMatches(const TSavedView& view, std::int64_t inputBytes, std::int64_t frameCount) {
  if (inputBytes != view.InputBytes) {
    Fail("The view was saved from a file of " + std::to_string(view.InputBytes) + " bytes; this one has " +
         std::to_string(inputBytes) + ": save the view again");
  }
  if (frameCount >= 0 && frameCount != view.FrameCount) {
    Fail("The view was saved from a file of " + std::to_string(view.FrameCount) + " frames; this one has " +
         std::to_string(frameCount) + ": save the view again");
  }
}

TSavedView ReadViewFile(const std::string& path, std::string_view program) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) Fail("Cannot open the view file: " + std::string(std::strerror(errno)));
  std::string text;
  char buffer[1 << 16];
  int error = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Kept aside because close may change errno; the failure is raised only after the descriptor
      // is closed.
      error = errno;
      break;
    }
  }
  ::close(fd);
  if (error != 0) Fail("Cannot read the view file: " + std::string(std::strerror(error)));
  return ParseViewFile(text, program);
}

void WriteViewFile(const std::string& path, const TSavedView& view, std::string_view program) {
  // The text is complete before the new file is created, and Commit comes last, after all of it
  // has been written.
  const std::string text = ViewFileText(view, program);
  TReplacingFile file(path);
  file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  file.Commit();
}

}  // namespace vantrel
