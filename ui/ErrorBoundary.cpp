#include "ui/ErrorBoundary.h"

#include <QFileInfo>

namespace vantrel {

QString ApplicationTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  // The first character stays as it is, even when it is a surrogate pair.
  const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

void TErrorBoundary::Show(QWidget* parent, const std::string& message) {
  box_.ShowError(parent, title_, QString::fromStdString(WithFullStop(message)));
}

}  // namespace vantrel
