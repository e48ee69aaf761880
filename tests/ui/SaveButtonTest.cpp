// "Save" on the viewer window: the picture shown, the dialog, the scroll bars
// and the error box, with the program's own windows on the offscreen platform.

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "io/BitmapFile.h"
#include "tests/support/BitmapDecoder.h"
#include "view/Defaults.h"

namespace vantrel {
namespace {

using testing::DecodeBitmap;
using testing::ReadFileBytes;
using testing::TDecodedBitmap;
using testing::TScriptedRun;
using testing::TTempFolder;

// Every test starts from a finished start-up: OK has been pressed with its defaults and the water
// molecule loaded, so the viewer is up with a picture on its surface. The scripted save dialog
// starts with no answers, which means a test that queues none sees it cancelled.
class SaveButton : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    testing::ShowMolecule(run_, folder_.Write("water.xyz", testing::kWaterXyz));
  }
  TViewerWindow& Viewer() { return run_.App.ViewerWindow(); }

  TTempFolder folder_;
  TScriptedRun run_;
};

TEST_F(SaveButton, WritesTheSurfacePixelForPixelThenLeavesItWhite) {
  // A copy taken before the click, because saving leaves the surface white and there would be
  // nothing left to compare the file with.
  const std::vector<TPixel> shown = testing::PixelsOf(Viewer().Surface());
  ASSERT_GT(testing::CountNonWhite(Viewer().Surface()), 0);
  const std::string path = (folder_.Path / "picture.bmp").string();
  run_.Save.Answers.push_back(path);
  bool barsShownDuringDialog = false;
  // The hook runs inside the dialog's call, the one moment when the window's state during the
  // dialog can be seen from here.
  run_.Save.OnChoose = [&] { barsShownDuringDialog = Viewer().HorizontalBar().isVisible(); };
  int changes = 0;
  // Connected after the first drawing, so the count covers only what the save itself does to the
  // bar.
  QObject::connect(&Viewer().HorizontalBar(), &QScrollBar::valueChanged, [&] { ++changes; });

  Viewer().SaveButton().click();

  const TDecodedBitmap file = DecodeBitmap(ReadFileBytes(path));
  EXPECT_EQ(file.Width, Viewer().width() - kDrawingMarginWidth);
  EXPECT_EQ(file.Height, Viewer().height() - kDrawingMarginHeight);
  EXPECT_EQ(file.Pixels, shown);
  EXPECT_EQ(testing::CountNonWhite(Viewer().Surface()), 0);
  EXPECT_TRUE(barsShownDuringDialog);
  EXPECT_TRUE(Viewer().HorizontalBar().isVisible());
  EXPECT_TRUE(Viewer().VerticalBar().isVisible());
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(run_.Box.Texts.empty());
}

TEST_F(SaveButton, SecondSaveProposesTheFirstPathAndReplacesWithoutAsking) {
  // The file already exists with other content, so a readable bitmap afterwards proves that it was
  // replaced.
  const std::string path = folder_.Write("old.picture", "not a bitmap");
  run_.Save.Answers = {path, path};
  Viewer().SaveButton().click();
  Viewer().SaveButton().click();  // the surface is white now
  EXPECT_EQ(run_.Save.Proposed, (std::vector<std::string>{"", path}));
  const TDecodedBitmap file = DecodeBitmap(ReadFileBytes(path));
  EXPECT_EQ(file.Pixels, std::vector<TPixel>(file.Pixels.size(), kWhitePixel));
  // The expected pixels above take their number from the file itself, so two empty lists would
  // match; this rules that out.
  EXPECT_FALSE(file.Pixels.empty());
}

TEST_F(SaveButton, EnterOnTheFocusedButtonSaves) {
  QWidget* focused = Viewer().focusWidget();
  ASSERT_EQ(focused, &Viewer().SaveButton());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(focused, &press);
  EXPECT_EQ(run_.Save.Proposed.size(), 1u);
}

TEST_F(SaveButton, CancellingWritesNothingAndClears) {
  // No answer is queued, so the dialog reports a cancel.
  Viewer().SaveButton().click();
  EXPECT_EQ(run_.Save.Proposed.size(), 1u);
  // The one entry is the water.xyz that SetUp wrote.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path), {}), 1);
  EXPECT_EQ(testing::CountNonWhite(Viewer().Surface()), 0);
  // Nothing was confirmed, so the next save proposes no name either.
  Viewer().SaveButton().click();
  EXPECT_EQ(run_.Save.Proposed, (std::vector<std::string>{"", ""}));
}

TEST_F(SaveButton, AnUnwritablePathIsReportedAndThePictureStays) {
  const std::vector<TPixel> shown = testing::PixelsOf(Viewer().Surface());
  // The folder "missing" is never made, so creating the file in it must fail.
  const std::string path = (folder_.Path / "missing" / "picture.bmp").string();
  run_.Save.Answers.push_back(path);
  Viewer().SaveButton().click();
  EXPECT_EQ(run_.Box.Texts, std::vector<std::string>{"Cannot create file " + path + "."});
  // Unlike a cancel, a failed write keeps the picture, so the user can try another path.
  EXPECT_EQ(testing::PixelsOf(Viewer().Surface()), shown);
  EXPECT_TRUE(Viewer().HorizontalBar().isVisible());
  EXPECT_TRUE(Viewer().VerticalBar().isVisible());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SaveButton, AnEmptySurfaceWritesAnEmptyFileAndANegativeOneFailsBeforeTheDialog) {
  // The drawing is 10 narrower than the client area, so a width of 10 leaves 0 columns: still a
  // valid size, saved as a file of 0 bytes.
  Viewer().resize(10, 200);
  const std::string path = (folder_.Path / "empty.bmp").string();
  run_.Save.Answers.push_back(path);
  Viewer().SaveButton().click();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // The drawing is 29 lower than the client area, so a height of 20 gives -9.
  Viewer().resize(200, 20);
  Viewer().SaveButton().click();
  // Still the one proposal from the first save, so the second click failed before it reached the
  // dialog.
  EXPECT_EQ(run_.Save.Proposed.size(), 1u);
  EXPECT_EQ(run_.Box.Texts, std::vector<std::string>{std::string(kInvalidImageSizeMessage) + "."});
}

}  // namespace
}  // namespace vantrel
