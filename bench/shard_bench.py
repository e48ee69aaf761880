#!/usr/bin/env python3
"""The shard benchmark: a 1,000-frame trajectory of 10,000 atoms per frame.

  whole     vantrel-render --all-frames: every frame to its own PNG file
  read      vantrel-render --frame 1: the file read once (frames recorded),
            one picture drawn
  view      vantrel-render --all-frames --save-view: the file read once, the
            view and the index of frame starts written, no pictures
  shard     vantrel-render --all-frames --view --shard 99/100: the last 1 %
            of the frames, reading only their bytes through the index

Goals: shard <= 2 x (whole / 100); view <= 1.2 x read; each the median of
back-to-back pairs' ratios (the shard, the read and the view each the median of
three runs in its pair: a single run of a fifth of a second moves by a third
with the pages the system hands out).

    python3 bench/shard_bench.py [BUILD] [--frames F] [--atoms N] [--runs R]

BUILD holds app/vantrel-render and bench/make_xyz (default build-test). The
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
    args = trajectory_arguments(__doc__, 5, "pairs; the median ratio counts").parse_args()

    render, make_xyz = programs("shard_bench", args.build)

    with tempfile.TemporaryDirectory(prefix="vantrel-shard-") as folder:
        trajectory = make_trajectory(make_xyz, folder, args.frames, args.atoms, " (in the page cache)")
        movie = os.path.join(folder, "movie")

        def fresh_movie():
            shutil.rmtree(movie, ignore_errors=True)
            os.mkdir(movie)

        pattern = os.path.join(movie, "movie-%04d.png")
        view = os.path.join(folder, "view.txt")
        commands = {
            "whole": ([render, "--all-frames", trajectory, pattern], fresh_movie),
            "read": ([render, "--frame", "1", trajectory, os.path.join(folder, "one.png")], None),
            "view": ([render, "--all-frames", "--save-view", view, trajectory], None),
            "shard": ([render, "--all-frames", "--view", view, "--shard", "99/100", trajectory, pattern], fresh_movie),
        }
        # Back-to-back pairs, each ratio taken within its pair: the machine's
        # load changes between pairs more than within one.
        subprocess.run(commands["view"][0], check=True)
        times = {name: [] for name in commands}
        shard_ratios, view_ratios = [], []
        for _ in range(args.runs):
            for name, (command, before) in commands.items():
                times[name].append(median_time(command, 1 if name == "whole" else 3, before)[0])
            shard_ratios.append(times["shard"][-1] / (times["whole"][-1] / 100))
            view_ratios.append(times["view"][-1] / times["read"][-1])
        drawn = len(os.listdir(movie))
        if drawn != args.frames // 100:
            sys.exit(f"shard_bench: the shard drew {drawn} pictures, not {args.frames // 100}")

    for name, values in times.items():
        print(f"{name:6} {statistics.median(values) * 1e3:8.1f} ms (median of {len(values)}: "
              + ", ".join(f"{t * 1e3:.1f}" for t in values) + ")")
    shard_ratio = statistics.median(shard_ratios)
    view_ratio = statistics.median(view_ratios)
    print(f"goal 1: a shard of the last 1 % = {shard_ratio:.2f} x 1 % of the whole run (median of the pairs: "
          + ", ".join(f"{r:.2f}" for r in shard_ratios) + f") <= {GOAL_SHARD:.1f}: "
          + ("met" if shard_ratio <= GOAL_SHARD else "MISSED"))
    print(f"goal 2: view and index = {view_ratio:.2f} x reading (median of the pairs: "
          + ", ".join(f"{r:.2f}" for r in view_ratios) + f") <= {GOAL_VIEW:.1f}: "
          + ("met" if view_ratio <= GOAL_VIEW else "MISSED"))


if __name__ == "__main__":
    main()
