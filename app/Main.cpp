// vantrel: the settings window, then the viewer, which opens the file named on
// the command line or asks for one. Qt's own options on the command line are
// honoured.
//
// Exit status: 0 when the run ends; 2 a usage error, told on standard error
// before any window. --help and --version print to standard output.

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ViewerArguments.h"
#include "ui/Dialogs.h"
#include "ui/ErrorBoundary.h"
#include "ui/VantrelApp.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// The exit status of a command line that runs nothing.
int Answer(vantrel::TParsed parsed, const std::string& problem) {
  if (parsed == vantrel::TParsed::UsageError) {
    const std::string_view usage = vantrel::kViewerUsage;
    const std::string_view firstLine = usage.substr(0, usage.find('\n') + 1);
    std::fprintf(stderr, "vantrel: %s\n%.*sTry 'vantrel --help' for more information.\n", problem.c_str(),
                 static_cast<int>(firstLine.size()), firstLine.data());
    return 2;
  }
  std::fputs(parsed == vantrel::TParsed::Help ? vantrel::kViewerUsage : "vantrel " VANTREL_VERSION "\n", stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> file;
  std::string problem;
  // --help and --version answer without a display, and so does a usage error
  // on a line that holds nothing Qt could take (its options start with "-").
  // Otherwise the verdict waits until Qt has taken its own options out.
  const std::vector<std::string> given = Arguments(argc, argv);
  const bool qtMayTakeSome =
      std::any_of(given.begin() + 1, given.end(), [](const std::string& arg) { return arg.starts_with('-'); });
  const vantrel::TParsed early = vantrel::ParseViewerArguments(given, file, problem);
  if (early == vantrel::TParsed::Help || early == vantrel::TParsed::Version ||
      (early == vantrel::TParsed::UsageError && !qtMayTakeSome)) {
    return Answer(early, problem);
  }

  QApplication application(argc, argv);
  if (const vantrel::TParsed parsed = vantrel::ParseViewerArguments(Arguments(argc, argv), file, problem);
      parsed != vantrel::TParsed::Run) {
    return Answer(parsed, problem);
  }
  // The run ends only by "Close" or by closing a window: closing the open
  // dialog while both windows are hidden must not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  vantrel::TQtOpenDialog dialog;
  std::optional<vantrel::TGivenFile> givenFile;
  if (file) givenFile.emplace(*file);
  vantrel::TOpenDialogPort& openDialog = givenFile ? static_cast<vantrel::TOpenDialogPort&>(*givenFile) : dialog;
  vantrel::TQtSaveDialog saveDialog;
  vantrel::TQtMessageBox messageBox;
  vantrel::TVantrelApp vantrelApp(
      vantrel::TAppPorts{openDialog, saveDialog, messageBox, [] { QCoreApplication::exit(0); }},
      vantrel::ApplicationTitle(QCoreApplication::applicationFilePath()));
  vantrelApp.Start();
  return QApplication::exec();
}
