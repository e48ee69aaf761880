#pragma once
// The settings window: seven fields with their defaults, "OK" and "Close".
// "OK" applies the fields in a fixed order and shows the viewer; each step's
// failure stops it there, with the earlier steps applied.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "ui/AppState.h"
#include "ui/ErrorBoundary.h"
#include "ui/Form2.h"
#include "ui/OuterSize.h"

namespace vantrel {

class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // "OK" stores settings, read with format's separator, and sizes form2.
  TForm1(TSettings& settings, TNumberFormat& format, TAppPorts& ports, TErrorBoundary& boundary, TForm2& form2);

  // Centred and visible, the focus on "OK".
  void ShowSettings();

  void Button1Click();
  void Button2Click();

  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QLineEdit* Edit6;
  QLineEdit* Edit7;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TSettings& settings_;
  TNumberFormat& format_;
  TAppPorts& ports_;
  TErrorBoundary& boundary_;
  TForm2& form2_;
  TOuterSize outer_;
};

}  // namespace vantrel
