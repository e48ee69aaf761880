#!/usr/bin/env python3
"""The standard-input benchmark: `cat FILE | vantrel-render - OUT.png` beside
`vantrel-render FILE OUT.png`, the same picture from the same bytes, measured
from start to written file, turn about in one run, at 1,000,000 and
10,000,000 atoms.

Goal: the pipe in at most 1.2 x the file's time (the median of the pairs'
ratios). Beside it, for scale: when cat itself ends (the pipe's run cannot
end before it, nor before the drawing that follows the last byte), and cat
drained into memory with nothing parsed.

    python3 bench/stdin_bench.py [BUILD] [--runs R] [--atoms N ...]

BUILD is a build folder holding app/vantrel-render and bench/make_xyz
(default build-test). The files live in a temporary folder, removed at the
end; they are read once before timing, so all runs read from the page cache.
"""

import argparse
import fcntl
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

from bench_programs import machine, programs

GOAL_RATIO = 1.2


def timed_pipe(source, consumer):
    """Seconds from starting `cat source | consumer` to cat's end and to the consumer's."""
    start = time.perf_counter()
    cat = subprocess.Popen(["cat", source], stdout=subprocess.PIPE)
    run = subprocess.Popen(consumer, stdin=cat.stdout, stdout=subprocess.DEVNULL)
    cat.stdout.close()
    ends = {}
    while len(ends) < 2:
        pid, status = os.wait()
        ends[pid] = (time.perf_counter() - start, status)
    if ends[cat.pid][1] != 0 or ends[run.pid][1] != 0:
        sys.exit(f"stdin_bench: cat {source} | {' '.join(consumer)} failed")
    cat.returncode = run.returncode = 0  # reaped above
    return ends[cat.pid][0], ends[run.pid][0]


def timed_drain(source):
    """Seconds for `cat source` drained into memory through a pipe as large
    as vantrel-render makes it: what any reader of cat waits for."""
    start = time.perf_counter()
    cat = subprocess.Popen(["cat", source], stdout=subprocess.PIPE)
    fcntl.fcntl(cat.stdout.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
    buffer = bytearray(1 << 20)
    while cat.stdout.raw.readinto(buffer):
        pass
    cat.wait()
    return time.perf_counter() - start


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build-test")
    parser.add_argument("--runs", type=int, default=15, help="triples of runs; medians count")
    parser.add_argument("--atoms", type=int, nargs="+", default=[1000000, 10000000])
    args = parser.parse_args()

    render, make_xyz = programs("stdin_bench", args.build)
    print(f"{machine()}, "
          f"load {os.getloadavg()[0]:.1f}")

    with tempfile.TemporaryDirectory(prefix="vantrel-stdin-") as folder:
        for atoms in args.atoms:
            source = os.path.join(folder, f"{atoms}.xyz")
            subprocess.run([make_xyz, str(atoms), source], check=True, stdout=subprocess.DEVNULL)
            from_file, from_pipe = os.path.join(folder, "file.png"), os.path.join(folder, "pipe.png")
            timed(["cat", source])  # into the page cache
            file_times, pipe_times, cat_ends, drain_times = [], [], [], []
            for _ in range(args.runs):
                file_times.append(timed([render, "--no-progress", source, from_file]))
                cat_end, pipe_end = timed_pipe(source, [render, "--no-progress", "-", from_pipe])
                pipe_times.append(pipe_end)
                cat_ends.append(cat_end)
                drain_times.append(timed_drain(source))
            if not filecmp.cmp(from_file, from_pipe, shallow=False):
                sys.exit("stdin_bench: the picture read from the pipe differs from the file's")
            ratio = statistics.median(p / f for p, f in zip(pipe_times, file_times))
            median = lambda values: 1e3 * statistics.median(values)
            print(f"{atoms:,} atoms, {os.path.getsize(source) / 1e6:.0f} MB:")
            print(f"  vantrel-render FILE OUT.png          {median(file_times):7.1f} ms (median of {args.runs})")
            print(f"  cat FILE | vantrel-render - OUT.png  {median(pipe_times):7.1f} ms; cat itself ends at "
                  f"{median(cat_ends):.1f} ms, so {median(p - c for p, c in zip(pipe_times, cat_ends)):.1f} ms after "
                  f"the last byte")
            print(f"  for scale, cat FILE drained into memory {median(drain_times):5.1f} ms, "
                  f"{statistics.median(d / f for d, f in zip(drain_times, file_times)):.2f} x the file's run")
            print(f"  goal: {ratio:.2f} x the file's run (median of the pairs' ratios) <= {GOAL_RATIO:.2f}: "
                  f"{'met' if ratio <= GOAL_RATIO else 'MISSED'}")
    print(f"load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
