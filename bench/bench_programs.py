"""What the benchmarks that run vantrel-render share: the programs of a
build folder, the trajectory they draw, and the line that says on what
machine the figures were taken.

    render, make_xyz = programs("movie_bench", "build-test")
    trajectory = make_trajectory(make_xyz, folder, 1000, 10000)
"""

import argparse
import os
import subprocess
import sys


def trajectory_arguments(doc, runs, runs_help):
    """The arguments every trajectory benchmark takes: BUILD, --frames, --atoms and --runs."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build-test")
    parser.add_argument("--frames", type=int, default=1000)
    parser.add_argument("--atoms", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=runs, help=runs_help)
    return parser


def programs(script, build):
    """(vantrel-render, make_xyz) of the build; the script exits, named, when one is missing."""
    render = os.path.join(build, "app", "vantrel-render")
    make_xyz = os.path.join(build, "bench", "make_xyz")
    for program in (render, make_xyz):
        if not os.access(program, os.X_OK):
            sys.exit(f"{script}: {program} is missing; build first (bash tools/vantrel.sh test)")
    return render, make_xyz


def machine():
    """"15 cores, VANTREL_THREADS=all": what the figures depend on."""
    return f"{os.cpu_count()} cores, VANTREL_THREADS={os.environ.get('VANTREL_THREADS', 'all')}"


def make_trajectory(make_xyz, folder, frames, atoms, where=""):
    """folder/trajectory.xyz of frames x atoms, said on a line with the machine; where says where it lies."""
    trajectory = os.path.join(folder, "trajectory.xyz")
    subprocess.run([make_xyz, "--frames", str(frames), str(atoms), trajectory], check=True)
    print(f"trajectory: {frames} frames x {atoms} atoms, {os.path.getsize(trajectory) / 1e6:.0f} MB{where}; "
          f"{machine()}")
    return trajectory
