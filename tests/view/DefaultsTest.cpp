/*
 * Pins the arithmetic from client area to drawing size, then holds two documents to the program's
 * own constants. The README and the man page source are read from the source tree, and the
 * sentences searched for are built from kDefaultSettingTexts, the margin constants and
 * DrawingSize. Changing a default or a margin therefore fails here until both texts follow.
 */
#include "view/Defaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

TEST(DrawingSize, TheClientAreaLessTheScrollBarsAndTheButtonRow) {
  struct TRow {
    std::int64_t ClientWidth, ClientHeight;
    TDrawingSize Drawing;
  };
  // Each drawing is the client area less 10 across and 29 down: 900 x 680 gives 890 x 651. The
  // result is not clamped, so 5 x 20 gives -5 x -9, and callers have to expect negative sizes.
  const TRow rows[] = {
      {900, 680, {890, 651}},
      {898, 655, {888, 626}},
      {10, 29, {0, 0}},
      {5, 20, {-5, -9}},
      {-2147483648, 2147483647, {-2147483658, 2147483618}},  // no overflow at the 32-bit ends
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.ClientWidth);
    EXPECT_EQ(DrawingSize(row.ClientWidth, row.ClientHeight), row.Drawing);
  }
}

// The README and the man page state the defaults and the margins to users;
// they must say what the program does.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line is stored only when its newline is found, so text after the last newline is dropped:
  // "a\nb" gives just "a".
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(DocumentedDefaults, TheReadmeAndTheManPageStateTheProgramsDefaultsAndMargins) {
  const TSettingTexts& d = kDefaultSettingTexts;
  const std::string readme = testing::ReadFileBytes(VANTREL_SOURCE_DIR "/README.md");
  ASSERT_FALSE(readme.empty());
  const std::pair<const char*, const char*> settings[] = {
      {"Size of Atoms", d.AtomSize},
      {"Number of Atom Colors", d.ShadeCount},
      {"Scale (2, 3, 5, etc.)", d.ScaleFactor},
      {"Dilation Rate of Scale (0.5, 2, etc.)", d.ZoomStep},
      {"Maximum Scroll (2000, 5000, etc.)", d.MaxScroll},
      {"Canvas Width", d.CanvasWidth},
      {"Canvas Height", d.CanvasHeight},
  };
  for (const auto& [label, text] : settings) {
    // The bar after the value makes the match exact; without it a default of 5 would also be found
    // in a cell holding 50.
    EXPECT_NE(readme.find("| " + std::string(label) + " | " + text + " |"), std::string::npos)
        << "README's settings table: " << label << " " << text;
  }
  const TDrawingSize drawing = DrawingSize(900, 680);
  EXPECT_NE(readme.find("the picture is " + std::to_string(kDrawingMarginWidth) + " pixels narrower and " +
                        std::to_string(kDrawingMarginHeight) + " lower (" + std::to_string(drawing.Width) + " x " +
                        std::to_string(drawing.Height) + " by default)"),
            std::string::npos);

  // Each option's .TP entry: the option line, then its text up to the next entry.
  const std::vector<std::string> man = Lines(testing::ReadFileBytes(VANTREL_SOURCE_DIR "/packaging/vantrel-render.1.in"));
  ASSERT_FALSE(man.empty());
  // An option line counts only directly below a .TP line, so a mention in running text is passed
  // over. The i == 0 test keeps man[i - 1] in range.
  const auto entry = [&man](const std::string& option) {
    std::string text;
    for (std::size_t i = 0; i < man.size(); ++i) {
      if (man[i].find(option + " ") == std::string::npos || i == 0 || man[i - 1] != ".TP") continue;
      for (std::size_t j = i + 1; j < man.size() && man[j] != ".TP" && man[j].rfind(".SH", 0) != 0; ++j) {
        // Joining with spaces lets a statement match even where the page breaks it over two lines.
        text += man[j] + " ";
      }
    }
    return text;
  };
  const std::pair<const char*, std::string> options[] = {
      {"\\-\\-atom\\-size", "(default " + std::string(d.AtomSize) + ")"},
      {"\\-\\-colors", "(default " + std::string(d.ShadeCount) + ")"},
      {"\\-\\-scale", "(default " + std::string(d.ScaleFactor) + ")"},
      {"\\-\\-width", "(default " + std::string(d.CanvasWidth) + ")"},
      {"\\-\\-width", std::to_string(kDrawingMarginWidth) + " pixels narrower"},
      {"\\-\\-height", "(default " + std::string(d.CanvasHeight) + ")"},
      {"\\-\\-height", std::to_string(kDrawingMarginHeight) + " pixels lower"},
  };
  for (const auto& [option, statement] : options) {
    EXPECT_NE(entry(option).find(statement), std::string::npos) << "man page, " << option << ": " << statement;
  }
}

}  // namespace
}  // namespace vantrel
