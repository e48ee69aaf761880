"""A private X display for whatever drives the real windows (the end-to-end
test, the window benchmark): an Xvfb server of its own, openbox on it when
wanted, and the processes started for them, each in a process group of its
own that dies with this Python process and is killed by cleanup().

Every wait has a deadline; what does not happen in time raises Failure.
"""

import ctypes
import os
import select
import signal
import subprocess
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


children = []  # Popen objects, each the leader of its own process group


def _own_group_dying_with_us():
    # Runs in the child: a process group of its own, so that cleanup can kill
    # it whole, and SIGKILL if the parent dies without cleaning up.
    os.setsid()
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def spawn(argv, env, **kwargs):
    p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, preexec_fn=_own_group_dying_with_us, **kwargs)
    children.append(p)
    return p


def cleanup():
    """Kills every process started by spawn, the last started first."""
    for p in reversed(children):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass


def wait_for(what, probe, timeout, interval=0.02, until=None):
    """probe()'s first true value, asked every interval seconds; Failure after
    timeout seconds, or at the monotonic time until when that comes first."""
    deadline = time.monotonic() + timeout
    if until is not None:
        deadline = min(deadline, until)
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def start_xvfb(env, screen, timeout):
    """Starts Xvfb with one screen of screen (width, height) at 24 bits on a
    display number it picks itself, and returns the display's name (":N")."""
    read_end, write_end = os.pipe()
    xvfb = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % screen, "-nolisten", "tcp",
                  "-noreset"], env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or xvfb.poll() is not None:
                raise Failure("Xvfb did not report its display")
            ready, _, _ = select.select([read_end], [], [], left)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise Failure("Xvfb closed its display pipe")
                number += chunk
    finally:
        os.close(read_end)
    return ":" + number.decode().strip()


def start_openbox(env, log, timeout, until=None):
    """Starts openbox on env's display, its output into log, and waits until it has taken the display."""
    openbox = spawn(["openbox", "--sm-disable"], env, stdout=log, stderr=subprocess.STDOUT)

    def taken():
        # A window manager that has taken the display names its check window on the root.
        if openbox.poll() is not None:
            raise Failure("openbox ended with status %s" % openbox.returncode)
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=10)
        return "window id #" in r.stdout
    wait_for("openbox to take the display", taken, timeout, until=until)


def close_window(display, window):
    """What a window manager does for the close button: WM_DELETE_WINDOW to window on display (":N")."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise Failure("cannot open the display to close a window")
    try:
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = int(window)
        ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        if x.XSendEvent(d, int(window), 0, 0, ctypes.byref(ev)) == 0:
            raise Failure("XSendEvent failed")
        x.XFlush(d)
    finally:
        x.XCloseDisplay(d)
