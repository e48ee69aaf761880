#!/usr/bin/env python3
"""The movie benchmark: a 1,000-frame trajectory of 10,000 atoms per frame
drawn to 1,000 PNG files by vantrel-render --all-frames, beside the time Open
Babel needs merely to read the same file (obabel -ixyz F -ab -onul).

Goals: at most 3 s wall with all cores, and at most 0.15 x Open Babel's time.

    python3 bench/movie_bench.py [BUILD] [--frames F] [--atoms N] [--runs R] [--obabel-runs R]

BUILD is a build folder holding app/vantrel-render and bench/make_xyz
(default build-test, as the test command makes it). Open Babel is installed
with apt-get (through sudo when not root) when obabel is missing. The
trajectory and the pictures live in a temporary folder, removed at the end.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_programs import make_trajectory, programs, trajectory_arguments

GOAL_SECONDS = 3.0
GOAL_RATIO = 0.15


def ensure_obabel():
    if shutil.which("obabel"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print("installing openbabel with apt-get ...", file=sys.stderr)
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True)
    subprocess.run(sudo + ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-qq",
                           "--no-install-recommends", "openbabel"], check=True)


def timed(command, **kwargs):
    start = time.perf_counter()
    subprocess.run(command, check=True, **kwargs)
    return time.perf_counter() - start


def main():
    parser = trajectory_arguments(__doc__, 5, "vantrel-render runs; the median counts")
    parser.add_argument("--obabel-runs", type=int, default=1, help="Open Babel runs; the median counts")
    args = parser.parse_args()

    render, make_xyz = programs("movie_bench", args.build)
    ensure_obabel()

    with tempfile.TemporaryDirectory(prefix="vantrel-movie-") as folder:
        trajectory = make_trajectory(make_xyz, folder, args.frames, args.atoms)

        movie = os.path.join(folder, "movie")
        renders = []
        for run in range(args.runs):
            shutil.rmtree(movie, ignore_errors=True)
            os.mkdir(movie)
            renders.append(timed([render, "--all-frames", trajectory, os.path.join(movie, "movie-%04d.png")]))
        written = len(os.listdir(movie))
        png_bytes = sum(os.path.getsize(os.path.join(movie, name)) for name in os.listdir(movie))
        if written != args.frames:
            sys.exit(f"movie_bench: {written} pictures written, not {args.frames}")

        readings = [timed(["obabel", "-ixyz", trajectory, "-ab", "-onul"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) for _ in range(args.obabel_runs)]

    render_time = statistics.median(renders)
    obabel_time = statistics.median(readings)
    ratio = render_time / obabel_time
    print(f"vantrel-render --all-frames: {render_time:.2f} s wall (median of {len(renders)}: "
          + ", ".join(f"{t:.2f}" for t in renders) + f"), {written} PNG files, {png_bytes / written / 1e3:.0f} kB each")
    print(f"obabel -ixyz -ab -onul:      {obabel_time:.2f} s wall (median of {len(readings)})")
    print(f"goal 1: {render_time:.2f} s <= {GOAL_SECONDS:.2f} s: {'met' if render_time <= GOAL_SECONDS else 'MISSED'}")
    print(f"goal 2: {ratio:.3f} x Open Babel <= {GOAL_RATIO:.2f}: {'met' if ratio <= GOAL_RATIO else 'MISSED'}")


if __name__ == "__main__":
    main()
