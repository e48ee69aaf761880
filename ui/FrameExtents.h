#pragma once
// The frame a window manager will put around a top-level window, asked for
// before the window is first mapped, so that the window can come up with the
// outer size it wants instead of correcting it once it is on screen.

#include <QMargins>

#include <optional>

class QWidget;

namespace vantrel {

// The frame's left, top, right and bottom widths for window, whose native
// window must exist and not yet be mapped. On X11 this sends the window
// manager _NET_REQUEST_FRAME_EXTENTS and waits a moment (half a second at
// most) for its answer in the window's _NET_FRAME_EXTENTS. nullopt when no
// window manager runs, it does not offer the request or does not answer in
// time, or the platform is not X11.
std::optional<QMargins> AskFrameExtents(const QWidget& window);

}  // namespace vantrel
