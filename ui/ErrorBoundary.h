#pragma once
// Where an event handler's error ends: the handler stops, what it did stays
// done, the message is shown in a modal error box, and the event loop goes on.

#include <QString>

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "core/Error.h"
#include "ui/Dialogs.h"

class QWidget;

namespace vantrel {

// The title every error box carries: the executable's file name without its
// folder and without everything from its first dot, every character after the
// first in lower case. "/usr/bin/VanTrel.Bin" -> "Vantrel".
QString ApplicationTitle(const QString& executablePath);

class TErrorBoundary {
 public:
  TErrorBoundary(TMessageBoxPort& box, QString title) : box_(box), title_(std::move(title)) {}

  // Runs handler; an error shows its message as AsError makes it (with the
  // full-stop rule). Returns whether the handler finished.
  template <class F>
  bool Run(F&& handler, QWidget* parent = nullptr) {
    try {
      handler();
      return true;
    } catch (const std::exception&) {
      Show(parent, AsError(std::current_exception()).what());
    }
    return false;
  }

  const QString& Title() const { return title_; }

 private:
  void Show(QWidget* parent, const std::string& message);

  TMessageBoxPort& box_;
  QString title_;
};

}  // namespace vantrel
