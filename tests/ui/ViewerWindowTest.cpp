#include "ui/ViewerWindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  TViewerWindow& viewer = run_.App.ViewerWindow();
  for (const QSize client : {QSize(600, 400), QSize(311, 97)}) {
    SCOPED_TRACE(client.width());
    viewer.resize(client);
    const int w = client.width();
    const int h = client.height();
    EXPECT_EQ(viewer.Drawing().geometry(), QRect(0, 0, w - 10, h - 29));
    EXPECT_EQ(viewer.HorizontalBar().geometry(), QRect(0, h - 29, w, 10));
    EXPECT_EQ(viewer.VerticalBar().geometry(), QRect(w - 10, 0, 10, h - 29));
    EXPECT_EQ(viewer.SaveButton().geometry(), QRect(0, h - 19, w, 18));
    EXPECT_EQ(viewer.Surface().SurfaceWidth(), w - 10);
    EXPECT_EQ(viewer.Surface().SurfaceHeight(), h - 29);
    // The view's size is the outer one, frame included.
    const QSize frame = viewer.frameGeometry().size() - viewer.size();
    EXPECT_EQ(viewer.OuterSize().Width, w + frame.width());
    EXPECT_EQ(viewer.OuterSize().Height, h + frame.height());
  }
}

TEST_F(ViewerWindow, FirstShowingDrawsAndTheFocusIsOnSave) {
  TViewerWindow& viewer = run_.App.ViewerWindow();
  // "OK" sets the outer size; the client area is what the frame leaves of it.
  EXPECT_EQ(viewer.frameGeometry().size(), QSize(900, 680));
  EXPECT_EQ(viewer.Surface().SurfaceWidth(), viewer.width() - 10);
  EXPECT_EQ(viewer.Surface().SurfaceHeight(), viewer.height() - 29);
  EXPECT_GT(testing::CountNonWhite(viewer.Surface()), 0);
  EXPECT_EQ(viewer.focusWidget(), &viewer.SaveButton());
  const QRect screen = viewer.screen()->geometry();
  EXPECT_EQ(viewer.frameGeometry().topLeft(),
            QPoint(std::max(0, (screen.width() - 900) / 2), std::max(0, (screen.height() - 680) / 2)));
}

TEST_F(ViewerWindow, ARepaintShowsWhatTheSurfaceHolds) {
  TViewerWindow& viewer = run_.App.ViewerWindow();
  const QImage shown = viewer.Drawing().grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(viewer.width() - 10, viewer.height() - 29));
  const TRasterSurface& surface = viewer.Surface();
  int differences = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) differences += shown.pixel(x, y) != surface.PixelAt(x, y);
  }
  EXPECT_EQ(differences, 0);
}

TEST_F(ViewerWindow, EverySizeChangeClearsAndDrawsAgain) {
  TViewerWindow& viewer = run_.App.ViewerWindow();
  const std::vector<TPixel> first = testing::PixelsOf(viewer.Surface());
  viewer.Surface().Clear();
  viewer.resize(viewer.width() + 1, viewer.height());
  EXPECT_GT(testing::CountNonWhite(viewer.Surface()), 0);
  viewer.resize(viewer.width() - 1, viewer.height());
  EXPECT_EQ(testing::PixelsOf(viewer.Surface()), first);

  // Restoring from minimized draws too, though the size did not change.
  viewer.Surface().Clear();
  viewer.showMinimized();
  viewer.showNormal();
  EXPECT_EQ(testing::PixelsOf(viewer.Surface()), first);
}

TEST_F(ViewerWindow, ScrollBarsPanThroughTheirChangeHandler) {
  TViewerWindow& viewer = run_.App.ViewerWindow();
  EXPECT_EQ(viewer.HorizontalBar().singleStep(), 1);
  EXPECT_EQ(viewer.HorizontalBar().pageStep(), 1);
  const std::vector<TPixel> before = testing::PixelsOf(viewer.Surface());
  viewer.HorizontalBar().setValue(10);
  EXPECT_NE(testing::PixelsOf(viewer.Surface()), before);
  viewer.HorizontalBar().setValue(0);
  EXPECT_EQ(testing::PixelsOf(viewer.Surface()), before);
  EXPECT_TRUE(run_.Box.Texts.empty());
}

// Each key on either bar, from position 10 of 0..2000 with line and page
// step 1: the direction is the same for both orientations, and every real
// change runs the bar's change handler once.
TEST_F(ViewerWindow, ScrollBarKeysMoveBothBarsAlike) {
  TViewerWindow& viewer = run_.App.ViewerWindow();
  struct TRow {
    const char* Name;
    Qt::Key Key;
    int Position;
  };
  const TRow rows[] = {
      {"Right", Qt::Key_Right, 11},          {"Down", Qt::Key_Down, 11},        {"Left", Qt::Key_Left, 9},
      {"Up", Qt::Key_Up, 9},                 {"Page Down", Qt::Key_PageDown, 11}, {"Page Up", Qt::Key_PageUp, 9},
      {"End", Qt::Key_End, 2000},            {"Home", Qt::Key_Home, 0},
  };
  const TInteractionState& interaction = run_.App.State().Interaction;
  for (QScrollBar* bar : {&viewer.HorizontalBar(), &viewer.VerticalBar()}) {
    for (const TRow& row : rows) {
      SCOPED_TRACE(row.Name);
      bar->setValue(10);
      bar->setFocus();
      QSignalSpy changes(bar, &QScrollBar::valueChanged);
      QTest::keyClick(viewer.windowHandle(), row.Key);
      EXPECT_EQ(bar->value(), row.Position);
      EXPECT_EQ(changes.count(), 1);
      EXPECT_EQ(bar == &viewer.HorizontalBar() ? interaction.LastHScrollPos : interaction.LastVScrollPos, row.Position);
    }
    // At either end a key that would pass it changes nothing and runs nothing.
    for (const auto& [start, key] : {std::pair{0, Qt::Key_Left}, std::pair{0, Qt::Key_Home},
                                    std::pair{2000, Qt::Key_Right}, std::pair{2000, Qt::Key_End}}) {
      bar->setValue(start);
      QSignalSpy changes(bar, &QScrollBar::valueChanged);
      QTest::keyClick(viewer.windowHandle(), key);
      EXPECT_EQ(bar->value(), start);
      EXPECT_EQ(changes.count(), 0);
    }
    bar->setValue(0);
  }
  EXPECT_TRUE(run_.Box.Texts.empty());
}

// The user's size stands from the first resize, a move changes no size, and
// each resize draws for the new size.
TEST_F(ViewerWindow, ResizesAndMovesByTheUserStick) {
  TViewerWindow& viewer = run_.App.ViewerWindow();
  viewer.resize(700, 500);
  viewer.move(30, 40);
  viewer.move(50, 60);
  EXPECT_EQ(viewer.size(), QSize(700, 500));
  EXPECT_EQ(QSize(viewer.OuterSize().Width, viewer.OuterSize().Height), viewer.frameGeometry().size());
  EXPECT_EQ(viewer.Surface().SurfaceWidth(), 690);
  EXPECT_EQ(viewer.Surface().SurfaceHeight(), 471);
  EXPECT_GT(testing::CountNonWhite(viewer.Surface()), 0);
}

TEST_F(ViewerWindow, ClosingTheViewerEndsTheRun) {
  run_.App.ViewerWindow().close();
  EXPECT_EQ(run_.Terminated, 1);
}

TEST(ViewerWindowLoad, AMissingFileIsReportedAndTheViewerComesUpEmpty) {
  testing::EnsureApplication();
  TTempFolder folder;
  TScriptedRun run;
  testing::ShowMolecule(run, (folder.Path / "none.xyz").string());
  EXPECT_EQ(run.Box.Texts, std::vector<std::string>{"File not found."});
  EXPECT_TRUE(run.App.ViewerWindow().isVisible());
  EXPECT_EQ(testing::CountNonWhite(run.App.ViewerWindow().Surface()), 0);
}

// A FIFO whose writer never writes would hold the load, and with it the
// window, for good: the viewer gives it up with a message.
TEST(ViewerWindowLoad, AFifoWhoseWriterSendsNothingIsReportedNotWaitedFor) {
  testing::EnsureApplication();
  TTempFolder folder;
  const std::string fifo = (folder.Path / "quiet.xyz").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Reading end first, so the writer's open does not wait for the viewer's.
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  TScriptedRun run;
  testing::ShowMolecule(run, fifo);
  ::close(writer);
  ::close(keeper);
  EXPECT_EQ(run.Box.Texts, std::vector<std::string>{"No data came through the pipe for 5 seconds."});
  EXPECT_TRUE(run.App.ViewerWindow().isVisible());
}

// A frame the window manager tells before the first mapping is taken off the
// outer size at once, the outer rectangle is centred on the screen, and later
// sizes are the user's.
TEST(OuterSize, AnEstimatedFrameSizesTheClientAreaBeforeTheFirstShowing) {
  testing::EnsureApplication();
  QWidget window;
  window.setWindowFlag(Qt::FramelessWindowHint);  // the offscreen platform then reports no frame of its own
  TOuterSize outer([](const QWidget&) { return std::optional<QMargins>(QMargins(1, 20, 1, 5)); });
  outer.Request(window, QSize(600, 400));
  EXPECT_EQ(window.size(), QSize(600, 400)) << "no frame is known yet";
  outer.PrepareFirstShow(window);
  EXPECT_EQ(window.size(), QSize(598, 375));
  EXPECT_EQ(outer.Of(window), QSize(600, 400));
  const QRect screen = window.screen()->geometry();
  EXPECT_EQ(window.geometry().topLeft(),
            screen.topLeft() + QPoint((screen.width() - 600) / 2 + 1, (screen.height() - 400) / 2 + 20));
  window.show();
  outer.Settle(window);
  window.resize(500, 300);
  outer.Settle(window);
  EXPECT_EQ(window.size(), QSize(500, 300));
  EXPECT_EQ(outer.Of(window), QSize(502, 325));
}

}  // namespace
}  // namespace vantrel
