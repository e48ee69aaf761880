"""The windows of a private X display, read and driven as a person would:
xdotool for the keys, the typing and the mouse, xwininfo and xprop for where a
window lies and the frame around it, xclip for what a click selected."""

import re
import subprocess

import private_display
from private_display import Failure, check


class Display:
    def __init__(self, env, window_manager, screen, wait_for):
        """wait_for(what, probe, timeout=None) waits as the caller's deadlines say."""
        self.env = env
        self.window_manager = window_manager
        self.screen = screen
        self.wait_for = wait_for

    def run(self, *args, check_status=True):
        r = subprocess.run(list(args), env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=10)
        if check_status and r.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def xdotool(self, *args, check_status=True):
        return self.run("xdotool", *args, check_status=check_status)

    def visible_windows(self):
        """{window id: name} of the mapped windows that have a name."""
        out = self.xdotool("search", "--onlyvisible", "--name", ".", check_status=False)
        windows = {}
        for line in out.split():
            name = self.xdotool("getwindowname", line, check_status=False).rstrip("\n")
            if name:
                windows[int(line)] = name
        return windows

    def named(self, name):
        return [w for w, n in self.visible_windows().items() if n == name]

    def window_named(self, name, timeout=None):
        """Waits for exactly one visible window of this exact (case-sensitive) name."""
        def probe():
            found = self.named(name)
            return found[0] if len(found) == 1 else None
        return self.wait_for('window "%s"' % name, probe, timeout)

    def gone(self, window):
        self.wait_for("window %d to close" % window, lambda: window not in self.visible_windows())

    def client_rect(self, window):
        """(left, top, width, height) of the window's client area on the screen."""
        out = self.run("xwininfo", "-id", str(window))
        value = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("w", "Width"),
                           ("h", "Height")):
            match = re.search(r"^\s*%s:\s*(-?\d+)" % label, out, re.M)
            check(match, "xwininfo tells no %s of window %d" % (label, window))
            value[key] = int(match.group(1))
        return value["x"], value["y"], value["w"], value["h"]

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame; zeros without one."""
        out = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        if self.window_manager == "none":
            check(not match, "a frame without a window manager: %s" % out.strip())
            return 0, 0, 0, 0
        check(match, "the window manager tells no frame of window %d: %s" % (window, out.strip()))
        return tuple(int(v) for v in match.groups())

    def outer_rect(self, window):
        x, y, w, h = self.client_rect(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, w + left + right, h + top + bottom

    def check_outer(self, window, what, size):
        """The outer rectangle has this size and is centred on the screen."""
        x, y, w, h = self.outer_rect(window)
        check((w, h) == size, "the %s's outer size is %dx%d, not %dx%d" % (what, w, h, size[0], size[1]))
        centred = (max(0, (self.screen[0] - w) // 2), max(0, (self.screen[1] - h) // 2))
        check((x, y) == centred, "the %s's outer rectangle is at %d,%d, not centred at %d,%d"
              % (what, x, y, centred[0], centred[1]))

    def focus(self, window):
        # Set the input focus directly, with a window manager or without one.
        self.xdotool("windowfocus", "--sync", str(window))

    def type_text(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", "5", "--", text)

    def key(self, window, *keys):
        self.focus(window)
        self.xdotool("key", *keys)

    def selection(self, which):
        return self.run("xclip", "-o", "-selection", which, check_status=False)

    def message_box_text(self, box):
        """The text of a message box, read the way a person copies it.

        Qt copies a whole box with Ctrl+C on Windows only; here the text is
        selectable with the mouse, and a triple click puts it into the PRIMARY
        selection. The text sits right of the icon, near the top; a few points
        there are tried until one selects it.
        """
        _, _, width, height = self.client_rect(box)
        for fx, fy in ((0.62, 0.2), (0.62, 0.3), (0.75, 0.2), (0.5, 0.25), (0.62, 0.4)):
            self.xdotool("mousemove", "--window", str(box), str(int(width * fx)), str(int(height * fy)),
                         "click", "--repeat", "3", "--delay", "60", "1")
            try:
                return self.wait_for("the selected text", lambda: self.selection("primary").strip(), timeout=1.5)
            except Failure:
                continue
        raise Failure("no text of the message box could be selected")

    def close_window(self, window):
        private_display.close_window(self.env["DISPLAY"], window)
