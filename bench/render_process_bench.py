#!/usr/bin/env python3
"""vantrel-render as a whole process on a random box of atoms (no order in the
file), drawn to a PNG: start, read, draw, encode, write, exit. Beside it, in
the same run, `cat FILE > /dev/null` of the same file (the page cache warm
for both), and the program on one thread. Prints the medians and the peak
resident memory beside the goals:

    1,000,000 atoms: at most 3 x cat, and at most 0.3 x one thread
    10,000,000 atoms: at most 150 ms and 400 MB

    python3 bench/render_process_bench.py [BUILD] [--atoms N ...] [--runs R] [--baseline OTHER_BUILD]
                                          [--cold SECONDS]

BUILD is a build folder holding app/vantrel-render and bench/make_xyz
(default build-test); --baseline names another build whose program runs
turn about with it, on the same files, and gets its own line. The runs
interleave, so a change of the machine's load touches all the figures alike;
the load average is printed too. Back to back, a run gets the pages the run
before gave back; on a virtual machine that hands free memory back to its
host, pages fresh from the system cost several times more, and --cold waits
between runs to measure that case. The files are private and removed at the
end.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOALS = {1_000_000: "<= 3 x cat, <= 0.3 x one thread", 10_000_000: "<= 150 ms, <= 400 MB"}


def timed(argv, env, stdout=subprocess.DEVNULL):
    """Wall milliseconds, the child's peak resident MB and its processor milliseconds (all threads, user and
    system) of one run."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY, 0)]
                         if isinstance(stdout, str) else [])
    _, status, usage = os.wait4(pid, 0)
    elapsed = 1000 * (time.perf_counter() - start)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit("render_process_bench: %s failed" % argv[0])
    return elapsed, usage.ru_maxrss / 1024, 1000 * (usage.ru_utime + usage.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build-test")
    parser.add_argument("--atoms", type=int, nargs="+", default=[1_000_000, 10_000_000])
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--baseline", metavar="OTHER_BUILD")
    parser.add_argument("--cold", type=float, default=0, metavar="SECONDS",
                        help="wait this long before each run of the program, so that its memory comes fresh from "
                             "the system rather than just given back by the run before")
    args = parser.parse_args()
    tools = {args.build: os.path.abspath(os.path.join(args.build, "app", "vantrel-render"))}
    if args.baseline:
        tools[args.baseline] = os.path.abspath(os.path.join(args.baseline, "app", "vantrel-render"))
    make_xyz = os.path.join(args.build, "bench", "make_xyz")
    for program in list(tools.values()) + [make_xyz]:
        if not os.access(program, os.X_OK):
            sys.exit("render_process_bench: %s is not built" % program)
    cat = shutil.which("cat")
    every = {k: v for k, v in os.environ.items() if k != "VANTREL_THREADS"}
    one = dict(every, VANTREL_THREADS="1")

    work = tempfile.mkdtemp(prefix="vantrel-process-bench-")
    try:
        print("load average %.1f %.1f %.1f, %d cores" % (os.getloadavg() + (os.cpu_count(),)))
        # cpu: processor time of the run on every thread, against the one-thread run's.
        print("%-16s %11s %9s %9s %9s %9s %9s %9s %9s %9s   %s" % (
            "build", "atoms", "cat ms", "all ms", "one ms", "all/cat", "all/one", "all cpu", "one cpu", "peak MB",
            "goal"))
        for atoms in args.atoms:
            molecule = os.path.join(work, "random-%d.xyz" % atoms)
            picture = os.path.join(work, "random.png")
            subprocess.run([make_xyz, "--random", str(atoms), molecule], check=True)
            for tool in tools.values():
                timed([tool, molecule, picture], every)  # the file in the page cache, the program's pages too
            cats = []
            alls, ones, all_cpus, one_cpus, peaks = ({build: [] for build in tools} for _ in range(5))
            for _ in range(args.runs):
                cats.append(timed([cat, molecule], every, stdout=os.devnull)[0])
                for build, tool in tools.items():
                    time.sleep(args.cold)
                    ms, mb, cpu = timed([tool, molecule, picture], every)
                    alls[build].append(ms)
                    all_cpus[build].append(cpu)
                    peaks[build].append(mb)
                    time.sleep(args.cold)
                    ms, _, cpu = timed([tool, molecule, picture], one)
                    ones[build].append(ms)
                    one_cpus[build].append(cpu)
            cat_ms = statistics.median(cats)
            for build in tools:
                all_ms, one_ms = statistics.median(alls[build]), statistics.median(ones[build])
                print("%-16s %11d %9.1f %9.1f %9.1f %9.2f %9.2f %9.0f %9.0f %9.0f   %s" % (
                    build[-16:], atoms, cat_ms, all_ms, one_ms, all_ms / cat_ms, all_ms / one_ms,
                    statistics.median(all_cpus[build]), statistics.median(one_cpus[build]), max(peaks[build]),
                    GOALS.get(atoms, "")), flush=True)
            os.remove(molecule)
        print("medians of %d runs; load average now %.1f" % (args.runs, os.getloadavg()[0]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
