#pragma once
// The faces the windows use, at a character height in pixels.

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace vantrel {

// The platform's default sans-serif face.
inline QFont SansSerifFont(int pixelHeight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

// The face the settings window's layout was measured in: at 11 pixels its
// labels are exactly as wide as the layout's label widths ("Size of Atoms"
// 64 px). Debian's fonts-wine ships a metric-compatible bitmap face of it
// outside fontconfig's folders, so it is registered from there when the font
// database lacks it.
inline constexpr const char* kLayoutFontFamily = "MS Sans Serif";
inline constexpr const char* kLayoutFontFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

// The layout's face; the default sans-serif face where it is not installed.
inline QFont LayoutFont(int pixelHeight) {
  const QString family = QString::fromLatin1(kLayoutFontFamily);
  const QString file = QString::fromLatin1(kLayoutFontFile);
  if (!QFontDatabase::hasFamily(family) && QFile::exists(file)) QFontDatabase::addApplicationFont(file);
  if (!QFontDatabase::hasFamily(family)) return SansSerifFont(pixelHeight);
  QFont font(family);
  font.setPixelSize(pixelHeight);
  return font;
}

}  // namespace vantrel
