#pragma once
// Scripted dialogs and message box, a QApplication on demand, and a whole
// program run built from them, for the window tests; TTempFolder comes along.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "ui/Dialogs.h"
#include "ui/VantrelApp.h"

namespace vantrel::testing {

// One QApplication for the whole test program, deleted once the tests are done
// (Qt's own exit-time cleanup would crash under a static one).
class TApplicationEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "VanTrel.Test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

inline QApplication& EnsureApplication() { return *qApp; }

// A dialog's scripted answers, one per call, then cancelled; OnChoose runs
// while the dialog is "open".
struct TScriptedAnswers {
  std::optional<std::string> Next() {
    if (OnChoose) OnChoose();
    if (Answers.empty()) return std::nullopt;
    std::optional<std::string> answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::deque<std::optional<std::string>> Answers;
  std::function<void()> OnChoose;
};

class TScriptedOpenDialog final : public TOpenDialogPort, public TScriptedAnswers {
 public:
  std::optional<std::string> Choose(QWidget*) override {
    ++Calls;
    return Next();
  }
  int Calls = 0;
};

class TScriptedSaveDialog final : public TSaveDialogPort, public TScriptedAnswers {
 public:
  std::optional<std::string> Choose(QWidget*, const std::string& initialPath) override {
    Proposed.push_back(initialPath);
    return Next();
  }
  std::vector<std::string> Proposed;
};

// Notes every error box. With Modal set it also shows a real application-modal
// box, as the program does, and closes it from inside its own event loop,
// after WhileShown has run there (input sent meanwhile meets a blocked window).
class TRecordingMessageBox final : public TMessageBoxPort {
 public:
  void ShowError(QWidget* parent, const QString& title, const QString& text) override {
    Titles.push_back(title.toStdString());
    Texts.push_back(text.toStdString());
    if (!Modal) return;
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    QTimer closer;
    closer.setInterval(0);
    // Only from this box's own loop: a box opened while it was being shown
    // runs its loop first, with this one beneath it.
    QObject::connect(&closer, &QTimer::timeout, &box, [this, &box, &closer] {
      if (QApplication::activeModalWidget() != &box) return;
      closer.stop();
      if (WhileShown) WhileShown();
      box.accept();
    });
    closer.start();
    box.exec();
  }
  std::vector<std::string> Titles;
  std::vector<std::string> Texts;
  bool Modal = false;
  std::function<void()> WhileShown;
};

// One program run with scripted dialogs; Terminated counts the requests to end it.
struct TScriptedRun {
  TScriptedRun() : App(TAppPorts{Open, Save, Box, [this] { ++Terminated; }}, QStringLiteral("Vantrel")) {
    App.State().Viewer.Format.DecimalSeparator = '.';
  }
  TScriptedOpenDialog Open;
  TScriptedSaveDialog Save;
  TRecordingMessageBox Box;
  int Terminated = 0;
  TVantrelApp App;
};

inline constexpr const char* kWaterXyz =
    "3\nwater\n"
    "O 0.0000 0.0000 0.1173\n"
    "H 0.0000 0.7572 -0.4692\n"
    "H 0.0000 -0.7572 -0.4692\n";

// Start-up, then "OK" with the defaults and the water molecule chosen.
inline void ShowMolecule(TScriptedRun& run, const std::string& path) {
  run.Open.Answers.push_back(path);
  run.App.Start();
  run.App.SettingsWindow().OkButton->click();
}

inline std::vector<TPixel> PixelsOf(const TRasterSurface& surface) {
  const TPixel* p = surface.Pixels();
  return std::vector<TPixel>(p, p + static_cast<std::ptrdiff_t>(surface.SurfaceWidth()) * surface.SurfaceHeight());
}

inline int CountNonWhite(const TRasterSurface& surface) {
  int count = 0;
  for (std::int32_t y = 0; y < surface.SurfaceHeight(); ++y) {
    for (std::int32_t x = 0; x < surface.SurfaceWidth(); ++x) count += surface.PixelAt(x, y) != kWhitePixel;
  }
  return count;
}

}  // namespace vantrel::testing
