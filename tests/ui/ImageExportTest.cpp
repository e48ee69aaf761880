/*
 * Checks the choice of bitmap depth and then the whole path of a save, from the button to the
 * bytes on disk. The fixture loads a water molecule through scripted dialogs, a click on the
 * button takes its path from the queued answers, and Decode turns the written file back into
 * pixels. A successful or cancelled save clears the surface, so a test that compares pixels must
 * copy them before the click.
 */
#include "ui/ImageExport.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "UiTestSupport.h"

namespace vantrel {
namespace {

using testing::TScriptedRun;
using testing::TTempFolder;

// A file that cannot be opened gives an empty vector; the first header read in Decode then throws
// from at(), which fails the test.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian number by starting at its highest byte: 36 00 00 00 (hex) gives 0x36, or
// 54. A size above 4 would shift the high bytes out of the result.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | b.at(at + static_cast<std::size_t>(i));
  return value;
}

// The picture of a 24- or 32-bit bitmap file, rows top down, as 0xFFRRGGBB.
struct TDecoded {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<TPixel> Pixels;
};

// Expects uncompressed pixels and a positive height, which in a bitmap means rows stored bottom
// up. The checks are EXPECT_ ones because ASSERT_ needs a function returning void.
TDecoded Decode(const std::vector<std::uint8_t>& b) {
  TDecoded d;
  d.Width = static_cast<std::int32_t>(Le(b, 18, 4));
  d.Height = static_cast<std::int32_t>(Le(b, 22, 4));
  const std::uint32_t bits = Le(b, 28, 2);
  EXPECT_TRUE(bits == 24 || bits == 32) << bits;
  const std::size_t bytesPerPixel = bits / 8;
  // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 * 4
  // = 12 bytes, 3 of them padding.
  const std::size_t rowSize = (static_cast<std::size_t>(d.Width) * bits + 31) / 32 * 4;
  const std::size_t offset = Le(b, 10, 4);
  EXPECT_EQ(b.size(), offset + rowSize * static_cast<std::size_t>(d.Height));
  for (std::int32_t y = 0; y < d.Height; ++y) {
    // The top row is last in the file: with a height of 3, y = 0 reads stored row 2.
    const std::size_t row = offset + rowSize * static_cast<std::size_t>(d.Height - 1 - y);
    for (std::int32_t x = 0; x < d.Width; ++x) {
      const std::size_t p = row + static_cast<std::size_t>(x) * bytesPerPixel;
      // Bytes are stored blue, green, red. The top byte is forced to FF, so the fourth byte of a
      // 32-bit pixel is not compared.
      d.Pixels.push_back(0xFF000000u | std::uint32_t{b.at(p + 2)} << 16 | std::uint32_t{b.at(p + 1)} << 8 | b.at(p));
    }
  }
  return d;
}

TEST(BitmapDepthForScreen, KeepsWhatTheEncoderWritesAndTakesTheNearestOtherwise) {
  // Depths between the supported ones go to the nearest, as 15 to 16 and 30 to 32, but zero and
  // negative depths give 32 rather than 8.
  const std::pair<int, int> rows[] = {{32, 32}, {24, 24}, {16, 16}, {8, 8}, {30, 32},
                                      {15, 16}, {1, 8},   {0, 32},  {-1, 32}, {48, 32}};
  for (const auto& [screen, bits] : rows) {
    SCOPED_TRACE(screen);
    EXPECT_EQ(BitmapDepthForScreen(screen), bits);
  }
}

class SaveButton : public ::testing::Test {
 protected:
  void SetUp() override {
    // run_ is built before SetUp, so the application must exist by then. The global test
    // environment creates it; this call just returns it.
    testing::EnsureApplication();
    testing::ShowMolecule(run_, folder_.Write("water.xyz", testing::kWaterXyz));
  }
  TForm2& Viewer() { return run_.App.Form2(); }

  TTempFolder folder_;
  TScriptedRun run_;
};

TEST_F(SaveButton, WritesTheSurfacePixelForPixelThenLeavesItWhite) {
  const std::vector<TPixel> shown = testing::PixelsOf(Viewer().Surface());
  ASSERT_GT(testing::CountNonWhite(Viewer().Surface()), 0);
  const std::string path = (folder_.Path / "picture.bmp").string();
  run_.Save.Answers.push_back(path);
  bool barsShownDuringDialog = false;
  run_.Save.OnChoose = [&] { barsShownDuringDialog = Viewer().ScrollBar1().isVisible(); };
  int changes = 0;
  QObject::connect(&Viewer().ScrollBar1(), &QScrollBar::valueChanged, [&] { ++changes; });

  Viewer().Button1().click();

  const TDecoded file = Decode(ReadBytes(path));
  // The vertical bar takes 10 pixels of width. The height loses 29: 10 for the horizontal bar, 18
  // for the button and 1 below it.
  EXPECT_EQ(file.Width, Viewer().width() - 10);
  EXPECT_EQ(file.Height, Viewer().height() - 29);
  EXPECT_EQ(file.Pixels, shown);
  EXPECT_EQ(testing::CountNonWhite(Viewer().Surface()), 0);
  EXPECT_TRUE(barsShownDuringDialog);
  EXPECT_TRUE(Viewer().ScrollBar1().isVisible());
  EXPECT_TRUE(Viewer().ScrollBar2().isVisible());
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(run_.Box.Texts.empty());
}

TEST_F(SaveButton, SecondSaveProposesTheFirstPathAndReplacesWithoutAsking) {
  const std::string path = folder_.Write("old.picture", "not a bitmap");
  run_.Save.Answers = {path, path};
  Viewer().Button1().click();
  Viewer().Button1().click();  // the surface is white now
  EXPECT_EQ(run_.Save.Proposed, (std::vector<std::string>{"", path}));
  const TDecoded file = Decode(ReadBytes(path));
  // Comparing with a white vector of the same length would also pass for no pixels at all, hence
  // the check that follows.
  EXPECT_EQ(file.Pixels, std::vector<TPixel>(file.Pixels.size(), kWhitePixel));
  EXPECT_FALSE(file.Pixels.empty());
}

TEST_F(SaveButton, EnterOnTheFocusedButtonSaves) {
  QWidget* focused = Viewer().focusWidget();
  ASSERT_EQ(focused, &Viewer().Button1());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(focused, &press);
  EXPECT_EQ(run_.Save.Proposed.size(), 1u);
}

TEST_F(SaveButton, CancellingWritesNothingAndClears) {
  Viewer().Button1().click();
  EXPECT_EQ(run_.Save.Proposed.size(), 1u);
  // The one entry is water.xyz, written by SetUp. With no answer queued, the scripted dialog
  // counts as cancelled.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path), {}), 1);
  EXPECT_EQ(testing::CountNonWhite(Viewer().Surface()), 0);
  // Nothing was confirmed, so the next save proposes no name either.
  Viewer().Button1().click();
  EXPECT_EQ(run_.Save.Proposed, (std::vector<std::string>{"", ""}));
}

TEST_F(SaveButton, AnUnwritablePathIsReportedAndThePictureStays) {
  const std::vector<TPixel> shown = testing::PixelsOf(Viewer().Surface());
  const std::string path = (folder_.Path / "missing" / "picture.bmp").string();
  run_.Save.Answers.push_back(path);
  Viewer().Button1().click();
  EXPECT_EQ(run_.Box.Texts, std::vector<std::string>{"Cannot create file " + path + "."});
  EXPECT_EQ(testing::PixelsOf(Viewer().Surface()), shown);
  EXPECT_TRUE(Viewer().ScrollBar1().isVisible());
  EXPECT_TRUE(Viewer().ScrollBar2().isVisible());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SaveButton, AnEmptySurfaceWritesAnEmptyFileAndANegativeOneFailsBeforeTheDialog) {
  // A width of 10 leaves 10 - 10 = 0 columns, and the file then has no bytes, not even a header.
  Viewer().resize(10, 200);
  const std::string path = (folder_.Path / "empty.bmp").string();
  run_.Save.Answers.push_back(path);
  Viewer().Button1().click();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // A height of 20 leaves 20 - 29 = -9 rows. The count of proposals stays at 1, from the first
  // click, because the error comes before the dialog.
  Viewer().resize(200, 20);
  Viewer().Button1().click();
  EXPECT_EQ(run_.Save.Proposed.size(), 1u);
  EXPECT_EQ(run_.Box.Texts, std::vector<std::string>{std::string(kInvalidImageSizeMessage) + "."});
}

}  // namespace
}  // namespace vantrel
