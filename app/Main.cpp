// vantrel: the settings window, then the viewer. Qt's own platform options on
// the command line are honoured; the program reads no argument of its own.

#include <QApplication>

#include "ui/Dialogs.h"
#include "ui/ErrorBoundary.h"
#include "ui/VantrelApp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The run ends only by "Close" or by closing a window: closing the open
  // dialog while both windows are hidden must not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  vantrel::TQtOpenDialog openDialog;
  vantrel::TQtSaveDialog saveDialog;
  vantrel::TQtMessageBox messageBox;
  vantrel::TVantrelApp vantrelApp(
      vantrel::TAppPorts{openDialog, saveDialog, messageBox, [] { QCoreApplication::exit(0); }},
      vantrel::ApplicationTitle(QCoreApplication::applicationFilePath()));
  vantrelApp.Start();
  return QApplication::exec();
}
