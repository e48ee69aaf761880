#!/usr/bin/env python3
"""Drives the real vantrel program on a private Xvfb server, as a person would.

Run 1: Enter on the settings window, a molecule's path typed into the open
dialog, the first view, "Save" with a typed path, a left drag and a right
click on the drawing, "Save" again accepting the proposed path; the two
bitmaps are checked, then closing the viewer must end the program with 0.
Run 2: a path that does not exist; the error box's text is selected with the
mouse and read from the X selection; after OK the viewer comes up and closes
cleanly.

Usage: EndToEndTest.py path/to/vantrel. Needs Xvfb, xdotool and xclip.
Every wait has a deadline, and every process started here is killed on exit.
"""

import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

STEP_TIMEOUT = 20.0   # seconds for any one thing to appear or happen
TOTAL_TIMEOUT = 150.0  # the whole test; CTest's own limit is 180

started = time.monotonic()
children = []  # Popen objects, each the leader of its own process group


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def own_group_dying_with_us():
    # Runs in the child: a process group of its own, so that cleanup can kill
    # it whole, and SIGKILL if this script dies without cleaning up.
    os.setsid()
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def spawn(argv, env, **kwargs):
    p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, preexec_fn=own_group_dying_with_us, **kwargs)
    children.append(p)
    return p


def cleanup():
    for p in children:
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass


def wait_for(what, probe, timeout=STEP_TIMEOUT, interval=0.1):
    deadline = min(time.monotonic() + timeout, started + TOTAL_TIMEOUT)
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


class Display:
    def __init__(self, env):
        self.env = env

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

    def window_named(self, name, timeout=STEP_TIMEOUT):
        """Waits for exactly one visible window of this exact (case-sensitive) name."""
        def probe():
            found = [w for w, n in self.visible_windows().items() if n == name]
            return found[0] if len(found) == 1 else None
        return wait_for('window "%s"' % name, probe, timeout)

    def gone(self, window):
        wait_for("window %d to close" % window, lambda: window not in self.visible_windows())

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, window):
        # No window manager runs here: set the input focus directly.
        self.xdotool("windowfocus", "--sync", str(window))

    def type_text(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", "10", text)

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
        width, height = self.geometry(box)
        for fx, fy in ((0.62, 0.2), (0.62, 0.3), (0.75, 0.2), (0.5, 0.25), (0.62, 0.4)):
            self.xdotool("mousemove", "--window", str(box), str(int(width * fx)), str(int(height * fy)),
                         "click", "--repeat", "3", "--delay", "60", "1")
            try:
                return wait_for("the selected text", lambda: self.selection("primary").strip(), timeout=1.5)
            except Failure:
                continue
        raise Failure("no text of the message box could be selected")

    def close_window(self, window):
        """What a window manager does for the close button: WM_DELETE_WINDOW."""
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(Event)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        d = x.XOpenDisplay(self.env["DISPLAY"].encode())
        check(d, "cannot open the display to close a window")
        try:
            ev = Event()
            ev.xclient.type = 33  # ClientMessage
            ev.xclient.window = window
            ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
            ev.xclient.format = 32
            ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
            check(x.XSendEvent(d, window, 0, 0, ctypes.byref(ev)) != 0, "XSendEvent failed")
            x.XFlush(d)
        finally:
            x.XCloseDisplay(d)


def start_xvfb(env):
    read_end, write_end = os.pipe()
    xvfb = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-noreset"], env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + STEP_TIMEOUT
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        check(left > 0 and xvfb.poll() is None, "Xvfb did not report its display")
        ready, _, _ = select.select([read_end], [], [], left)
        if ready:
            chunk = os.read(read_end, 16)
            check(chunk, "Xvfb closed its display pipe")
            number += chunk
    os.close(read_end)
    return ":" + number.decode().strip()


def read_bitmap(path):
    """(width, height, rows of (r, g, b) tuples top down) of a 24- or 32-bit bitmap."""
    data = open(path, "rb").read()
    check(len(data) >= 54 and data[:2] == b"BM", "%s is not a bitmap" % path)
    file_size, offset = struct.unpack_from("<I4xI", data, 2)
    width, height, _planes, bpp = struct.unpack_from("<iiHH", data, 18)
    check(file_size == len(data), "%s: the header's size %d is not the file's %d" % (path, file_size, len(data)))
    check(bpp in (24, 32), "%s: %d bits per pixel" % (path, bpp))
    row_size = (width * bpp + 31) // 32 * 4
    check(offset + row_size * height == len(data), "%s: pixel data does not match the header" % path)
    step = bpp // 8
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * row_size
        row = data[start:start + width * step]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), step)])
    return width, height, rows


def check_picture(path, surface):
    width, height, rows = read_bitmap(path)
    check((width, height) == surface,
          "%s is %dx%d, the drawing surface %dx%d" % (path, width, height, surface[0], surface[1]))
    colours = {}
    for row in rows:
        for p in row:
            colours[p] = colours.get(p, 0) + 1
    white = colours.get((255, 255, 255), 0)
    tinted = sum(n for p, n in colours.items() if p != (255, 255, 255) and p != (0, 0, 0))
    check(white < width * height, "%s is all white" % path)
    check(colours.get((0, 0, 0), 0) > 0 and tinted > 500, "%s shows no outlined, coloured discs" % path)
    return open(path, "rb").read()


def file_changed(path, before):
    def probe():
        try:
            data = open(path, "rb").read()
        except FileNotFoundError:
            return None
        return data if data != before and len(data) >= 54 and len(data) == struct.unpack_from("<I", data, 2)[0] \
            else None
    return probe


def start_vantrel(binary, env, log):
    return spawn([binary], env, stdout=log, stderr=subprocess.STDOUT)


def settings_ok(x):
    settings = x.window_named("Vantrel")
    x.key(settings, "Return")
    return settings


def open_file(x, path):
    dialog = x.window_named("Open")
    x.type_text(dialog, path)
    x.key(dialog, "Return")
    x.gone(dialog)


def save(x, viewer, typed_path=None):
    width, height = x.geometry(viewer)
    x.xdotool("mousemove", "--window", str(viewer), str(width // 2), str(height - 10), "click", "1")
    dialog = x.window_named("Save 3D image as")
    if typed_path is not None:
        x.type_text(dialog, typed_path)
    x.key(dialog, "Return")
    x.gone(dialog)


def close_and_expect_exit_0(x, viewer, program):
    x.close_window(viewer)
    try:
        status = program.wait(timeout=STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("closing the viewer did not end the program")
    check(status == 0, "the program ended with status %d" % status)


def run_view_and_save(binary, env, x, work):
    molecule = os.path.join(work, "ethanol.xyz")
    with open(molecule, "w") as f:
        f.write("9\nethanol\n"
                "C -0.0014 -0.0041 0.0020\nC 1.5173 0.0023 -0.0109\nO 1.9569 1.3414 0.1342\n"
                "H -0.3927 -1.0282 -0.0036\nH -0.3904 0.4922 0.8954\nH -0.3867 0.5151 -0.8773\n"
                "H 1.8858 -0.5216 -0.8986\nH 1.8931 -0.5068 0.8842\nH 2.9114 1.3290 0.1243\n")
    first = os.path.join(work, "first view.bmp")
    with open(os.path.join(work, "run1.log"), "w") as log:
        program = start_vantrel(binary, env, log)
        settings_ok(x)
        open_file(x, molecule)
        viewer = x.window_named("Vantrel")
        client = x.geometry(viewer)
        surface = (client[0] - 10, client[1] - 29)
        time.sleep(0.5)  # the first resize draws once the window is mapped

        save(x, viewer, first)
        wait_for("the first bitmap", file_changed(first, None))
        before = check_picture(first, surface)

        # A left drag across the drawing turns the molecule and zooms in at the
        # drop; a right click zooms out again.
        w = str(viewer)
        x.xdotool("mousemove", "--window", w, "300", "200", "mousedown", "1")
        for i in range(1, 9):
            x.xdotool("mousemove", "--window", w, str(300 + 25 * i), str(200 + 12 * i))
            time.sleep(0.03)
        x.xdotool("mouseup", "1")
        time.sleep(0.2)
        x.xdotool("mousemove", "--window", w, "450", "300", "click", "3")
        time.sleep(0.3)

        # The second save proposes the first path: Enter alone must write it.
        save(x, viewer)
        wait_for("the second bitmap at the proposed path", file_changed(first, before))
        after = check_picture(first, surface)
        check(after != before, "the picture after the drag equals the first view")
        check(sorted(os.listdir(work)) == sorted(["ethanol.xyz", "first view.bmp", "run1.log"]),
              "unexpected files: %s" % os.listdir(work))

        close_and_expect_exit_0(x, viewer, program)


def run_missing_file(binary, env, x, work):
    missing = os.path.join(work, "no such molecule.xyz")
    with open(os.path.join(work, "run2.log"), "w") as log:
        program = start_vantrel(binary, env, log)
        settings_ok(x)
        open_file(x, missing)
        box = x.window_named("vantrel")  # the application's title: the executable's name
        text = x.message_box_text(box)
        check(text == "File not found.", "the error box says %r" % text)
        x.key(box, "Return")
        x.gone(box)
        viewer = x.window_named("Vantrel")
        close_and_expect_exit_0(x, viewer, program)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool", "xclip"):
        if shutil.which(tool) is None:
            print("missing tool: " + tool, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="vantrel-e2e-")
    home = os.path.join(work, "home")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    # A private home and XDG folders: no settings of the user's leak in or out.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QT_", "DISPLAY", "WAYLAND"))}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
               LC_ALL="C.UTF-8")
    files = os.path.join(work, "files")
    os.makedirs(files)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        env["DISPLAY"] = start_xvfb(env)
        x = Display(env)
        run_view_and_save(binary, env, x, files)
        shutil.rmtree(files)
        os.makedirs(files)
        run_missing_file(binary, env, x, files)
        print("end-to-end run passed in %.1f s" % (time.monotonic() - started))
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAILED: %s" % e, file=sys.stderr)
        for name in ("run1.log", "run2.log"):
            path = os.path.join(files, name)
            if os.path.exists(path):
                print("--- %s ---\n%s" % (name, open(path).read()), file=sys.stderr)
        return 1
    finally:
        cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
