"""render draws exactly vantrel-render's pictures: the same pixels for the
same atoms and options, at one thread and at every thread, and save writes
the same bytes."""

import os
import subprocess

import numpy as np
import pytest

import vantrel
from conftest import EXAMPLES, decode_bitmap, run_tool, tool_picture, write_xyz

ALL_THREADS = len(os.sched_getaffinity(0))


# Every example at one thread and every thread; the box, large enough to be
# read and drawn side by side, at 1, 2, 3 and every thread.
CASES = [(os.path.basename(p), count) for p in EXAMPLES for count in (1, ALL_THREADS)]
CASES += [pytest.param("box of 100,000 atoms", count, marks=pytest.mark.threaded) for count in (1, 2, 3, ALL_THREADS)]


@pytest.mark.parametrize("name, count", CASES)
def test_a_file_read_and_rendered_is_vantrel_renders_picture(name, count, threads, box_file):
    path = box_file if name.startswith("box") else os.path.join(os.path.dirname(EXAMPLES[0]), name)
    threads(count)
    names, positions = vantrel.read_xyz(path)
    assert positions.dtype == np.float32 and positions.shape == (len(names), 3)
    image = vantrel.render(positions, names)
    assert isinstance(image, vantrel.Image) and image.shape == (651, 890, 3) and image.dtype == np.uint8
    np.testing.assert_array_equal(image, tool_picture(path, threads=count))


# Each row: render's keywords, then vantrel-render's options for the same picture.
OPTIONS = [
    ({}, []),
    ({"atom_size": 20, "colors": 0}, ["--atom-size", 20, "--colors", 0]),
    ({"atom_size": 7, "colors": 1}, ["--atom-size", 7, "--colors", 1]),
    ({"scale": 0.5, "size": (400, 300)}, ["--scale", "0.5", "--width", 400, "--height", 300]),
    ({"drawing": (321, 123)}, ["--drawing", "321x123"]),
    ({"size": (333, 555), "drawing": (200, 700)}, ["--width", 333, "--height", 555, "--drawing", "200x700"]),
    ({"turn": (45, 10)}, ["--turn", "45,10"]),
    ({"fit": True, "turn": [(30, -12.5), (0, 90)]}, ["--fit", "--turn", "30,-12.5", "--turn", "0,90"]),
]


@pytest.mark.parametrize("keywords, options", OPTIONS, ids=[str(k) for k, _ in OPTIONS])
def test_options_draw_as_vantrel_renders_options(keywords, options):
    path = next(p for p in EXAMPLES if p.endswith("fullerene.xyz"))
    image = vantrel.render(*reversed(vantrel.read_xyz(path)), **keywords)
    np.testing.assert_array_equal(image, tool_picture(path, *options))


def test_every_layout_and_real_type_of_the_same_values_draws_the_same_picture():
    names, positions = vantrel.read_xyz(next(p for p in EXAMPLES if p.endswith("fullerene.xyz")))
    expected = vantrel.render(positions, names)
    reversed_view = positions[::-1].copy()[::-1]  # negative strides
    wide = np.zeros((len(names), 5), np.float32)
    wide[:, 1:4] = positions
    for variant in [positions.astype(np.float64), np.asfortranarray(positions), reversed_view, wide[:, 1:4],
                    positions.astype(np.float64).astype(">f8"), positions.tolist(), tuple(map(tuple, positions))]:
        np.testing.assert_array_equal(vantrel.render(variant, names), expected)
    # Names as bytes, as a NumPy array, or one name for every atom.
    np.testing.assert_array_equal(vantrel.render(positions, [n.encode() for n in names]), expected)
    np.testing.assert_array_equal(vantrel.render(positions, np.array(names)), expected)
    np.testing.assert_array_equal(vantrel.render(positions, "C"), vantrel.render(positions, ["C"] * len(names)))


def test_a_picture_keeps_nothing_of_the_one_drawn_before_it():
    # Each call draws on the surface the last call left: a small scene after a
    # large one, in the same and in another size, shows only its own discs.
    rng = np.random.default_rng(7)
    crowd = rng.normal(0, 10, (20_000, 3)).astype(np.float32)
    few = np.array([[0, 0, 0], [3, 1, 0]], np.float32)
    expected = {size: vantrel.render(few, "O", size=size, fit=True) for size in [(900, 680), (300, 200)]}
    for size in [(900, 680), (300, 200), (900, 680)]:
        vantrel.render(crowd, "C", atom_size=30)
        np.testing.assert_array_equal(vantrel.render(few, "O", size=size, fit=True), expected[size])


def test_names_keep_the_files_bytes(tmp_path):
    # Not UTF-8: the name comes back with surrogates and draws with its own bytes.
    path = tmp_path / "latin1.xyz"
    path.write_bytes(b"\xc9l 0 0 0\nCl 1 0 0\nO 0 1 1\n")
    names, positions = vantrel.read_xyz(path)
    assert names == ["\udcc9l", "Cl", "O"]
    np.testing.assert_array_equal(vantrel.render(positions, names), tool_picture(str(path)))


@pytest.mark.threaded
@pytest.mark.parametrize("count", [1, 2, 3, ALL_THREADS])
def test_frames_share_one_view_as_all_frames_draws_them(tmp_path, count, threads):
    # Frames of different extent and size: each picture is that frame in the
    # view fitted to all of them, not in its own.
    path = tmp_path / "trajectory.xyz"
    frames = [(["C", "O"], [(0, 0, 0), (1, 0, 0)]), (["N"], [(5, 2, 1)]), (["H", "H", "S"], [(0, 0, 0), (2, 2, 2), (-3, 1, 0)])]
    path.write_text("".join(f"{len(n)}\nframe {k}\n" + "".join(f"{a} {x} {y} {z}\n" for a, (x, y, z) in zip(n, p))
                            for k, (n, p) in enumerate(frames)))
    run_tool("--all-frames", "--turn", "10,20", path, tmp_path / "f-%d.bmp")
    threads(count)
    expected = [decode_bitmap((tmp_path / f"f-{k + 1}.bmp").read_bytes()) for k in range(3)]
    read = [vantrel.read_xyz(path, frame=k) for k in range(3)]
    images = vantrel.render([p for _, p in read], [n for n, _ in read], turn=(10, 20))
    assert images.shape == (3, 651, 890, 3)
    for k in range(3):
        np.testing.assert_array_equal(images[k], expected[k])
    # The last frame alone, in a view of its own, differs.
    alone = vantrel.render(read[2][1], read[2][0], turn=(10, 20))
    assert not np.array_equal(alone, expected[2])
    # An (F, N, 3) array is F frames of the same names.
    stacked = np.array([read[2][1], read[2][1] + 1])
    both = vantrel.render(stacked, read[2][0])
    np.testing.assert_array_equal(both[0], vantrel.render([stacked[0], stacked[1]], [read[2][0]] * 2)[0])


def test_save_and_write_movie_write_vantrel_renders_bytes(tmp_path):
    path = next(p for p in EXAMPLES if p.endswith("water.xyz"))
    image = vantrel.render(*reversed(vantrel.read_xyz(path)))
    for name in ["a.png", "b.BMP"]:
        vantrel.save(image, tmp_path / name)
        run_tool(path, tmp_path / ("tool-" + name))
        assert (tmp_path / name).read_bytes() == (tmp_path / ("tool-" + name)).read_bytes(), name
    assert image._repr_png_() == (tmp_path / "tool-a.png").read_bytes()
    assert image[:, :, 0]._repr_png_() is None

    trajectory = tmp_path / "t.xyz"
    names, positions = vantrel.read_xyz(path)
    write_xyz(trajectory, names, positions)
    with open(trajectory, "a", encoding="ascii") as out:
        out.write("3\n\nO 0 0 0\nH 9 0 0\nH 0 4 0\n")
    run_tool("--all-frames", trajectory, tmp_path / "tool-%02d.png")
    vantrel.write_movie([vantrel.read_xyz(trajectory, frame=k)[1] for k in (0, 1)], tmp_path / "movie-%02d.png",
                        names=[vantrel.read_xyz(trajectory, frame=k)[0] for k in (0, 1)])
    for k in (1, 2):
        assert (tmp_path / f"movie-{k:02d}.png").read_bytes() == (tmp_path / f"tool-{k:02d}.png").read_bytes()


def test_write_movie_makes_vantrel_renders_videos(tmp_path):
    # Lossless .mkv: ffmpeg decodes it back to render's pictures.
    frames = [np.array([[0, 0, 0], [1, 0, 0]], np.float32), np.array([[3, 1, 0]], np.float32)]
    names = [["C", "O"], ["N"]]
    vantrel.write_movie(frames, tmp_path / "m.mkv", names=names, drawing=(64, 48))
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", tmp_path / "m.mkv", "-f", "rawvideo", "-pix_fmt", "rgb24",
                              "-"], capture_output=True, check=True).stdout
    expected = vantrel.render(frames, names, drawing=(64, 48))
    np.testing.assert_array_equal(np.frombuffer(decoded, np.uint8).reshape(expected.shape), expected)
    vantrel.write_movie(frames, tmp_path / "m.MP4", names=names, fps=10)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height,r_frame_rate,nb_frames",
                            "-of", "csv=p=0", tmp_path / "m.MP4"], capture_output=True, text=True, check=True).stdout
    assert probe.split() == ["890,652,10/1,2"]  # padded to an even height for H.264
    assert sorted(os.listdir(tmp_path)) == ["m.MP4", "m.mkv"]


@pytest.mark.threaded
def test_names_found_side_by_side_colour_as_on_one_thread(threads):
    # Enough atoms that the names are read in slices by several threads; a
    # name the threads leave (not ASCII) sends its slice to the calling thread.
    rng = np.random.default_rng(3)
    positions = rng.normal(0, 30, (300_000, 3)).astype(np.float32)
    names = [str(n) for n in rng.choice(["C", "H", "O", "Fe", "Cl", "Xx"], len(positions))]
    names[200_001] = "Fé"
    names[250_000] = b"N"
    pictures = {}
    for count in (1, 2, 3, ALL_THREADS):
        threads(count)
        pictures[count] = vantrel.render(positions, names, atom_size=4)
        np.testing.assert_array_equal(pictures[count], pictures[1])
    np.testing.assert_array_equal(pictures[1], vantrel.render(positions, np.array(names, dtype=object), atom_size=4))
    names[250_000] = 7
    with pytest.raises(TypeError, match=r"names must be strings, not int \(name 250000\)"):
        vantrel.render(positions, names)
