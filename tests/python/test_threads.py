"""Reading, drawing and saving let other Python threads run: the GIL is
released for the whole of the work. One thread of work (VANTREL_THREADS=1),
so each call is long enough to see whether another thread ran during it."""

import threading
import time

import numpy as np
import pytest

import vantrel


def longest_pause(call):
    """The longest stretch of call's time in which a second thread's loop did
    not run, as a share of that time."""
    ticks, stop = [], threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    time.sleep(0.02)
    start = time.perf_counter()
    call()
    end = time.perf_counter()
    stop.set()
    counter.join()
    inside = [start] + [t for t in ticks if start < t < end] + [end]
    return max(b - a for a, b in zip(inside, inside[1:])) / (end - start)


def test_reading_drawing_and_saving_release_the_gil(tmp_path, threads, box_file):
    threads(1)
    names, positions = vantrel.read_xyz(box_file)
    big = np.tile(positions, (8, 1)) + np.repeat(np.arange(8, dtype=np.float32), len(positions))[:, None]
    for name, call in [("read_xyz", lambda: vantrel.read_xyz(box_file)),
                       ("render", lambda: vantrel.render(big, None, atom_size=3)),
                       ("save", lambda: vantrel.save(np.zeros((3000, 3000, 3), np.uint8), tmp_path / "x.png"))]:
        # Holding the GIL, the other thread would wait out the whole call;
        # released, it runs throughout, but for the moments a loaded machine
        # takes it off the processor: a few tries allow for those.
        pauses = []
        for _ in range(5):
            pauses.append(longest_pause(call))
            if pauses[-1] < 0.5:
                break
        assert min(pauses) < 0.5, f"{name}: the other thread paused for {pauses} of each call"


@pytest.mark.threaded
def test_calls_from_several_python_threads_at_once_draw_their_own_pictures(box_file):
    # Each call draws with buffers of its own, lent for the call: scenes of
    # different sizes drawn side by side come out as drawn one by one.
    names, positions = vantrel.read_xyz(box_file)
    scenes = [(positions[: 1000 * (k + 1) ** 3], names[: 1000 * (k + 1) ** 3]) for k in range(4)]
    expected = [vantrel.render(p, n, atom_size=9) for p, n in scenes]
    results = {}

    def draw(k):
        for _ in range(3):
            results.setdefault(k, []).append(vantrel.render(*scenes[k], atom_size=9))

    workers = [threading.Thread(target=draw, args=(k,)) for k in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for k in range(4):
        for image in results[k]:
            np.testing.assert_array_equal(image, expected[k])
