#!/usr/bin/env python3
"""Drives the real vantrel program on a private Xvfb server, as a person would.

Usage: EndToEndTest.py [--window-manager none|openbox] VANTREL VANTREL_RENDER

With "openbox" the window manager is started on the private display first and
the program runs inside its frames; with "none" (the default) the windows are
bare. Both ways the same checks hold, the outer sizes being read through the
frame the window manager reports (_NET_FRAME_EXTENTS) where there is one:

Run 1: the settings window's outer size and centring; Enter; a molecule's path
typed into the open dialog; the viewer's outer size and centring; "Save" of
the first view, which must equal, pixel for pixel, what vantrel-render draws
for the same file, settings and outer size with the drawing size of the real
client area; the arrow, End and Home keys on both scroll bars, through the
pictures saved after them; a resize and a move, which must stick at once, and
the picture saved after them, which must have the new drawing size; a left
drag and a right click, then "Save" accepting the proposed path (the last
one); closing the viewer must end the program with 0.
Run 2: a Dilation Rate of -1 leaves the zoom at 0 after two clicks, so the
next press's drag handler raises "Floating point division by zero."; the
button is released while the box is up. The drag must end with the box (its
leave event shows one more box), and afterwards moves without a button run no
handler, while a new press starts a new drag.
Run 3: a path that does not exist, typed into the open dialog, then named on
the command line; the error box's text is read; after OK the viewer comes up
and closes cleanly.
Run 4: the molecule named on the command line; Enter; no open dialog comes,
and the first view equals what vantrel-render draws, as in run 1.
Run 5: usage errors exit 2 with the usage on standard error and map no window;
--help and --version print to standard output, with no display at all.
Run 6: a box of 30,000 atoms in no order, named on the command line, at 1, 2, 3
and every thread (VANTREL_THREADS): the first view, which must equal what a
one-thread vantrel-render draws, and the view after a step on the horizontal
bar must be the same bytes at every thread count.

The layout's margins and the default setting texts come from view/Defaults.h.
Needs Xvfb, xdotool, xwininfo, xprop, xclip (and openbox for that mode).
Every wait is on something observable and has a deadline; every process
started here is killed on exit.
"""

import ctypes
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

STEP_TIMEOUT = 20.0   # seconds for any one thing to appear or happen
TOTAL_TIMEOUT = 150.0  # the whole test; CTest's own limit is 180
SCREEN = (1280, 1024)
SETTINGS_OUTER = (293, 456)  # the settings window's outer size
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import private_display  # noqa: E402
from private_display import Failure, check, cleanup, spawn  # noqa: E402
from x_display import Display  # noqa: E402

started = time.monotonic()


def read_defaults():
    """({setting name: default text}, (margin width, margin height)) from view/Defaults.h."""
    path = os.path.join(SOURCE, "view", "Defaults.h")
    text = open(path).read()
    fields = re.search(r"struct TSettingTexts \{(.*?)\};", text, re.S)
    values = re.search(r"kDefaultSettingTexts\{(.*?)\};", text, re.S)
    check(fields and values, "%s no longer has the settings' default texts" % path)
    names = re.findall(r"const char\* (\w+);", fields.group(1))
    texts = re.findall(r'"([^"]*)"', values.group(1))
    check(len(names) == len(texts) == 7, "%s: %d setting names, %d default texts" % (path, len(names), len(texts)))
    # The integer constants, each a sum of numbers and of constants before it.
    constants = {}
    for name, expression in re.findall(r"constexpr std::int32_t (k\w+) = ([^;]+);", text):
        terms = [t.strip() for t in expression.split("+")]
        check(all(t.isdigit() or t in constants for t in terms), "%s: cannot read %s" % (path, name))
        constants[name] = sum(int(t) if t.isdigit() else constants[t] for t in terms)
    check("kDrawingMarginWidth" in constants and "kDrawingMarginHeight" in constants,
          "%s no longer has the drawing's margins" % path)
    return dict(zip(names, texts)), (constants["kDrawingMarginWidth"], constants["kDrawingMarginHeight"])


DEFAULTS, MARGINS = read_defaults()
VIEWER_OUTER = (int(DEFAULTS["CanvasWidth"]), int(DEFAULTS["CanvasHeight"]))


def drawing_size(client):
    return client[0] - MARGINS[0], client[1] - MARGINS[1]


def wait_for(what, probe, timeout=None, interval=0.02):
    return private_display.wait_for(what, probe, STEP_TIMEOUT if timeout is None else timeout, interval,
                                    until=started + TOTAL_TIMEOUT)


def read_bitmap(path):
    """(width, height, bits per pixel, rows of (r, g, b) tuples top down) of a 24- or 32-bit bitmap."""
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
    return width, height, bpp, rows


WHITE = (255, 255, 255)


def check_picture(path, surface):
    """The bitmap's rows, after checking its size and that it shows outlined, coloured discs."""
    width, height, _, rows = read_bitmap(path)
    check((width, height) == surface,
          "%s is %dx%d, the drawing surface %dx%d" % (path, width, height, surface[0], surface[1]))
    black = sum(p == (0, 0, 0) for row in rows for p in row)
    tinted = sum(p != WHITE and p != (0, 0, 0) for row in rows for p in row)
    check(black > 0 and tinted > 500, "%s shows no outlined, coloured discs" % path)
    return rows


def centroid(rows):
    """Mean (x, y) of the pixels that are not white."""
    points = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p != WHITE]
    check(points, "the picture is all white")
    return sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points)


def file_written(path, before):
    """A probe: the file's bytes once a whole bitmap other than before is there."""
    def probe():
        try:
            data = open(path, "rb").read()
        except FileNotFoundError:
            return None
        return data if data != before and len(data) >= 54 and len(data) == struct.unpack_from("<I", data, 2)[0] \
            else None
    return probe


def start_vantrel(binary, env, log, *args):
    return spawn([binary, *args], env, stdout=log, stderr=subprocess.STDOUT)


def settings_window(x):
    settings = x.window_named("Vantrel")
    x.check_outer(settings, "settings window", SETTINGS_OUTER)
    return settings


def open_file(x, path):
    dialog = x.window_named("Open")
    x.type_text(dialog, path)
    x.key(dialog, "Return")
    x.gone(dialog)


def viewer_window(x):
    viewer = x.window_named("Vantrel")
    x.check_outer(viewer, "viewer", VIEWER_OUTER)
    return viewer


def click_save(x, viewer):
    _, _, width, height = x.client_rect(viewer)
    x.xdotool("mousemove", "--window", str(viewer), str(width // 2), str(height - 10), "click", "1")
    return x.window_named("Save 3D image as")


def save(x, viewer, path):
    """Saves to path, typed over the proposed name, and returns the written bytes."""
    before = open(path, "rb").read() if os.path.exists(path) else None
    dialog = click_save(x, viewer)
    x.key(dialog, "ctrl+a")
    x.type_text(dialog, path)
    x.key(dialog, "Return")
    x.gone(dialog)
    return wait_for("the bitmap %s" % path, file_written(path, before))


def close_and_expect_exit_0(x, viewer, program):
    x.close_window(viewer)
    try:
        status = program.wait(timeout=STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("closing the viewer did not end the program")
    check(status == 0, "the program ended with status %d" % status)


def write_ethanol(work):
    path = os.path.join(work, "ethanol.xyz")
    with open(path, "w") as f:
        f.write("9\nethanol\n"
                "C -0.0014 -0.0041 0.0020\nC 1.5173 0.0023 -0.0109\nO 1.9569 1.3414 0.1342\n"
                "H -0.3927 -1.0282 -0.0036\nH -0.3904 0.4922 0.8954\nH -0.3867 0.5151 -0.8773\n"
                "H 1.8858 -0.5216 -0.8986\nH 1.8931 -0.5068 0.8842\nH 2.9114 1.3290 0.1243\n")
    return path


def write_random_box(work, count):
    """count atoms at random places in a cube, in no order, as a trajectory after some diffusion."""
    path = os.path.join(work, "box.xyz")
    rng = random.Random(7)
    names = ("C", "H", "O", "N", "S")
    with open(path, "w") as f:
        f.write("%d\nrandom box\n" % count)
        for _ in range(count):
            f.write("%s %.4f %.4f %.4f\n" % (rng.choice(names), rng.uniform(0, 60), rng.uniform(0, 60),
                                             rng.uniform(0, 60)))
    return path


def render(renderer, env, molecule, client, bpp, out):
    """What vantrel-render draws for the defaults, the viewer's outer size and this client area."""
    drawing = drawing_size(client)
    argv = [renderer, "--atom-size", DEFAULTS["AtomSize"], "--colors", DEFAULTS["ShadeCount"],
            "--scale", DEFAULTS["ScaleFactor"], "--width", str(VIEWER_OUTER[0]), "--height", str(VIEWER_OUTER[1]),
            "--drawing", "%dx%d" % drawing, "--bpp", str(bpp), molecule, out]
    r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "%s failed: %s" % (" ".join(argv), r.stderr.strip()))
    return read_bitmap(out)


def check_first_view(x, viewer, renderer, env, molecule, path):
    """Saves the first view to path; its rows, which must be what vantrel-render draws for it."""
    client = x.client_rect(viewer)[2:]
    save(x, viewer, path)
    rows = check_picture(path, drawing_size(client))
    rendered = os.path.join(os.path.dirname(path), "rendered.bmp")
    expected = render(renderer, env, molecule, client, read_bitmap(path)[2], rendered)
    check(expected[3] == rows, "the first view differs from what vantrel-render draws for it")
    os.remove(rendered)
    return rows


def scroll_keys(x, viewer, files, first):
    """Keys on each bar, seen in the pictures saved after them (each save clears, each key redraws)."""
    path = os.path.join(files, "keys.bmp")

    def after(bar, key):
        # Tab from "Save", which has the focus after every save, reaches the horizontal bar, then the vertical one.
        x.key(viewer, *(["Tab"] * bar), key)
        save(x, viewer, path)
        rows = read_bitmap(path)[3]
        # A save leaves the drawing white; only a change of position draws again.
        check(key == "End" or any(p != WHITE for row in rows for p in row),
              "%s on the %s bar did not move it" % (key, ("horizontal", "vertical")[bar - 1]))
        return rows

    x0, y0 = centroid(first)
    check(centroid(after(1, "Right"))[0] < x0, "Right on the horizontal bar did not move the molecule left")
    check(after(1, "Left") == first, "Left on the horizontal bar did not bring the first view back")
    check(centroid(after(2, "Down"))[1] < y0, "Down on the vertical bar did not move the molecule up")
    end = after(2, "End")
    check(all(p == WHITE for row in end for p in row), "End on the vertical bar left the molecule in view")
    check(after(2, "Home") == first, "Home on the vertical bar did not bring the first view back")
    os.remove(path)


def resize_and_move(x, viewer, files):
    """A resize and a move stick at once; the picture saved after them has the new drawing size."""
    client = (700, 500)
    x.xdotool("windowsize", str(viewer), str(client[0]), str(client[1]))
    wait_for("the viewer's new size", lambda: x.client_rect(viewer)[2:] == client)
    placed = x.client_rect(viewer)[:2]
    x.xdotool("windowmove", str(viewer), "150", "120")
    wait_for("the viewer's move", lambda: x.client_rect(viewer)[:2] != placed)
    path = os.path.join(files, "resized.bmp")
    save(x, viewer, path)  # the program has handled every event before this click
    check(x.client_rect(viewer)[2:] == client, "the viewer did not keep the size it was given: %dx%d"
          % x.client_rect(viewer)[2:])
    return path, check_picture(path, drawing_size(client))


def run_view_and_save(binary, renderer, env, x, work):
    molecule = write_ethanol(work)
    first = os.path.join(work, "first view.bmp")
    with open(os.path.join(work, "run1.log"), "w") as log:
        program = start_vantrel(binary, env, log)
        x.key(settings_window(x), "Return")
        open_file(x, molecule)
        viewer = viewer_window(x)
        rows = check_first_view(x, viewer, renderer, env, molecule, first)

        scroll_keys(x, viewer, work, rows)
        resized, resized_rows = resize_and_move(x, viewer, work)

        # A left drag across the drawing turns the molecule and zooms in at the
        # drop; a right click zooms out again.
        w = str(viewer)
        x.xdotool("mousemove", "--window", w, "300", "200", "mousedown", "1")
        for i in range(1, 9):
            x.xdotool("mousemove", "--window", w, str(300 + 25 * i), str(200 + 12 * i))
        x.xdotool("mouseup", "1")
        x.xdotool("mousemove", "--window", w, "450", "300", "click", "3")

        # A save proposes the path of the last one: Enter alone must write it.
        before = open(resized, "rb").read()
        dialog = click_save(x, viewer)
        x.key(dialog, "Return")
        x.gone(dialog)
        wait_for("the bitmap at the proposed path", file_written(resized, before))
        after = check_picture(resized, drawing_size(x.client_rect(viewer)[2:]))
        check(after != resized_rows, "the picture after the drag equals the one before it")
        check(sorted(os.listdir(work)) == sorted(["ethanol.xyz", "first view.bmp", "resized.bmp", "run1.log"]),
              "unexpected files: %s" % os.listdir(work))

        close_and_expect_exit_0(x, viewer, program)


def boxes_after(x, what, count):
    """Closes the error boxes that now come one after another, expecting count of them."""
    texts = []
    for _ in range(count):
        box = x.window_named("vantrel")  # the application's title: the executable's name
        if not texts:
            texts.append(x.message_box_text(box))
        x.key(box, "Return")
        x.gone(box)
    check(texts == ["Floating point division by zero."], "after %s the error box says %r" % (what, texts))


def check_idle(x, viewer, what):
    """No error box is up or comes: the next event the program handles is a click on "Save"."""
    _, _, width, height = x.client_rect(viewer)
    x.xdotool("mousemove", "--window", str(viewer), str(width // 2), str(height - 10), "click", "1")
    # A box that came meanwhile blocks the viewer, and the click opens no dialog.
    wait_for('the save dialog or an error box', lambda: x.named("Save 3D image as") or x.named("vantrel"))
    check(not x.named("vantrel"), "an error box came up after %s" % what)
    dialog = x.window_named("Save 3D image as")
    x.key(dialog, "Escape")
    x.gone(dialog)


def run_error_box_during_drag(binary, env, x, work):
    molecule = write_ethanol(work)
    with open(os.path.join(work, "run2.log"), "w") as log:
        program = start_vantrel(binary, env, log)
        settings = settings_window(x)
        # Tab runs "OK", "Close", then the edits by number: eight Tabs reach the
        # Dilation Rate, one more comes back to "OK".
        x.key(settings, *(["Tab"] * 8), "ctrl+a")
        x.type_text(settings, "-1")
        x.key(settings, "Tab", "Return")
        open_file(x, molecule)
        viewer = viewer_window(x)
        w = str(viewer)
        # The first drop takes the zoom to 0, the second the ratio the drag uses.
        x.xdotool("mousemove", "--window", w, "300", "200", "click", "1", "click", "1")
        check_idle(x, viewer, "two clicks")

        x.xdotool("mousemove", "--window", w, "300", "200", "mousedown", "1")
        box = x.window_named("vantrel")
        x.xdotool("mouseup", "1")  # made while the box is up
        check(box in x.named("vantrel"), "the error box went away by itself")
        # The press's drag step fails; the box ends the drag, whose leave step fails too.
        boxes_after(x, "the press", 2)
        for i in range(1, 6):
            x.xdotool("mousemove", "--window", w, str(300 + 20 * i), str(200 + 10 * i))
        check_idle(x, viewer, "moves without a button")

        # The next press starts a new drag, whose first step fails the same way.
        x.xdotool("mousemove", "--window", w, "400", "250", "mousedown", "1")
        x.window_named("vantrel")
        x.xdotool("mouseup", "1")
        boxes_after(x, "the next press", 2)
        check_idle(x, viewer, "the next press")
        close_and_expect_exit_0(x, viewer, program)


def run_missing_file(binary, env, x, work):
    missing = os.path.join(work, "no such molecule.xyz")
    for on_command_line in (False, True):
        with open(os.path.join(work, "run3.log"), "a") as log:
            program = start_vantrel(binary, env, log, *([missing] if on_command_line else []))
            x.key(settings_window(x), "Return")
            if not on_command_line:
                open_file(x, missing)
            box = x.window_named("vantrel")
            text = x.message_box_text(box)
            check(text == "File not found.", "the error box says %r (the file named %s)"
                  % (text, "on the command line" if on_command_line else "in the open dialog"))
            x.key(box, "Return")
            x.gone(box)
            viewer = viewer_window(x)
            close_and_expect_exit_0(x, viewer, program)


def run_file_on_command_line(binary, renderer, env, x, work):
    molecule = write_ethanol(work)
    with open(os.path.join(work, "run4.log"), "w") as log:
        program = start_vantrel(binary, env, log, molecule)
        settings = settings_window(x)
        x.key(settings, "Return")
        x.gone(settings)
        # An open dialog would come before the viewer, which waits for its answer.
        wait_for("the viewer", lambda: x.named("Open") or x.named("Vantrel"))
        check(not x.named("Open"), "an open dialog came up for a file named on the command line")
        viewer = viewer_window(x)
        check_first_view(x, viewer, renderer, env, molecule, os.path.join(work, "first view.bmp"))
        close_and_expect_exit_0(x, viewer, program)


def run_threads_agree(binary, renderer, env, x, work):
    """The viewer's redraws give the same bytes at 1, 2, 3 and every thread, and the first view is the picture
    a one-thread vantrel-render draws."""
    molecule = write_random_box(work, 30000)
    one_thread = dict(env, VANTREL_THREADS="1")
    pictures = {}
    for threads in ("1", "2", "3", "every"):
        run_env = dict(env)
        run_env.pop("VANTREL_THREADS", None)
        if threads != "every":
            run_env["VANTREL_THREADS"] = threads
        with open(os.path.join(work, "run6.log"), "w") as log:
            program = start_vantrel(binary, run_env, log, molecule)
            settings = settings_window(x)
            x.key(settings, "Return")
            x.gone(settings)
            viewer = viewer_window(x)
            # Each save waits for new bytes: the last run's equal pictures must not be there.
            first, panned = os.path.join(work, "first view.bmp"), os.path.join(work, "panned.bmp")
            for path in (first, panned):
                if os.path.exists(path):
                    os.remove(path)
            check_first_view(x, viewer, renderer, one_thread, molecule, first)
            # Tab from "Save", which has the focus after a save, reaches the horizontal bar.
            x.key(viewer, "Tab", "Right")
            save(x, viewer, panned)
            close_and_expect_exit_0(x, viewer, program)
        pictures[threads] = (open(first, "rb").read(), open(panned, "rb").read())
    check(pictures["1"][0] != pictures["1"][1], "the step on the horizontal bar did not move the view")
    for threads, views in pictures.items():
        check(views == pictures["1"], "the views at %s threads differ from one thread's" % threads)


class MapWatch:
    """Notes every window mapped on the display's screen from now until done()."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self, display_name):
        self.x = x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.d = x.XOpenDisplay(display_name.encode())
        check(self.d, "cannot open the display to watch for windows")
        # Top-level windows are the root's children: their maps reach the root.
        x.XSelectInput(self.d, x.XDefaultRootWindow(self.d), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.d, 0)

    def done(self):
        """The number of windows mapped meanwhile."""
        x = self.x
        x.XSync(self.d, 0)
        event = (ctypes.c_long * 24)()
        mapped = 0
        while x.XPending(self.d):
            x.XNextEvent(self.d, event)
            mapped += ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == self.MAP_NOTIFY
        x.XCloseDisplay(self.d)
        return mapped


def run_command_line_answers(binary, env, x, work):
    """Usage errors exit 2 before any window; --help and --version need no display."""
    no_display = {k: v for k, v in env.items() if k != "DISPLAY"}
    cases = (  # arguments, environment, status, what standard output starts with, standard error's
        (["a.xyz", "b.xyz"], env, 2, "", "vantrel: one file only: 'a.xyz' and 'b.xyz'\nusage: vantrel [FILE]\n"),
        (["a.xyz", "b.xyz"], no_display, 2, "", "vantrel: one file only"),
        (["--bogus", "a.xyz"], env, 2, "", "vantrel: unknown option '--bogus'\nusage: vantrel [FILE]\n"),
        (["-platform", "xcb", "a.xyz", "-x"], env, 2, "", "vantrel: unknown option '-x'\n"),
        (["--help"], no_display, 0, "usage: vantrel [FILE]\n", ""),
        (["--version"], no_display, 0, "vantrel ", ""),
        (["-platform", "xcb", "--help"], env, 0, "usage: vantrel [FILE]\n", ""),
    )
    for args, run_env, status, out, err in cases:
        watch = MapWatch(env["DISPLAY"])
        r = subprocess.run([binary, *args], env=run_env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=STEP_TIMEOUT, cwd=work)
        mapped = watch.done()
        what = "vantrel %s" % " ".join(args)
        check(r.returncode == status, "%s exited with %d, not %d: %s" % (what, r.returncode, status, r.stderr))
        check(r.stdout.startswith(out) and (out or not r.stdout), "%s printed %r" % (what, r.stdout))
        # Qt may warn on standard error about the private runtime folder; the answer is its own.
        check(r.stderr.startswith(err) if err else not r.stderr.strip(), "%s told %r" % (what, r.stderr))
        check(mapped == 0, "%s mapped %d windows" % (what, mapped))


def main():
    args = sys.argv[1:]
    window_manager = "none"
    if len(args) == 4 and args[0] == "--window-manager":
        window_manager = args[1]
        args = args[2:]
    if len(args) != 2 or window_manager not in ("none", "openbox"):
        print(__doc__, file=sys.stderr)
        return 2
    binary, renderer = (os.path.abspath(a) for a in args)
    tools = ["Xvfb", "xdotool", "xwininfo", "xprop", "xclip"] + (["openbox"] if window_manager == "openbox" else [])
    for tool in tools:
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
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    timings = []
    try:
        env["DISPLAY"] = private_display.start_xvfb(env, SCREEN, STEP_TIMEOUT)
        x = Display(env, window_manager, SCREEN, wait_for)
        if window_manager == "openbox":
            private_display.start_openbox(env, open(os.path.join(work, "openbox.log"), "w"), STEP_TIMEOUT,
                                          until=started + TOTAL_TIMEOUT)
        for run in (lambda: run_view_and_save(binary, renderer, env, x, files),
                    lambda: run_error_box_during_drag(binary, env, x, files),
                    lambda: run_missing_file(binary, env, x, files),
                    lambda: run_file_on_command_line(binary, renderer, env, x, files),
                    lambda: run_command_line_answers(binary, env, x, files),
                    lambda: run_threads_agree(binary, renderer, env, x, files)):
            shutil.rmtree(files, ignore_errors=True)
            os.makedirs(files)
            begun = time.monotonic()
            run()
            timings.append(time.monotonic() - begun)
        print("end-to-end run (window manager: %s) passed in %.1f s (runs %s s)"
              % (window_manager, time.monotonic() - started, ", ".join("%.1f" % t for t in timings)))
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAILED (window manager: %s): %s" % (window_manager, e), file=sys.stderr)
        for name in ("run1.log", "run2.log", "run3.log", "run4.log", "run6.log"):
            path = os.path.join(files, name)
            if os.path.exists(path):
                print("--- %s ---\n%s" % (name, open(path).read()), file=sys.stderr)
        return 1
    finally:
        cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
