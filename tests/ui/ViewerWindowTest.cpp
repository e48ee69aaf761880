#include "ui/Form2.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>

#include "UiTestSupport.h"

namespace vantrel {
namespace {

using testing::TScriptedRun;
using testing::TTempFolder;

class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    testing::ShowMolecule(run_, folder_.Write("water.xyz", testing::kWaterXyz));
  }
  TTempFolder folder_;
  TScriptedRun run_;
};

TEST_F(ViewerWindow, ControlsFollowTheClientAreaAtEverySize) {
  TForm2& form2 = run_.App.Form2();
  for (const QSize client : {QSize(600, 400), QSize(311, 97)}) {
    SCOPED_TRACE(client.width());
    form2.resize(client);
    const int w = client.width();
    const int h = client.height();
    EXPECT_EQ(form2.PaintBox1().geometry(), QRect(0, 0, w - 10, h - 29));
    EXPECT_EQ(form2.ScrollBar1().geometry(), QRect(0, h - 29, w, 10));
    EXPECT_EQ(form2.ScrollBar2().geometry(), QRect(w - 10, 0, 10, h - 29));
    EXPECT_EQ(form2.Button1().geometry(), QRect(0, h - 19, w, 18));
    EXPECT_EQ(form2.Surface().SurfaceWidth(), w - 10);
    EXPECT_EQ(form2.Surface().SurfaceHeight(), h - 29);
    // The view's size is the outer one, frame included.
    const QSize frame = form2.frameGeometry().size() - form2.size();
    EXPECT_EQ(form2.OuterSize().Width, w + frame.width());
    EXPECT_EQ(form2.OuterSize().Height, h + frame.height());
  }
}

TEST_F(ViewerWindow, FirstShowingDrawsAndTheFocusIsOnSave) {
  TForm2& form2 = run_.App.Form2();
  // "OK" sets the outer size; the client area is what the frame leaves of it.
  EXPECT_EQ(form2.frameGeometry().size(), QSize(900, 680));
  EXPECT_EQ(form2.Surface().SurfaceWidth(), form2.width() - 10);
  EXPECT_EQ(form2.Surface().SurfaceHeight(), form2.height() - 29);
  EXPECT_GT(testing::CountNonWhite(form2.Surface()), 0);
  EXPECT_EQ(form2.focusWidget(), &form2.Button1());
  const QRect screen = form2.screen()->geometry();
  EXPECT_EQ(form2.frameGeometry().topLeft(),
            QPoint(std::max(0, (screen.width() - 900) / 2), std::max(0, (screen.height() - 680) / 2)));
}

TEST_F(ViewerWindow, ARepaintShowsWhatTheSurfaceHolds) {
  TForm2& form2 = run_.App.Form2();
  const QImage shown = form2.PaintBox1().grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(form2.width() - 10, form2.height() - 29));
  const TRasterSurface& surface = form2.Surface();
  int differences = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) differences += shown.pixel(x, y) != surface.PixelAt(x, y);
  }
  EXPECT_EQ(differences, 0);
}

TEST_F(ViewerWindow, EverySizeChangeClearsAndDrawsAgain) {
  TForm2& form2 = run_.App.Form2();
  const std::vector<TPixel> first = testing::PixelsOf(form2.Surface());
  form2.Surface().Clear();
  form2.resize(form2.width() + 1, form2.height());
  EXPECT_GT(testing::CountNonWhite(form2.Surface()), 0);
  form2.resize(form2.width() - 1, form2.height());
  EXPECT_EQ(testing::PixelsOf(form2.Surface()), first);

  // Restoring from minimized draws too, though the size did not change.
  form2.Surface().Clear();
  form2.showMinimized();
  form2.showNormal();
  EXPECT_EQ(testing::PixelsOf(form2.Surface()), first);
}

TEST_F(ViewerWindow, ScrollBarsPanThroughTheirChangeHandler) {
  TForm2& form2 = run_.App.Form2();
  EXPECT_EQ(form2.ScrollBar1().singleStep(), 1);
  EXPECT_EQ(form2.ScrollBar1().pageStep(), 1);
  const std::vector<TPixel> before = testing::PixelsOf(form2.Surface());
  form2.ScrollBar1().setValue(10);
  EXPECT_NE(testing::PixelsOf(form2.Surface()), before);
  form2.ScrollBar1().setValue(0);
  EXPECT_EQ(testing::PixelsOf(form2.Surface()), before);
  EXPECT_TRUE(run_.Box.Texts.empty());
}

TEST_F(ViewerWindow, ClosingTheViewerEndsTheRun) {
  run_.App.Form2().close();
  EXPECT_EQ(run_.Terminated, 1);
}

TEST(ViewerWindowLoad, AMissingFileIsReportedAndTheViewerComesUpEmpty) {
  testing::EnsureApplication();
  TTempFolder folder;
  TScriptedRun run;
  testing::ShowMolecule(run, (folder.Path / "none.xyz").string());
  EXPECT_EQ(run.Box.Texts, std::vector<std::string>{"File not found."});
  EXPECT_TRUE(run.App.Form2().isVisible());
  EXPECT_EQ(testing::CountNonWhite(run.App.Form2().Surface()), 0);
}

}  // namespace
}  // namespace vantrel
