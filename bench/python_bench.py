#!/usr/bin/env python3
"""The Python module's benchmark, each figure beside its goal:

1. vantrel.render of 1,000,000 atoms (the generated lattice, 65 px discs, the
   default 890 x 651 drawing) within 1.3 x vantrel-render's own redraw of the
   same atoms plus one copy of the picture; on one thread and on every thread.
   vantrel-render draws one picture per read, by the depth sort, as render
   does (bench_render's RenderScene/by-sort); the viewer's redraws go by the
   cells its load builds (RenderScene), shown beside. A shared machine's load
   changes from second to second, so render and the redraw are timed in
   back-to-back pairs and the figure is the median of the pairs' ratios.
2. vantrel.render and vantrel.save of 10,000 atoms (a copper crystal from ASE)
   to a PNG file within 0.01 x ASE's own picture writer on the same atoms,
   ase.io.write('x.png', atoms).

    python3 bench/python_bench.py [BUILD] [--runs R] [--ase-runs R]

BUILD is a build folder holding python/vantrel, bench/make_xyz and
bench/bench_render (default build-test, as the test command makes it). The
files live in a temporary folder, removed at the end. Single-thread figures
are steadier on a pinned core: taskset -c 2 python3 bench/python_bench.py.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

RENDER_GOAL = 1.3
ASE_GOAL = 0.01
ATOMS = 1_000_000


def median_time(call, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def redraw_seconds(build, threads, route="RenderScene/by-sort"):
    """bench_render's redraw of the 1,000,000-atom lattice at 65 px."""
    name = f"{route}/shape:0/atoms:{ATOMS}/size:65/threads:{0 if threads is None else 1}/real_time"
    out = subprocess.run([os.path.join(build, "bench", "bench_render"), f"--benchmark_filter=^{name}$",
                          "--benchmark_min_time=0.3", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b["name"] == name]
    assert runs, f"bench_render ran no {name}"
    return runs[0]["real_time"] / 1000  # milliseconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default="build-test")
    parser.add_argument("--runs", type=int, default=9, help="calls timed in each measurement")
    parser.add_argument("--pairs", type=int, default=7, help="back-to-back pairs of the 1,000,000-atom figure")
    parser.add_argument("--ase-runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import vantrel

    with tempfile.TemporaryDirectory(prefix="vantrel-python-bench-") as folder:
        path = os.path.join(folder, "lattice.xyz")
        subprocess.run([os.path.join(build, "bench", "make_xyz"), str(ATOMS), path], check=True)
        names, positions = vantrel.read_xyz(path)
        print(f"render of {ATOMS:,} atoms (65 px, 890 x 651) beside vantrel-render's redraw plus one copy "
              f"(goal: at most {RENDER_GOAL} x)")
        for threads in [1, None]:
            if threads is None:
                os.environ.pop("VANTREL_THREADS", None)
            else:
                os.environ["VANTREL_THREADS"] = str(threads)
            label = "1 thread" if threads else f"{len(os.sched_getaffinity(0))} threads"
            image = vantrel.render(positions, names)
            pairs = []
            for _ in range(args.pairs):
                redraw = redraw_seconds(build, threads)
                copy = median_time(lambda: image.copy(), args.runs)
                render = median_time(lambda: vantrel.render(positions, names), args.runs)
                pairs.append((render / (redraw + copy), render, redraw, copy))
            ratio, render, redraw, copy = sorted(pairs)[len(pairs) // 2]
            cells = redraw_seconds(build, threads, "RenderScene")
            print(f"  {label:>10}: render {render * 1e3:6.2f} ms, redraw {redraw * 1e3:6.2f} ms + copy "
                  f"{copy * 1e3:4.2f} ms (the median pair of {len(pairs)}; ratios {min(pairs)[0]:.2f} to "
                  f"{max(pairs)[0]:.2f}): {ratio:.2f} x (goal {RENDER_GOAL} x) {'ok' if ratio <= RENDER_GOAL else 'MISSED'}"
                  f"; the viewer's redraw by cells {cells * 1e3:.2f} ms")
        os.environ.pop("VANTREL_THREADS", None)

        import ase.build
        import ase.io
        atoms = ase.build.bulk("Cu", "fcc", a=3.6, cubic=True).repeat((14, 14, 13))
        png = os.path.join(folder, "x.png")
        ours = median_time(lambda: vantrel.save(vantrel.render(atoms), png), args.runs)
        theirs = median_time(lambda: ase.io.write(png, atoms), args.ase_runs)
        ratio = ours / theirs
        print(f"render + save of {len(atoms):,} ASE atoms to PNG beside ase.io.write('x.png', atoms) "
              f"(goal: at most {ASE_GOAL} x)")
        print(f"  vantrel {ours * 1e3:.1f} ms, ASE {theirs:.2f} s: {ratio:.4f} x (goal {ASE_GOAL} x) "
              f"{'ok' if ratio <= ASE_GOAL else 'MISSED'}")


if __name__ == "__main__":
    main()
