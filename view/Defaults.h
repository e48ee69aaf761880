#pragma once
// Facts that the windows, the headless renderer and the tests share: the
// settings window's default texts and how the viewer's drawing sits in its
// client area.

#include <cstdint>

namespace vantrel {

// The default text of each settings field, read as the field would read it.
struct TSettingTexts {
  const char* AtomSize;      // "Size of Atoms"
  const char* ShadeCount;    // "Number of Atom Colors"
  const char* ScaleFactor;   // "Scale (2, 3, 5, etc.)"
  const char* ZoomStep;      // "Dilation Rate of Scale (0.5, 2, etc.)"
  const char* MaxScroll;     // "Maximum Scroll (2000, 5000, etc.)"
  const char* CanvasWidth;   // "Canvas Width": the viewer's outer width
  const char* CanvasHeight;  // "Canvas Height": the viewer's outer height
};
inline constexpr TSettingTexts kDefaultSettingTexts{"65", "5", "1.2", "0.3", "2000", "900", "680"};

// The viewer's client area: the drawing at the top left, the vertical scroll
// bar to its right, and below them the horizontal scroll bar, the "Save"
// button and one empty row, each as wide as the window.
inline constexpr std::int32_t kScrollBarThickness = 10;
inline constexpr std::int32_t kSaveButtonHeight = 18;
inline constexpr std::int32_t kDrawingMarginWidth = kScrollBarThickness;
inline constexpr std::int32_t kDrawingMarginHeight = kScrollBarThickness + kSaveButtonHeight + 1;

struct TDrawingSize {
  std::int64_t Width = 0;  // negative on a client area smaller than the margins
  std::int64_t Height = 0;
  friend bool operator==(const TDrawingSize&, const TDrawingSize&) = default;
};

// The drawing's size for a client area of clientWidth x clientHeight.
//   898 x 655 -> 888 x 626
constexpr TDrawingSize DrawingSize(std::int64_t clientWidth, std::int64_t clientHeight) {
  return {clientWidth - kDrawingMarginWidth, clientHeight - kDrawingMarginHeight};
}

}  // namespace vantrel
