/*
 * Builds the settings form from a table of rows and, on "OK", turns its texts into numbers for the
 * shared settings and the viewer. The constructor creates the widgets, chains the tab order and
 * routes both buttons through boundary_, so a failed conversion ends there. ApplySettings then
 * works from field to field and hands over to the viewer only after the last value is accepted.
 * Move, resize and show events are all passed to outer_, which was given the wanted size in the
 * constructor.
 */
#include "ui/SettingsWindow.h"

#include <QCloseEvent>
#include <QEvent>

#include <array>
#include <string>

#include "core/NumberText.h"
#include "ui/WindowFont.h"
#include "view/Defaults.h"

namespace vantrel {
namespace {

constexpr QSize kOuterSize(293, 456);
constexpr int kLeft = 56;
constexpr int kLabelHeight = 13;
constexpr int kEditWidth = 177;
constexpr int kEditHeight = 21;
constexpr int kButtonTop = 376;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
// Lines the button's right edge up with the edits: 158 + 75 = 233 = 56 + 177.
constexpr int kCloseButtonLeft = 158;

struct TFieldRow {
  const char* Label;
  int LabelTop;
  int EditTop;
  const char* Default;
};

// In tab order, which is not the order on screen: the last two, the scale
// fields, sit between the colour count and the maximum scroll.
constexpr const TSettingTexts& kDefaults = kDefaultSettingTexts;
// The row index is a contract: the constructor assigns edits[0] to edits[6] to the named fields by
// position, so moving a row means changing those assignments too.
constexpr std::array<TFieldRow, 7> kFields{{
    {"Size of Atoms", 32, 48, kDefaults.AtomSize},
    {"Number of Atom Colors", 80, 96, kDefaults.ShadeCount},
    {"Maximum Scroll (2000, 5000, etc.)", 224, 242, kDefaults.MaxScroll},
    {"Canvas Width", 272, 288, kDefaults.CanvasWidth},
    {"Canvas Height", 320, 336, kDefaults.CanvasHeight},
    {"Scale (2, 3, 5, etc.)", 128, 144, kDefaults.ScaleFactor},
    {"Dilation Rate of Scale (0.5, 2, etc.)", 176, 192, kDefaults.ZoomStep},
}};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

TSettingsWindow::TSettingsWindow(TSettings& settings, TNumberFormat& format, TAppPorts& ports, TErrorBoundary& boundary,
                                 TViewerWindow& viewer)
    : QWidget(nullptr),
      settings_(settings),
      format_(format),
      ports_(ports),
      boundary_(boundary),
      viewerWindow_(viewer) {
  setWindowTitle(QStringLiteral("Vantrel"));
  // Set before any child exists, because the labels inherit this font and their widths are
  // measured from it once, through sizeHint().
  setFont(LayoutFont(11));

  // Every child gets this window as parent, so Qt deletes it and the member pointers own nothing.
  OkButton = new QPushButton(QStringLiteral("OK"), this);
  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  OkButton->setGeometry(kLeft, kButtonTop, kButtonWidth, kButtonHeight);
  CloseButton->setGeometry(kCloseButtonLeft, kButtonTop, kButtonWidth, kButtonHeight);
  // Enter presses the focused button, yet neither is the window's default:
  // Enter typed into an edit presses nothing.
  OkButton->setAutoDefault(true);
  CloseButton->setAutoDefault(true);

  std::array<QLineEdit*, 7> edits{};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const TFieldRow& row = kFields[i];
    auto* label = new QLabel(QString::fromUtf8(row.Label), this);
    label->setGeometry(kLeft, row.LabelTop, label->sizeHint().width(), kLabelHeight);
    edits[i] = new QLineEdit(QString::fromUtf8(row.Default), this);
    edits[i]->setGeometry(kLeft, row.EditTop, kEditWidth, kEditHeight);
  }
  AtomSizeField = edits[0];
  ShadeCountField = edits[1];
  MaxScrollField = edits[2];
  CanvasWidthField = edits[3];
  CanvasHeightField = edits[4];
  ScaleFactorField = edits[5];
  ZoomStepField = edits[6];

  // "OK", "Close", then the fields as kFields lists them: Tab reaches "Maximum Scroll" before "Scale".
  setTabOrder(OkButton, CloseButton);
  // Starting from CloseButton links the first edit behind it; each pass then links the next edit
  // to the one before.
  QWidget* previous = CloseButton;
  for (QLineEdit* edit : edits) {
    setTabOrder(previous, edit);
    previous = edit;
  }
  OkButton->setFocus();

  connect(OkButton, &QPushButton::clicked, this, [this] { boundary_.Run([this] { ApplySettings(); }, this); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { boundary_.Run([this] { EndProgram(); }, this); });

  outer_.Request(*this, kOuterSize);
}

void TSettingsWindow::ShowSettings() {
  outer_.PrepareFirstShow(*this);
  show();
}

void TSettingsWindow::ApplySettings() {
  // Read on each press, so a separator reloaded after a locale change applies to the next "OK".
  const char separator = format_.DecimalSeparator;
  settings_.AtomSize = TextToInt32(Text(AtomSizeField));
  settings_.ShadeCount = TextToInt32(Text(ShadeCountField));
  settings_.ScaleFactor = TextToSingle(Text(ScaleFactorField), separator);
  settings_.ZoomStep = TextToSingle(Text(ZoomStepField), separator);
  settings_.MaxScroll = TextToInt32(Text(MaxScrollField));
  viewerWindow_.SetOuterWidth(TextToInt32(Text(CanvasWidthField)));
  viewerWindow_.SetOuterHeight(TextToInt32(Text(CanvasHeightField)));
  // With a maximum of -1 the first call fails: MaxScroll already holds -1 and the viewer has its
  // new size, but hide() is not reached, so this window stays open for another try.
  TViewerWindow::SetScrollMaximum(viewerWindow_.HorizontalBar(), settings_.MaxScroll);
  TViewerWindow::SetScrollMaximum(viewerWindow_.VerticalBar(), settings_.MaxScroll);
  // Hidden first, because the first ShowViewer runs the open dialog and the load before it
  // returns.
  hide();
  viewerWindow_.ShowViewer();
  viewerWindow_.BringToFront();
}

void TSettingsWindow::EndProgram() { ports_.Terminate(); }

void TSettingsWindow::closeEvent(QCloseEvent* event) {
  // Accepted before Terminate runs, so the window closes even if that call fails.
  event->accept();
  boundary_.Run([this] { ports_.Terminate(); }, this);
}

void TSettingsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) format_.Reload();
}

void TSettingsWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  outer_.Settle(*this);
}

void TSettingsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  outer_.Settle(*this);
}

void TSettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  outer_.Settle(*this);
}

}  // namespace vantrel
