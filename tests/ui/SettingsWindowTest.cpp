/*
 * Drives the settings window through whole scripted runs, from its first showing to OK, Close or a
 * locale change. OK reads the fields in a fixed order (atom size, shade count, scale, zoom step,
 * maximum scroll, canvas width, canvas height), applies each value as it goes, then sets the
 * scroll bars' limits and opens the file dialog. The first step that fails shows a message and
 * leaves the settings window up, with the earlier steps still applied. The tests therefore look at
 * the shared viewer state and the viewer window as well as at the error texts. A run must be
 * started before OK is pressed, and dialog answers must be queued before that press.
 */
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/WindowFont.h"

namespace vantrel {
namespace {

using testing::TScriptedRun;
using testing::TTempFolder;

// Holds no run of its own: tests build theirs, since some need several runs or must change the
// state before Start.
class SettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }

  // Sends the press and the release straight to the target, whatever has the focus. Both are
  // needed because a Qt button reacts to Space on the release.
  static void PressKey(QWidget* target, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
};

TEST_F(SettingsWindow, StartsVisibleWithTheViewerHiddenAndNothingSet) {
  TScriptedRun run;
  run.App.Start();
  TSettingsWindow& window = run.App.SettingsWindow();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(run.App.ViewerWindow().isVisible());
  EXPECT_EQ(window.windowTitle().toStdString(), "Vantrel");
  EXPECT_EQ(window.frameGeometry().size(), QSize(293, 456));
  EXPECT_EQ(window.MaxScrollField->geometry(), QRect(56, 242, 177, 21));
  EXPECT_EQ(window.CloseButton->geometry(), QRect(158, 376, 75, 25));
  const TSettings& settings = run.App.State().Viewer.Settings;
  // The fields already show the defaults, but the settings stay zero until OK reads them.
  EXPECT_EQ(settings.AtomSize, 0);
  EXPECT_EQ(settings.ShadeCount, 0);
  EXPECT_EQ(settings.ScaleFactor, 0.0f);
  EXPECT_EQ(settings.ZoomStep, 0.0f);
  EXPECT_EQ(settings.MaxScroll, 0);
  // The key tests below rely on this: they send Enter and Space to whatever widget has the focus.
  EXPECT_EQ(window.focusWidget(), window.OkButton);
}

// The layout's label widths are those of its face at 11 pixels (the default
// sans face makes them about a sixth wider, past the edits' right edge).
TEST_F(SettingsWindow, LabelsInTheLayoutsFaceAreAsWideAsTheLayoutSays) {
  // The widths below hold for this one face, so without it the test is skipped instead of failing
  // on another font's measurements.
  if (!QFontDatabase::hasFamily(QString::fromLatin1(kLayoutFontFamily)) &&
      !QFile::exists(QString::fromLatin1(kLayoutFontFile))) {
    GTEST_SKIP() << "the face \"" << kLayoutFontFamily << "\" is not installed (Debian package fonts-wine, "
                 << kLayoutFontFile << "); the window falls back to the default sans face";
  }
  TScriptedRun run;
  TSettingsWindow& window = run.App.SettingsWindow();
  EXPECT_EQ(QFontInfo(window.font()).family().toStdString(), kLayoutFontFamily);
  struct TRow {
    const char* Text;
    int Top;
    int Width;
  };
  // The edits run from 56 to 56 + 177 = 233. The widest label, 163, ends at 219; a sixth wider it
  // would be about 190 and end at 246, past them.
  const TRow rows[] = {
      {"Size of Atoms", 32, 64},
      {"Number of Atom Colors", 80, 108},
      {"Scale (2, 3, 5, etc.)", 128, 90},
      {"Dilation Rate of Scale (0.5, 2, etc.)", 176, 163},
      {"Maximum Scroll (2000, 5000, etc.)", 224, 160},
      {"Canvas Width", 272, 67},
      {"Canvas Height", 320, 70},
  };
  const QList<QLabel*> labels = window.findChildren<QLabel*>();
  // Seven labels for seven rows, so no label goes unchecked.
  ASSERT_EQ(labels.size(), 7);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Text);
    const auto found = std::find_if(labels.begin(), labels.end(),
                                    [&](const QLabel* label) { return label->text() == QString::fromUtf8(row.Text); });
    ASSERT_NE(found, labels.end());
    const QLabel& label = **found;
    EXPECT_EQ(QFontInfo(label.font()).family().toStdString(), kLayoutFontFamily);
    // The text as measured and the label's own box must both have the row's width, so a label is
    // neither cut off nor padded.
    EXPECT_EQ(QFontMetrics(label.font()).horizontalAdvance(label.text()), row.Width);
    EXPECT_EQ(label.geometry(), QRect(56, row.Top, row.Width, 13));
  }
}

TEST_F(SettingsWindow, TabRunsFromOkAndCloseThroughTheFieldsReachingMaximumScrollBeforeScale) {
  TScriptedRun run;
  TSettingsWindow& window = run.App.SettingsWindow();
  const std::vector<QWidget*> expected{window.OkButton,         window.CloseButton,      window.AtomSizeField,
                                       window.ShadeCountField,  window.MaxScrollField,   window.CanvasWidthField,
                                       window.CanvasHeightField, window.ScaleFactorField, window.ZoomStepField};
  // The focus chain is a ring, so the walk starts at OK and ends on meeting it again. The limit of
  // 20 stops a chain that keeps giving tab stops without coming back.
  std::vector<QWidget*> order{window.OkButton};
  for (QWidget* w = window.OkButton->nextInFocusChain(); w != window.OkButton && order.size() < 20;
       w = w->nextInFocusChain()) {
    // The chain also holds widgets that Tab skips, such as labels, so only tab stops of this
    // window are kept.
    if ((w->focusPolicy() & Qt::TabFocus) && w->window() == &window) order.push_back(w);
  }
  EXPECT_EQ(order, expected);
}

TEST_F(SettingsWindow, EnterPressesOkWithTheDefaults) {
  TTempFolder folder;
  TScriptedRun run;
  run.Open.Answers.push_back(folder.Write("water.xyz", testing::kWaterXyz));
  bool othersHiddenDuringDialog = false;
  // Checked from inside the dialog's call, because by the time OK returns the viewer is already
  // visible.
  run.Open.OnChoose = [&] {
    othersHiddenDuringDialog = !run.App.SettingsWindow().isVisible() && !run.App.ViewerWindow().isVisible();
  };
  run.App.Start();
  TSettingsWindow& window = run.App.SettingsWindow();

  PressKey(window.AtomSizeField, Qt::Key_Return);  // Enter in an edit presses nothing
  EXPECT_EQ(run.Open.Calls, 0);
  // The key sent to the edit did not move the focus, so this one reaches OK.
  PressKey(window.focusWidget(), Qt::Key_Return);

  const TViewer& viewer = run.App.State().Viewer;
  EXPECT_EQ(viewer.Settings.AtomSize, 65);
  EXPECT_EQ(viewer.Settings.ShadeCount, 5);
  EXPECT_EQ(viewer.Settings.ScaleFactor, 1.2f);
  EXPECT_EQ(viewer.Settings.ZoomStep, 0.3f);
  EXPECT_EQ(viewer.Settings.MaxScroll, 2000);
  TViewerWindow& viewerWindow = run.App.ViewerWindow();
  // The canvas fields give the outer size, frame included, not the drawing's.
  EXPECT_EQ(viewerWindow.OuterSize().Width, 900);
  EXPECT_EQ(viewerWindow.OuterSize().Height, 680);
  EXPECT_EQ(viewerWindow.HorizontalBar().maximum(), 2000);
  EXPECT_EQ(viewerWindow.VerticalBar().maximum(), 2000);
  EXPECT_EQ(viewerWindow.HorizontalBar().minimum(), 0);
  EXPECT_EQ(viewerWindow.HorizontalBar().value(), 0);
  EXPECT_EQ(run.Open.Calls, 1);
  EXPECT_TRUE(othersHiddenDuringDialog);
  EXPECT_EQ(viewer.Atoms.AtomCount, 3);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(viewerWindow.isVisible());
  EXPECT_GT(testing::CountNonWhite(viewerWindow.Surface()), 0);
  EXPECT_TRUE(run.Box.Texts.empty());
  EXPECT_EQ(run.Terminated, 0);
}

TEST_F(SettingsWindow, SpacePressesOk) {
  TScriptedRun run;
  run.App.Start();
  // No answer is queued, so the dialog is cancelled; only the fact that it opened counts here.
  PressKey(run.App.SettingsWindow().focusWidget(), Qt::Key_Space);
  EXPECT_EQ(run.Open.Calls, 1);
}

TEST_F(SettingsWindow, CancelledOpenDialogShowsTheLoadErrorAndTheViewerComesUp) {
  TScriptedRun run;
  run.App.Start();
  run.App.SettingsWindow().OkButton->click();
  EXPECT_EQ(run.Open.Calls, 1);
  // A cancel does not stop the sequence: the load is reported as failed and the windows still
  // change places.
  EXPECT_EQ(run.Box.Texts, std::vector<std::string>{"I/O error 6."});
  EXPECT_TRUE(run.App.ViewerWindow().isVisible());
  EXPECT_FALSE(run.App.SettingsWindow().isVisible());
}

// Which steps ran before the failing one: the defaults they apply are checked.
struct TBadField {
  const char* Name;
  // A pointer to member, because each row gets a run of its own and its window does not exist yet
  // when the table is built.
  QLineEdit* TSettingsWindow::*Field;
  const char* Text;
  char Separator;
  const char* Message;
  // How many of the seven steps in OK's order took effect. The "width" row has 5: all five
  // settings are stored, but the outer size is untouched. A 7 means that every field was read and
  // the scroll bars refused the limit.
  int StepsApplied;
};

TEST_F(SettingsWindow, BadFieldStopsAtItsStepWithEarlierStepsApplied) {
  // The three large scales differ in kind: 1e39 is beyond a float (about 3.4e38) and 1e500 beyond
  // a double as well, yet both count as overflow, while 1e5000 is refused as not being a number at
  // all.
  const TBadField rows[] = {
      {"empty size", &TSettingsWindow::AtomSizeField, "", '.', "'' is not a valid integer value", 0},
      {"space after size", &TSettingsWindow::AtomSizeField, "65 ", '.', "'65 ' is not a valid integer value", 0},
      {"signed hex size", &TSettingsWindow::AtomSizeField, "-$41", '.', "'-$41' is not a valid integer value", 0},
      {"colours", &TSettingsWindow::ShadeCountField, "five", '.', "'five' is not a valid integer value", 1},
      {"comma separator", &TSettingsWindow::ScaleFactorField, "1.2", ',', "'1.2' is not a valid floating point value",
       2},
      {"scale 1e39", &TSettingsWindow::ScaleFactorField, "1e39", '.', "Floating point overflow", 2},
      {"scale 1e500", &TSettingsWindow::ScaleFactorField, "1e500", '.', "Floating point overflow", 2},
      {"scale 1e5000", &TSettingsWindow::ScaleFactorField, "1e5000", '.',
       "'1e5000' is not a valid floating point value", 2},
      {"zoom step", &TSettingsWindow::ZoomStepField, "0.3.", '.', "'0.3.' is not a valid floating point value", 3},
      {"max scroll", &TSettingsWindow::MaxScrollField, "2000x", '.', "'2000x' is not a valid integer value", 4},
      {"width", &TSettingsWindow::CanvasWidthField, "wide", '.', "'wide' is not a valid integer value", 5},
      {"height", &TSettingsWindow::CanvasHeightField, "6 80", '.', "'6 80' is not a valid integer value", 6},
      {"negative max scroll", &TSettingsWindow::MaxScrollField, "-1", '.', "Scrollbar property out of range", 7},
  };
  for (const TBadField& row : rows) {
    SCOPED_TRACE(row.Name);
    TScriptedRun run;
    // Replaces the point set by the scripted run's constructor, and must come before OK, which
    // reads the fields with it.
    run.App.State().Viewer.Format.DecimalSeparator = row.Separator;
    run.App.Start();
    TSettingsWindow& window = run.App.SettingsWindow();
    TViewerWindow& viewer = run.App.ViewerWindow();
    // The size that must still stand in the rows that fail before the width or the height is
    // applied.
    const TViewSize before = viewer.OuterSize();
    (window.*row.Field)->setText(QString::fromUtf8(row.Text));
    window.OkButton->click();

    EXPECT_EQ(run.Box.Texts, std::vector<std::string>{std::string(row.Message) + "."});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_EQ(run.Open.Calls, 0);
    const TSettings& s = run.App.State().Viewer.Settings;
    const int n = row.StepsApplied;
    // Each line compares n with its own step's place in the order. With n = 2 the size and the
    // shade count hold their defaults, and everything from the scale on is as it was at the start.
    EXPECT_EQ(s.AtomSize, n >= 1 ? 65 : 0);
    EXPECT_EQ(s.ShadeCount, n >= 2 ? 5 : 0);
    EXPECT_EQ(s.ScaleFactor, n >= 3 ? 1.2f : 0.0f);
    EXPECT_EQ(s.ZoomStep, n >= 4 ? 0.3f : 0.0f);
    // Read back from the field because the last row stores its own -1 here, not the default 2000.
    EXPECT_EQ(s.MaxScroll, n >= 5 ? std::stoi(window.MaxScrollField->text().toStdString()) : 0);
    EXPECT_EQ(viewer.OuterSize().Width, n >= 6 ? 900 : before.Width);
    EXPECT_EQ(viewer.OuterSize().Height, n >= 7 ? 680 : before.Height);
    // The limits are set after all the fields, so no row gets as far as changing them, not even
    // the one whose -1 was stored.
    EXPECT_EQ(viewer.HorizontalBar().maximum(), 100);
    EXPECT_EQ(viewer.VerticalBar().maximum(), 100);
  }
}

TEST_F(SettingsWindow, AcceptedSpellingsOfTheNumbers) {
  struct TRow {
    const char* Name;
    const char* Size;
    const char* Scale;
    char Separator;
    std::int32_t AtomSize;
    float ScaleFactor;
  };
  // All the sizes are 65: hexadecimal 41 is 4 * 16 + 1, with "$", "0x" or "X" in front. 12e-1 is
  // 1.2, and the scale may have spaces on both sides, whereas a size with a space after it is
  // refused in the test above.
  const TRow rows[] = {
      {"leading spaces", "  65", "1.2", '.', 65, 1.2f},
      {"hexadecimal", "$41", "1.2", '.', 65, 1.2f},
      {"comma separator", "0x41", "1,2", ',', 65, 1.2f},
      {"exponent", "X41", " 12e-1 ", '.', 65, 1.2f},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TScriptedRun run;
    run.App.State().Viewer.Format.DecimalSeparator = row.Separator;
    run.App.Start();
    TSettingsWindow& window = run.App.SettingsWindow();
    window.AtomSizeField->setText(QString::fromUtf8(row.Size));
    window.ScaleFactorField->setText(QString::fromUtf8(row.Scale));
    // The zoom step uses the same separator as the scale, so with a comma its text must change
    // too, or OK would stop there.
    window.ZoomStepField->setText(row.Separator == ',' ? QStringLiteral("0,3") : QStringLiteral("0.3"));
    window.OkButton->click();
    EXPECT_EQ(run.App.State().Viewer.Settings.AtomSize, row.AtomSize);
    EXPECT_EQ(run.App.State().Viewer.Settings.ScaleFactor, row.ScaleFactor);
    // The viewer comes up only after every step has passed, so this also covers the fields the row
    // does not name.
    EXPECT_TRUE(run.App.ViewerWindow().isVisible());
  }
}

TEST_F(SettingsWindow, NegativeMaxScrollThenCorrectedAppliesEverythingAgain) {
  TScriptedRun run;
  run.App.Start();
  TSettingsWindow& window = run.App.SettingsWindow();
  window.MaxScrollField->setText(QStringLiteral("-1"));
  window.CanvasWidthField->setText(QStringLiteral("800"));
  window.OkButton->click();
  // The value is stored before the scroll bars refuse it, so the failed press leaves -1 behind,
  // along with the new width.
  EXPECT_EQ(run.App.State().Viewer.Settings.MaxScroll, -1);
  EXPECT_EQ(run.App.ViewerWindow().OuterSize().Width, 800);
  EXPECT_EQ(run.App.ViewerWindow().HorizontalBar().maximum(), 100);
  EXPECT_TRUE(window.isVisible());

  window.MaxScrollField->setText(QStringLiteral("5000"));
  window.CanvasWidthField->setText(QStringLiteral("700"));
  // The second press starts again from the first field, so 700 replaces the 800 that the failed
  // press had applied.
  window.OkButton->click();
  EXPECT_EQ(run.App.State().Viewer.Settings.MaxScroll, 5000);
  EXPECT_EQ(run.App.ViewerWindow().OuterSize().Width, 700);
  EXPECT_EQ(run.App.ViewerWindow().HorizontalBar().maximum(), 5000);
  EXPECT_EQ(run.App.ViewerWindow().VerticalBar().maximum(), 5000);
  EXPECT_TRUE(run.App.ViewerWindow().isVisible());
  EXPECT_FALSE(window.isVisible());
  // One call for two presses: the failed one never got to the dialog.
  EXPECT_EQ(run.Open.Calls, 1);
}

TEST_F(SettingsWindow, CloseAndTheFrameEndTheRunWithoutTheViewer) {
  {
    // Each way of closing gets its own run in its own scope, so the count of end requests starts
    // at zero both times.
    TScriptedRun run;
    run.App.Start();
    run.App.SettingsWindow().CloseButton->click();
    EXPECT_EQ(run.Terminated, 1);
  }
  {
    TScriptedRun run;
    run.App.Start();
    // Takes the path of the frame's close button, which must ask for the end of the run once, just
    // as Close does.
    run.App.SettingsWindow().close();
    EXPECT_EQ(run.Terminated, 1);
    EXPECT_EQ(run.Open.Calls, 0);
    EXPECT_FALSE(run.App.ViewerWindow().isVisible());
  }
}

TEST_F(SettingsWindow, ALocaleChangeReadsTheSeparatorAgain) {
  setenv("LC_ALL", "C", 1);  // a point, whatever the machine's locale
  TScriptedRun run;
  // A reference into the live state, so the test both spoils the separator and sees it restored.
  char& separator = run.App.State().Viewer.Format.DecimalSeparator;
  for (QObject* receiver :
       {static_cast<QObject*>(&run.App.SettingsWindow()), static_cast<QObject*>(&run.App.ViewerWindow()),
        static_cast<QObject*>(QCoreApplication::instance())}) {
    // Set wrong again for each receiver, so that each one has to bring the point back by itself.
    separator = ',';
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(receiver, &change);
    EXPECT_EQ(separator, '.') << receiver->metaObject()->className();
  }
}

}  // namespace
}  // namespace vantrel
