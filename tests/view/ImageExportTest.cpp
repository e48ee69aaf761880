/*
 * Checks how a screen depth maps to a bitmap depth, and runs SaveImage against a small surface
 * with a scripted dialog. The fixture logs the dialog, the scroll bar changes and the clearing in
 * one list, so tests can compare their order, and the written files are decoded or measured. The
 * save state lives as long as the fixture, which lets a second save show what the first one
 * remembered.
 */
#include "view/ImageExport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "render/RasterSurface.h"
#include "tests/support/BitmapDecoder.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

using testing::DecodeBitmap;
using testing::ReadFileBytes;

TEST(BitmapDepthForScreen, KeepsWhatTheEncoderWritesAndTakesTheNearestOtherwise) {
  // Depths in between go to the nearest one: 30 to 32, 15 to 16, 1 to 8. Zero and negative depths
  // give 32 rather than the nearest value, and 48 is held at 32.
  const std::pair<int, int> rows[] = {{32, 32}, {24, 24}, {16, 16}, {8, 8}, {30, 32},
                                      {15, 16}, {1, 8},   {0, 32},  {-1, 32}, {48, 32}};
  for (const auto& [screen, bits] : rows) {
    SCOPED_TRACE(screen);
    EXPECT_EQ(BitmapDepthForScreen(screen), bits);
  }
}

// A 4 x 3 surface with one red and one blue pixel, and a window that records,
// in order, what the save does to it.
class SaveImageTest : public ::testing::Test {
 protected:
  SaveImageTest() : surface_(4, 3) {
    surface_.Pixels()[0] = 0xFFFF0000;   // red, top left
    // Rows are stored top down without padding, so the pixel at x 3, y 2 has index 2 x 4 + 3 = 11.
    surface_.Pixels()[11] = 0xFF0000FF;  // blue, bottom right
  }

  // Saves with the dialog answering answer; the dialog also paints the top
  // left pixel black, as a dialog over the drawing would.
  void Save(const std::optional<std::string>& answer, TDrawingSize size = {4, 3}) {
    // Looks for the file at the moment a bars callback runs. A suffix on "bars shown" but not on
    // "bars hidden" proves that the write happened between the two. After a cancelled dialog there
    // is no path to test, so the suffix stays empty.
    const auto written = [&answer] { return answer && std::filesystem::exists(*answer) ? ", file there" : ""; };
    const TSaveView view{surface_, size, 24,
                         [&](bool visible) { Steps.push_back((visible ? "bars shown" : "bars hidden") + std::string(written())); },
                         [this] {
                           Steps.push_back("cleared");
                           surface_.Clear();
                         }};
    SaveImage(state_, view, [&](const std::string& initialPath) {
      Steps.push_back("dialog proposing '" + initialPath + "'");
      // The files are expected to have red here, which holds only if the picture was taken before
      // the dialog ran.
      surface_.Pixels()[0] = kBlackPixel;
      return answer;
    });
  }

  TRasterSurface surface_;
  TImageExportState state_;
  std::vector<std::string> Steps;
  testing::TTempFolder folder_;
};

TEST_F(SaveImageTest, WritesThePictureFromBeforeTheDialogWithTheBarsHiddenThenClears) {
  const std::string path = folder_.File("picture.bmp");
  Save(path);
  EXPECT_EQ(Steps, (std::vector<std::string>{"dialog proposing ''", "bars hidden", "bars shown, file there",
                                             "cleared"}));
  const testing::TDecodedBitmap file = DecodeBitmap(ReadFileBytes(path));
  EXPECT_EQ(file.Width, 4);
  EXPECT_EQ(file.Height, 3);
  EXPECT_EQ(file.BitsPerPixel, 24);
  const std::uint32_t w = 0xFFFFFFFF, r = 0xFFFF0000, b = 0xFF0000FF;
  EXPECT_EQ(file.Pixels, (std::vector<std::uint32_t>{r, w, w, w,  //
                                                     w, w, w, w,  //
                                                     w, w, w, b}));
  EXPECT_EQ(surface_.PixelAt(0, 0), kWhitePixel) << "cleared";
  EXPECT_EQ(state_.LastPath, path);

  surface_.Pixels()[0] = 0xFFFF0000;
  Save(path);
  // Step 4 is the first one of the second save. The path from the first save is proposed, so the
  // name is carried over in state_.
  EXPECT_EQ(Steps.at(4), "dialog proposing '" + path + "'");
}

TEST_F(SaveImageTest, CancellingWritesNothingProposesNothingNextAndClears) {
  Save(std::nullopt);
  // The second cancel shows that the first left no name behind to propose.
  Save(std::nullopt);
  EXPECT_EQ(Steps, (std::vector<std::string>{"dialog proposing ''", "bars hidden", "bars shown", "cleared",
                                             "dialog proposing ''", "bars hidden", "bars shown", "cleared"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path));
}

TEST_F(SaveImageTest, AFailedWriteShowsTheBarsAgainAndKeepsThePicture) {
  // The folder "missing" is never created, so the file cannot be opened for writing.
  const std::string path = folder_.File("missing/picture.bmp");
  try {
    Save(path);
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
  }
  EXPECT_EQ(Steps, (std::vector<std::string>{"dialog proposing ''", "bars hidden", "bars shown"}));
  EXPECT_EQ(surface_.PixelAt(0, 0), kBlackPixel) << "not cleared: what the dialog left";
  EXPECT_EQ(state_.LastPath, path) << "the name was confirmed";
}

// Where the layout gives more than the surface holds, the rest is white; no
// pixels is an empty file; a negative size fails before the dialog opens.
TEST_F(SaveImageTest, TheLayoutsSizeDecides) {
  const std::string wider = folder_.File("wider.bmp");
  // The surface is 4 wide, so the fifth pixel lies beyond its right edge and comes out white.
  Save(wider, {5, 1});
  const std::uint32_t w = 0xFFFFFFFF, r = 0xFFFF0000;
  EXPECT_EQ(DecodeBitmap(ReadFileBytes(wider)).Pixels, (std::vector<std::uint32_t>{r, w, w, w, w}));

  const std::string empty = folder_.File("empty.bmp");
  Save(empty, {0, 3});
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);

  Steps.clear();
  // The last size is 2147483648 wide, one more than a signed 32-bit value can hold, and is refused
  // with the same error as a negative one.
  for (const TDrawingSize size : {TDrawingSize{-1, 3}, TDrawingSize{4, -1}, TDrawingSize{std::int64_t{1} << 31, 1}}) {
    SCOPED_TRACE(size.Width);
    try {
      Save(folder_.File("negative.bmp"), size);
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Invalid image size");
    }
  }
  EXPECT_TRUE(Steps.empty());
}

}  // namespace
}  // namespace vantrel
