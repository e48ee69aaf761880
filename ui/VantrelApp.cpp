/*
 * Holds the shared state and both windows, wired together by reference, and reloads the number
 * format at construction and whenever the application object receives a locale change.
 */
#include "ui/VantrelApp.h"

#include <QCoreApplication>
#include <QEvent>

namespace vantrel {

// Initialisation follows the class's declaration order; ports is moved from first, so everything
// later uses ports_.
TVantrelApp::TVantrelApp(TAppPorts ports, const QString& title)
    : ports_(std::move(ports)), boundary_(ports_.MessageBox, title), viewerWindow_(state_, ports_, boundary_),
      settingsWindow_(state_.Viewer.Settings, state_.Viewer.Format, ports_, boundary_, viewerWindow_) {
  state_.Viewer.Format.Reload();
  // A changed system locale reaches the application object too, even with both windows hidden.
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

TVantrelApp::~TVantrelApp() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void TVantrelApp::Start() { settingsWindow_.ShowSettings(); }

bool TVantrelApp::eventFilter(QObject* watched, QEvent* event) {
  // An application filter sees other objects' events too, hence the check on watched.
  if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
    state_.Viewer.Format.Reload();
  }
  return false;
}

}  // namespace vantrel
