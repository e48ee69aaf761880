/*
 * Puts the file and message ports on top of Qt's widget dialogs. Both file choosers configure a
 * dialog on the stack and pass it to one shared runner, which blocks until the user is done and
 * turns the outcome into a path or nullopt.
 */
#include "ui/Dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace vantrel {
namespace {

std::optional<std::string> RunFileDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // An accepted dialog without a selection counts as a cancel, which also keeps first() off an
  // empty list.
  if (files.isEmpty()) return std::nullopt;
  // The file system's own encoding, so that any name the dialog shows can be opened.
  return QFile::encodeName(files.first()).toStdString();
}

}  // namespace

std::optional<std::string> TQtOpenDialog::Choose(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);  // shows "XYZ files"
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name that does not exist is returned too
  dialog.setNameFilter(QStringLiteral("XYZ files (*.xyz)"));
  return RunFileDialog(dialog);
}

std::optional<std::string> TQtSaveDialog::Choose(QWidget* parent, const std::string& initialPath) {
  QFileDialog dialog(parent, QStringLiteral("Save 3D image as"));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Bitmaps (*.bmp)"));
  // Added only when the typed name has no suffix: "water" comes back as "water.bmp".
  dialog.setDefaultSuffix(QStringLiteral("bmp"));
  // Decoding mirrors the encoding in RunFileDialog, so a path returned earlier can be proposed
  // again.
  if (!initialPath.empty()) dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(initialPath)));
  return RunFileDialog(dialog);
}

void TQtMessageBox::ShowError(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace vantrel
