#pragma once
// One run of the program: all its state, the error boundary and both windows.
// The settings window is visible after Start(); the viewer stays hidden until "OK".

#include <QObject>
#include <QString>

#include "ui/AppState.h"
#include "ui/ErrorBoundary.h"
#include "ui/ViewerWindow.h"
#include "ui/SettingsWindow.h"

namespace vantrel {

class TVantrelApp final : public QObject {
  Q_OBJECT

 public:
  // title: the error boxes' title (ApplicationTitle of the executable).
  TVantrelApp(TAppPorts ports, const QString& title);
  ~TVantrelApp() override;

  void Start();

  TAppState& State() { return state_; }
  TSettingsWindow& SettingsWindow() { return settingsWindow_; }
  TViewerWindow& ViewerWindow() { return viewerWindow_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TAppState state_;
  TAppPorts ports_;
  TErrorBoundary boundary_;
  TViewerWindow viewerWindow_;
  TSettingsWindow settingsWindow_;
};

}  // namespace vantrel
