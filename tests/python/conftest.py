"""What the Python module's tests share: the vantrel-render they compare
against (VANTREL_RENDER, set by CTest), the examples, and a reader for the
bitmaps vantrel-render writes, so its pictures can be compared with render's
arrays pixel for pixel."""

import os
import random
import struct
import subprocess

import numpy as np
import pytest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = sorted(os.path.join(SOURCE, "examples", name)
                  for name in os.listdir(os.path.join(SOURCE, "examples")) if name.endswith(".xyz"))
RENDER_TOOL = os.environ.get("VANTREL_RENDER", os.path.join(SOURCE, "build-test", "app", "vantrel-render"))
# A sanitizer's runtime preloaded into this interpreter is for it alone, not
# for the programs the tests start (ffmpeg, say).
os.environ.pop("LD_PRELOAD", None)


def decode_bitmap(data):
    """The (H, W, 3) RGB pixels of a 32-bit bottom-up bitmap file."""
    assert data[:2] == b"BM"
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 32 and height > 0
    rows = np.frombuffer(data, np.uint8, width * height * 4, offset).reshape(height, width, 4)
    return np.ascontiguousarray(rows[::-1, :, 2::-1])


def run_tool(*args, env=None):
    result = subprocess.run([RENDER_TOOL, *map(str, args)], capture_output=True, env=env, check=False)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout


def tool_picture(path, *options, threads=None):
    """vantrel-render's picture of path, decoded."""
    env = dict(os.environ)
    if threads is not None:
        env["VANTREL_THREADS"] = str(threads)
    return decode_bitmap(run_tool(*options, "--format", "bmp", path, "-", env=env))


def write_xyz(path, names, positions, title=""):
    """Atoms as an .xyz file, each coordinate with the digits that read back
    as its double."""
    lines = [str(len(names)), title]
    lines += [f"{n} {float(x)!r} {float(y)!r} {float(z)!r}" for n, (x, y, z) in zip(names, positions)]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def pytest_configure(config):
    config.addinivalue_line("markers", "threaded: work shared among threads, run under ThreadSanitizer too")


@pytest.fixture(scope="session")
def box_file(tmp_path_factory):
    """100,000 atoms on a jittered grid, as examples/make_box.py writes them."""
    path = tmp_path_factory.mktemp("box") / "box.xyz"
    count, side = 100_000, 47
    rng = random.Random(7)
    elements = ("C", "C", "H", "O", "N", "S", "Fe", "Xx")
    lines = [str(count), "box"]
    for i in range(count):
        x, y, z = i % side, i // side % side, i // (side * side)
        lines.append(f"{rng.choice(elements)} {1.5 * x + rng.uniform(-.2, .2):.4f} "
                     f"{1.5 * y + rng.uniform(-.2, .2):.4f} {1.5 * z + rng.uniform(-.2, .2):.4f}")
    path.write_text("\n".join(lines) + "\n")
    return str(path)


@pytest.fixture
def threads(monkeypatch):
    """Sets VANTREL_THREADS for the calls that follow."""
    def set_threads(count):
        monkeypatch.setenv("VANTREL_THREADS", str(count))
    return set_threads
