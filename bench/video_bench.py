#!/usr/bin/env python3
"""The video benchmark: a 1,000-frame trajectory of 10,000 atoms per frame
drawn straight into an .mp4 by vantrel-render --all-frames, beside ffmpeg
alone encoding the same frames from PNG files (ffmpeg -i movie-%04d.png),
both with the same codec settings, measured in one run, turn about.

Goal: the video in at most 1.2 x ffmpeg's time from the PNG files.

    python3 bench/video_bench.py [BUILD] [--frames F] [--atoms N] [--runs R]

BUILD is a build folder holding app/vantrel-render and bench/make_xyz
(default build-test, as the test command makes it); ffmpeg comes from
Debian's ffmpeg package. The drawing is 890 x 650, even, so both encode the
same frames without padding. Everything lives in a temporary folder,
removed at the end.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_programs import make_trajectory, programs, trajectory_arguments

GOAL_RATIO = 1.2
DRAWING = ["--drawing", "890x650"]
# What vantrel-render asks of ffmpeg for an .mp4.
CODEC = ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart"]


def timed(command):
    """Wall seconds and CPU seconds (user and system, ffmpeg's included: it
    is the program's child) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"video_bench: {' '.join(command)} failed")
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def frame_count(video):
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", video],
                           check=True, capture_output=True, text=True)
    return int(probe.stdout.strip())


def main():
    args = trajectory_arguments(__doc__, 7, "pairs of runs; the median ratio counts").parse_args()

    render, make_xyz = programs("video_bench", args.build)
    if not shutil.which("ffmpeg"):
        sys.exit("video_bench: ffmpeg is missing (apt-get install ffmpeg)")

    with tempfile.TemporaryDirectory(prefix="vantrel-video-") as folder:
        trajectory = make_trajectory(make_xyz, folder, args.frames, args.atoms)
        pictures = os.path.join(folder, "movie-%04d.png")
        subprocess.run([render, "--all-frames"] + DRAWING + [trajectory, pictures], check=True)

        direct, from_png, direct_cpu, png_cpu = [], [], [], []
        video, encoded = os.path.join(folder, "direct.mp4"), os.path.join(folder, "from-png.mp4")
        print(f"load {os.getloadavg()[0]:.1f}")
        for _ in range(args.runs):
            wall, cpu = timed([render, "--all-frames", "--no-progress"] + DRAWING + [trajectory, video])
            direct.append(wall)
            direct_cpu.append(cpu)
            wall, cpu = timed(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-framerate", "25",
                               "-i", pictures] + CODEC + ["-y", encoded])
            from_png.append(wall)
            png_cpu.append(cpu)
        for name in (video, encoded):
            if frame_count(name) != args.frames:
                sys.exit(f"video_bench: {name} holds {frame_count(name)} frames, not {args.frames}")

        direct_time, png_time = statistics.median(direct), statistics.median(from_png)
        # Each pair ran back to back, so its ratio holds up while other work on the machine comes and goes.
        ratio = statistics.median(d / p for d, p in zip(direct, from_png))
        print(f"vantrel-render --all-frames to .mp4: {direct_time:.2f} s wall (median of {len(direct)}: "
              + ", ".join(f"{t:.2f}" for t in direct) + f"), {os.path.getsize(video) / 1e6:.1f} MB")
        print(f"ffmpeg -i movie-%04d.png to .mp4:    {png_time:.2f} s wall (median of {len(from_png)}: "
              + ", ".join(f"{t:.2f}" for t in from_png) + f"), {os.path.getsize(encoded) / 1e6:.1f} MB")
        # Where a busy machine leaves no core idle, the wall time follows the work done.
        print(f"CPU time, median: {statistics.median(direct_cpu):.1f} s beside ffmpeg's {statistics.median(png_cpu):.1f} s "
              f"from PNG files, {statistics.median(d / p for d, p in zip(direct_cpu, png_cpu)):.2f} x; "
              f"load {os.getloadavg()[0]:.1f}")
        print(f"goal: {ratio:.2f} x ffmpeg from PNG files (median of the pairs' ratios: "
              + ", ".join(f"{d / p:.2f}" for d, p in zip(direct, from_png))
              + f") <= {GOAL_RATIO:.2f}: {'met' if ratio <= GOAL_RATIO else 'MISSED'}")


if __name__ == "__main__":
    main()
