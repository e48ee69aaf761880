"""Reading and drawing let other Python threads run: the GIL is released for
the whole of the work. One thread of work (VANTREL_THREADS=1), so each call
is long enough to see whether another thread ran during it."""

import threading
import time

import numpy as np

import vantrel


def ticks_during(call):
    """How many times a second thread's loop ran during call, and call's time."""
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
    return sum(start < t < end for t in ticks), end - start


def test_reading_and_drawing_release_the_gil(tmp_path, threads, box_file):
    threads(1)
    names, positions = vantrel.read_xyz(box_file)
    big = np.tile(positions, (8, 1)) + np.repeat(np.arange(8, dtype=np.float32), len(positions))[:, None]
    for name, call in [("read_xyz", lambda: vantrel.read_xyz(box_file)),
                       ("render", lambda: vantrel.render(big, None, atom_size=3)),
                       ("save", lambda: vantrel.save(np.zeros((3000, 3000, 3), np.uint8), tmp_path / "x.png"))]:
        ticks, seconds = ticks_during(call)
        # Holding the GIL, the counter would not run at all between the
        # call's first and last bytecode; released, it runs thousands of times.
        assert ticks > 100, f"{name}: {ticks} ticks of another thread in {seconds:.3f} s"
