#!/usr/bin/env python3
"""The benchmark of the real window: vantrel on a private Xvfb server inside
openbox, the molecule named on the command line, a drag over the drawing by
XTest (xdotool) for a few seconds, as fast as the program follows. The
figures come from the program's own counters (VANTREL_FRAME_COUNTERS): the
redraws per second and the pictures shown per second during the drag, and
the median time of one redraw and between two pictures shown, and the
process's processor time (all threads, user and system) per picture.

Goals, all threads, 65 px discs, random box: 10,000,000 atoms at 30
pictures per second or more, 1,000,000 at 200, 100,000 at 400; a lattice no
slower than before.

    python3 bench/window_bench.py [BUILD] [--atoms N ...] [--seconds S] [--runs R] [--no-window-manager]
                                  [--perf FOLDER]

BUILD is a build folder holding app/vantrel and bench/make_xyz (default
build-test). Needs Xvfb, xdotool and openbox. VANTREL_THREADS caps the
threads as for the program; taskset pins them. Files and the display are
private and removed at the end.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
import private_display  # noqa: E402
from private_display import Failure, spawn  # noqa: E402

GOALS = {("random", 10_000_000): 30, ("random", 1_000_000): 200, ("random", 100_000): 400}
SCREEN = (1280, 1024)
TIMEOUT = 120.0


def wait_for(what, probe):
    return private_display.wait_for(what, probe, TIMEOUT, 0.05)


def run(env, *args):
    return subprocess.run(list(args), env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=30).stdout


def window_named(env, name):
    def probe():
        found = [w for w in run(env, "xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).split()]
        return found[0] if len(found) == 1 else None
    return wait_for('window "%s"' % name, probe)


def drag(env, viewer, seconds):
    """Left button down in the drawing, then the pointer round a circle until seconds pass."""
    run(env, "xdotool", "mousemove", "--window", viewer, "445", "325", "mousedown", "1")
    # One xdotool for many small steps: spawning one per step would pace the drag.
    steps = []
    for k in range(400):
        dx = 3 if (k // 50) % 2 == 0 else -3
        steps += ["mousemove_relative", "--", str(dx), "1" if (k // 100) % 2 == 0 else "-1", "sleep", "0.001"]
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        run(env, "xdotool", *steps)
    run(env, "xdotool", "mouseup", "1")


def cpu_seconds(pid):
    """User and system time of the process and all its threads so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_run(binary, env, molecule, counters, seconds, perf_file=None):
    with open(os.devnull, "w") as log:
        program = spawn([binary, molecule], dict(env, VANTREL_FRAME_COUNTERS=counters), stdout=log,
                        stderr=subprocess.STDOUT)
    settings = window_named(env, "Vantrel")
    run(env, "xdotool", "windowfocus", "--sync", settings, "key", "Return")
    wait_for("the settings window to go", lambda: settings not in run(env, "xdotool", "search", "--onlyvisible",
                                                                      "--name", "^Vantrel$").split())
    viewer = window_named(env, "Vantrel")
    time.sleep(0.5)  # the first picture settles
    recorder = None
    if perf_file:
        # The drag alone, every thread of the viewer: where a picture's time goes.
        recorder = subprocess.Popen(["perf", "record", "-q", "-g", "-F", "4000", "-o", perf_file, "-p",
                                     str(program.pid)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        time.sleep(0.3)
    cpu_start = cpu_seconds(program.pid)
    drag_start = time.monotonic_ns()
    drag(env, viewer, seconds)
    drag_end = time.monotonic_ns()
    cpu = cpu_seconds(program.pid) - cpu_start
    if recorder:
        recorder.send_signal(signal.SIGINT)
        recorder.wait(timeout=60)
    private_display.close_window(env["DISPLAY"], viewer)
    try:
        program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        sys.exit("window_bench: vantrel did not end")
    redraws, shown = [], []
    with open(counters) as f:
        for line in f:
            kind, a, b = line.split()
            if drag_start <= int(a) <= drag_end:
                (redraws if kind == "redraw" else shown).append((int(a), int(b)))
    if len(shown) < 2 or len(redraws) < 2:
        sys.exit("window_bench: the drag drew nothing")
    # Over the span from the first to the last picture of the drag.
    span = (shown[-1][1] - shown[0][0]) / 1e9
    gaps = [(b[0] - a[0]) / 1e6 for a, b in zip(shown, shown[1:])]
    return {
        "shown/s": (len(shown) - 1) / span,
        "redraws/s": (len(redraws) - 1) / ((redraws[-1][1] - redraws[0][0]) / 1e9),
        "redraw ms": statistics.median((b - a) / 1e6 for a, b in redraws),
        "frame ms": statistics.median(gaps),
        "cpu ms": 1000 * cpu / len(shown),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build-test")
    parser.add_argument("--atoms", type=int, nargs="+", default=[100_000, 1_000_000, 10_000_000])
    parser.add_argument("--shapes", nargs="+", default=["random", "lattice"], choices=["random", "lattice"])
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-window-manager", action="store_true")
    parser.add_argument("--perf", metavar="FOLDER",
                        help="record the viewer by perf during the first drag of each case, into FOLDER/SHAPE-ATOMS.data")
    args = parser.parse_args()
    binary = os.path.join(args.build, "app", "vantrel")
    make_xyz = os.path.join(args.build, "bench", "make_xyz")
    for tool in (binary, make_xyz):
        if not os.access(tool, os.X_OK):
            sys.exit("window_bench: %s is not built" % tool)
    for tool in ["Xvfb", "xdotool"] + ([] if args.no_window_manager else ["openbox"]):
        if shutil.which(tool) is None:
            sys.exit("window_bench: needs " + tool)

    work = tempfile.mkdtemp(prefix="vantrel-window-bench-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(QT_QPA_PLATFORM="xcb", HOME=work, XDG_RUNTIME_DIR=work)
        env["DISPLAY"] = private_display.start_xvfb(env, SCREEN, 20)
        if not args.no_window_manager:
            private_display.start_openbox(env, subprocess.DEVNULL, TIMEOUT)
        # window ms: the time between two pictures that is not the redraw (input,
        # the copy to the window, the X server), the window's own cost.
        print("%-8s %11s %10s %10s %10s %10s %10s %10s   %s" % ("shape", "atoms", "shown/s", "redraws/s", "redraw ms",
                                                              "frame ms", "window ms", "cpu ms", "goal (shown/s)"))
        for atoms in args.atoms:
            for shape in args.shapes:
                molecule = os.path.join(work, "%s-%d.xyz" % (shape, atoms))
                subprocess.run([make_xyz] + (["--random"] if shape == "random" else []) + [str(atoms), molecule],
                               check=True)
                perf_file = os.path.join(args.perf, "%s-%d.data" % (shape, atoms)) if args.perf else None
                results = [one_run(binary, env, molecule, os.path.join(work, "counters"), args.seconds,
                                   perf_file if run == 0 else None) for run in range(args.runs)]
                median = {k: statistics.median(r[k] for r in results) for k in results[0]}
                goal = GOALS.get((shape, atoms))
                print("%-8s %11d %10.1f %10.1f %10.2f %10.2f %10.2f %10.2f   %s" % (
                    shape, atoms, median["shown/s"], median["redraws/s"], median["redraw ms"], median["frame ms"],
                    median["frame ms"] - median["redraw ms"],
                    median["cpu ms"],
                    ">= %d" % goal if goal else "no slower than before"), flush=True)
                os.remove(molecule)
        print("medians of %d runs of a %.0f s drag each" % (args.runs, args.seconds))
    except Failure as e:
        sys.exit("window_bench: %s" % e)
    finally:
        private_display.cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
