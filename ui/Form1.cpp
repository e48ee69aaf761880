/*
 * Builds the settings window from a table of rows and, on OK, turns the field texts into settings
 * and viewer sizes before handing over to the viewer. The button handlers and closing run inside
 * the error boundary, so an exception ends the handler and appears in an error box. Move, resize
 * and show events go to the outer-size helper once Qt's own handling is done.
 */
#include "ui/Form1.h"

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
constexpr int kCloseButtonLeft = 158;

struct TFieldRow {
  const char* Label;
  int LabelTop;
  int EditTop;
  const char* Default;
};

// In the order of the fields' numbers, which is also the tab order; on screen
// the two scale fields (the last two) sit between the colour count and the
// maximum scroll.
constexpr const TSettingTexts& kDefaults = kDefaultSettingTexts;
// Row i becomes Edit(i + 1), and Button1Click relies on that: row 5, the scale, is Edit6 and feeds
// ScaleFactor. Moving a row changes which setting its text reaches.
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

TForm1::TForm1(TSettings& settings, TNumberFormat& format, TAppPorts& ports, TErrorBoundary& boundary, TForm2& form2)
    : QWidget(nullptr), settings_(settings), format_(format), ports_(ports), boundary_(boundary), form2_(form2) {
  setWindowTitle(QStringLiteral("Vantrel"));
  setFont(LayoutFont(11));

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button2 = new QPushButton(QStringLiteral("Close"), this);
  Button1->setGeometry(kLeft, kButtonTop, kButtonWidth, kButtonHeight);
  Button2->setGeometry(kCloseButtonLeft, kButtonTop, kButtonWidth, kButtonHeight);
  // Enter presses the focused button, yet neither is the window's default:
  // Enter typed into an edit presses nothing.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);

  std::array<QLineEdit*, 7> edits{};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const TFieldRow& row = kFields[i];
    auto* label = new QLabel(QString::fromUtf8(row.Label), this);
    // The width comes from the label's font, inherited from this window, so setFont must run
    // before this loop.
    label->setGeometry(kLeft, row.LabelTop, label->sizeHint().width(), kLabelHeight);
    edits[i] = new QLineEdit(QString::fromUtf8(row.Default), this);
    edits[i]->setGeometry(kLeft, row.EditTop, kEditWidth, kEditHeight);
  }
  Edit1 = edits[0];
  Edit2 = edits[1];
  Edit3 = edits[2];
  Edit4 = edits[3];
  Edit5 = edits[4];
  Edit6 = edits[5];
  Edit7 = edits[6];

  // "OK", "Close", then the edits by number: Tab reaches "Maximum Scroll" before "Scale".
  setTabOrder(Button1, Button2);
  QWidget* previous = Button2;
  for (QLineEdit* edit : edits) {
    setTabOrder(previous, edit);
    previous = edit;
  }
  Button1->setFocus();

  connect(Button1, &QPushButton::clicked, this, [this] { boundary_.Run([this] { Button1Click(); }, this); });
  connect(Button2, &QPushButton::clicked, this, [this] { boundary_.Run([this] { Button2Click(); }, this); });

  outer_.Request(*this, kOuterSize);
}

void TForm1::ShowSettings() {
  outer_.PrepareFirstShow(*this);
  show();
}

// Each value is stored as soon as it is converted, so the order decides what a failure leaves
// behind. If Edit7 does not convert, the atom size, shade count and scale factor are already new,
// the maximum scroll and the viewer's size are still old, and this window stays open.
void TForm1::Button1Click() {
  const char separator = format_.DecimalSeparator;
  settings_.AtomSize = TextToInt32(Text(Edit1));
  settings_.ShadeCount = TextToInt32(Text(Edit2));
  settings_.ScaleFactor = TextToSingle(Text(Edit6), separator);
  settings_.ZoomStep = TextToSingle(Text(Edit7), separator);
  settings_.MaxScroll = TextToInt32(Text(Edit3));
  form2_.SetOuterWidth(TextToInt32(Text(Edit4)));
  form2_.SetOuterHeight(TextToInt32(Text(Edit5)));
  // The bars' minimum is 0, so -1 is refused here, after the setting is stored and the viewer
  // sized. A maximum below a bar's current position makes Qt lower the position, which runs the
  // viewer's scroll handler.
  TForm2::SetScrollMaximum(form2_.ScrollBar1(), settings_.MaxScroll);
  TForm2::SetScrollMaximum(form2_.ScrollBar2(), settings_.MaxScroll);
  // Hidden first because the viewer's first showing blocks on choosing and loading a file.
  hide();
  form2_.ShowViewer();
  form2_.BringToFront();
}

void TForm1::Button2Click() { ports_.Terminate(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // Accepted before the boundary runs, so the window closes even if Terminate fails.
  event->accept();
  boundary_.Run([this] { ports_.Terminate(); }, this);
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) format_.Reload();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  outer_.Settle(*this);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  outer_.Settle(*this);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  outer_.Settle(*this);
}

}  // namespace vantrel
