#include "ui/FrameExtents.h"

#include <QWidget>

#ifdef VANTREL_HAS_XCB
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#endif

namespace vantrel {

#ifdef VANTREL_HAS_XCB
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::steady_clock::duration kAnswerDeadline = 500ms;
// X coordinates and sizes are 16-bit: a larger frame is no answer.
constexpr std::uint32_t kLargestFrame = 0x7fff;

struct TFreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeReply>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a property; empty when it is unset or of another type.
std::vector<std::uint32_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t type) {
  const TReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
  if (!reply || reply->format != 32 || reply->type != type) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int bytes = xcb_get_property_value_length(reply.get());
  return std::vector<std::uint32_t>(values, values + bytes / 4);
}

// A window manager that follows the EWMH names a check window on the root,
// which names itself, and lists what it supports on the root.
bool OffersFrameRequest(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request) {
  const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  const std::vector<std::uint32_t> named = Property(connection, root, check, XCB_ATOM_WINDOW);
  if (named.size() != 1 || Property(connection, named[0], check, XCB_ATOM_WINDOW) != named) return false;
  const std::vector<std::uint32_t> supported =
      Property(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  return request != XCB_ATOM_NONE && std::find(supported.begin(), supported.end(), request) != supported.end();
}

}  // namespace

std::optional<QMargins> AskFrameExtents(const QWidget& widget) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr || !widget.testAttribute(Qt::WA_WState_Created)) {
    return std::nullopt;
  }
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(widget.winId());
  const TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
  if (!tree) return std::nullopt;
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  if (!OffersFrameRequest(connection, tree->root, request)) return std::nullopt;

  // Only an answer to this request counts, not a value left from before.
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  xcb_delete_property(connection, window, extents);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = request;
  xcb_send_event(connection, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);

  // The window manager answers from its own connection, so the property is
  // read again, with growing pauses, until it is set or the deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  std::chrono::microseconds pause = 250us;
  for (;;) {
    const std::vector<std::uint32_t> values = Property(connection, window, extents, XCB_ATOM_CARDINAL);
    if (values.size() == 4) {
      if (std::any_of(values.begin(), values.end(), [](std::uint32_t v) { return v > kLargestFrame; })) {
        return std::nullopt;
      }
      // The property's order is left, right, top, bottom.
      return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
                      static_cast<int>(values[3]));
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, 8ms);
  }
}

#else

std::optional<QMargins> AskFrameExtents(const QWidget&) { return std::nullopt; }

#endif

}  // namespace vantrel
