#!/usr/bin/env python3
"""The shard benchmark: a 1,000-frame trajectory of 10,000 atoms per frame.

  whole     vantrel-render --all-frames: every frame to its own PNG file
  read      vantrel-render --frame 1: the file read once (frames recorded),
            one picture drawn
  view      vantrel-render --all-frames --save-view: the file read once, the
            view and the index of frame starts written, no pictures
  shard     vantrel-render --all-frames --view --shard 99/100: the last 1 %
            of the frames, reading only their bytes through the index

Goals: shard <= 2 x (whole / 100); view <= 1.2 x read.

    python3 bench/shard_bench.py [BUILD] [--frames F] [--atoms N] [--runs R]

BUILD holds app/vantrel-render and bench/make_xyz (default build-test). The
trajectory and the pictures live in a temporary folder, removed at the end.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_SHARD = 2.0
GOAL_VIEW = 1.2


def median_time(command, runs, before=None):
    times = []
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(command, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times), times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build-test")
    parser.add_argument("--frames", type=int, default=1000)
    parser.add_argument("--atoms", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=7, help="runs of each; the median counts")
    args = parser.parse_args()

    render = os.path.join(args.build, "app", "vantrel-render")
    make_xyz = os.path.join(args.build, "bench", "make_xyz")
    for program in (render, make_xyz):
        if not os.access(program, os.X_OK):
            sys.exit(f"shard_bench: {program} is missing; build first (bash tools/vantrel.sh test)")

    with tempfile.TemporaryDirectory(prefix="vantrel-shard-") as folder:
        trajectory = os.path.join(folder, "trajectory.xyz")
        subprocess.run([make_xyz, "--frames", str(args.frames), str(args.atoms), trajectory], check=True)
        size = os.path.getsize(trajectory)
        print(f"trajectory: {args.frames} frames x {args.atoms} atoms, {size / 1e6:.0f} MB (in the page cache); "
              f"{os.cpu_count()} cores, VANTREL_THREADS={os.environ.get('VANTREL_THREADS', 'all')}")
        movie = os.path.join(folder, "movie")

        def fresh_movie():
            shutil.rmtree(movie, ignore_errors=True)
            os.mkdir(movie)

        pattern = os.path.join(movie, "movie-%04d.png")
        view = os.path.join(folder, "view.txt")
        results = {
            "whole": median_time([render, "--all-frames", trajectory, pattern], args.runs, fresh_movie),
            "read": median_time([render, "--frame", "1", trajectory, os.path.join(folder, "one.png")], args.runs),
            "view": median_time([render, "--all-frames", "--save-view", view, trajectory], args.runs),
            "shard": median_time([render, "--all-frames", "--view", view, "--shard", "99/100", trajectory, pattern],
                                 args.runs, fresh_movie),
        }
        drawn = len(os.listdir(movie))
        if drawn != args.frames // 100:
            sys.exit(f"shard_bench: the shard drew {drawn} pictures, not {args.frames // 100}")

    for name, (median, times) in results.items():
        print(f"{name:6} {median * 1e3:8.1f} ms (median of {len(times)}: "
              + ", ".join(f"{t * 1e3:.1f}" for t in times) + ")")
    whole, read, saved, shard = (results[k][0] for k in ("whole", "read", "view", "shard"))
    shard_ratio = shard / (whole / 100)
    view_ratio = saved / read
    print(f"goal 1: shard {shard * 1e3:.1f} ms = {shard_ratio:.2f} x 1 % of the whole run ({whole * 10:.1f} ms) "
          f"<= {GOAL_SHARD:.1f}: {'met' if shard_ratio <= GOAL_SHARD else 'MISSED'}")
    print(f"goal 2: view and index {saved * 1e3:.1f} ms = {view_ratio:.2f} x reading ({read * 1e3:.1f} ms) "
          f"<= {GOAL_VIEW:.1f}: {'met' if view_ratio <= GOAL_VIEW else 'MISSED'}")


if __name__ == "__main__":
    main()
