#pragma once
// The modal boxes the windows open, behind small interfaces so that tests can
// script them. The program uses the Qt implementations below.

#include <QString>

#include <optional>
#include <string>
#include <utility>

class QWidget;

namespace vantrel {

class TOpenDialogPort {
 public:
  virtual ~TOpenDialogPort() = default;
  // The chosen path (it need not exist); nullopt when cancelled.
  virtual std::optional<std::string> Choose(QWidget* parent) = 0;
};

// The file named on the command line, chosen in place of the dialog, which is
// never shown then.
class TGivenFile final : public TOpenDialogPort {
 public:
  explicit TGivenFile(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> Choose(QWidget*) override { return path_; }

 private:
  std::string path_;
};

class TSaveDialogPort {
 public:
  virtual ~TSaveDialogPort() = default;
  // Proposes initialPath (empty: no name); the confirmed path, or nullopt when cancelled.
  virtual std::optional<std::string> Choose(QWidget* parent, const std::string& initialPath) = 0;
};

class TMessageBoxPort {
 public:
  virtual ~TMessageBoxPort() = default;
  // A modal box with the error icon and a single OK button.
  virtual void ShowError(QWidget* parent, const QString& title, const QString& text) = 0;
};

// Qt's own widget dialogs (never the desktop's native ones, so that every
// platform behaves and can be driven alike).
class TQtOpenDialog final : public TOpenDialogPort {
 public:
  std::optional<std::string> Choose(QWidget* parent) override;
};

class TQtSaveDialog final : public TSaveDialogPort {
 public:
  std::optional<std::string> Choose(QWidget* parent, const std::string& initialPath) override;
};

class TQtMessageBox final : public TMessageBoxPort {
 public:
  void ShowError(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace vantrel
