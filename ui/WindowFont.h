#pragma once
// The platform's default sans-serif face at a character height in pixels.

#include <QFont>
#include <QFontDatabase>

namespace vantrel {

inline QFont SansSerifFont(int pixelHeight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

}  // namespace vantrel
