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
#include "ui/ViewerWindow.h"
#include "ui/OuterSize.h"

namespace vantrel {

class TSettingsWindow final : public QWidget {
  Q_OBJECT

 public:
  // "OK" stores settings, read with format's separator, and sizes viewer.
  TSettingsWindow(TSettings& settings, TNumberFormat& format, TAppPorts& ports, TErrorBoundary& boundary,
                  TViewerWindow& viewer);

  // Centred and visible, the focus on "OK".
  void ShowSettings();

  // "OK": applies the fields in their fixed order and shows the viewer.
  void ApplySettings();
  // "Close".
  void EndProgram();

  QLineEdit* AtomSizeField;
  QLineEdit* ShadeCountField;
  QLineEdit* MaxScrollField;
  QLineEdit* CanvasWidthField;
  QLineEdit* CanvasHeightField;
  QLineEdit* ScaleFactorField;
  QLineEdit* ZoomStepField;
  QPushButton* OkButton;
  QPushButton* CloseButton;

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
  TViewerWindow& viewerWindow_;
  TOuterSize outer_;
};

}  // namespace vantrel
