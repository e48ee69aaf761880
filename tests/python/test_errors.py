"""Every way a call can fail raises a Python exception with the viewer's
message or one saying what was expected; nothing crashes the interpreter."""

import errno
import os
import random

import numpy as np
import pytest

import vantrel

ATOMS = np.array([[0, 0, 0], [1, 2, 3]], np.float32)


# Each row: the call's arguments, the exception type and its message.
RENDER_ERRORS = [
    ((np.zeros((4, 2), np.float32),), {}, ValueError, r"positions must have the shape \(N, 3\), or \(F, N, 3\) for F frames, not \(4, 2\) float32"),
    ((np.zeros(3, np.float32),), {}, ValueError, r"not \(3,\) float32"),
    ((np.zeros((1, 1, 1, 3)),), {}, ValueError, r"not \(1, 1, 1, 3\) float64"),
    ((np.zeros((2, 3), complex),), {}, ValueError, "positions must hold real numbers .*, not complex128"),
    ((np.array([["a", "b", "c"]]),), {}, ValueError, "positions must hold real numbers .*, not <U1"),
    ((np.zeros((2, 3), bool),), {}, ValueError, "not bool"),
    ((np.zeros((0, 2, 3)),), {}, ValueError, "there are no frames to draw"),
    (([],), {}, ValueError, r"not \(0,\) float64"),
    (([ATOMS, np.zeros((2, 2))],), {}, ValueError, r"positions of frame 1 must have the shape \(N, 3\), not \(2, 2\)"),
    ((np.zeros((0, 3), np.float32),), {}, ValueError, r"^Floating point division by zero\.$"),
    ((np.ones((5, 3), np.float32),), {}, ValueError, r"^Floating point division by zero\.$"),
    ((ATOMS, ["C"]), {}, ValueError, "names must hold one name per atom: 1 names for 2 atoms"),
    ((ATOMS, ["C", 7]), {}, TypeError, r"names must be strings, not int \(name 1\)"),
    ((ATOMS, 5), {}, TypeError, "names must be a sequence of strings, not int"),
    ((ATOMS,), {"size": (900,)}, ValueError, r"size must be \(width, height\), two whole numbers, not \(900,\)"),
    ((ATOMS,), {"size": (900.5, 600)}, TypeError, "size must be a whole number, not float"),
    ((ATOMS,), {"size": (2 ** 40, 600)}, ValueError, "size must lie in the 32-bit range"),
    ((ATOMS,), {"size": (-1, 600)}, ValueError, r"^Invalid image size\.$"),
    ((ATOMS,), {"drawing": (0, 5)}, ValueError, r"^The picture has no pixels\.$"),
    ((ATOMS,), {"drawing": (2 ** 31, 5)}, ValueError, r"^Invalid image size\.$"),
    ((ATOMS,), {"atom_size": 2 ** 31}, ValueError, "atom_size must lie in the 32-bit range, not 2147483648"),
    ((ATOMS,), {"colors": "5"}, TypeError, "colors must be a whole number, not str"),
    ((ATOMS,), {"scale": 1e39}, ValueError, r"^Floating point overflow\.$"),
    ((ATOMS,), {"scale": float("nan")}, ValueError, r"^Invalid floating point operation\.$"),
    ((ATOMS,), {"scale": 0}, ValueError, r"^Invalid floating point operation\.$"),
    ((ATOMS,), {"scale": 2, "fit": True}, ValueError, "fit chooses the scale: it cannot go with scale"),
    ((ATOMS,), {"fit": True, "atom_size": 5000}, ValueError, r"^No scale fits every atom inside the drawing\.$"),
    ((ATOMS,), {"turn": [(1, 2, 3)]}, ValueError, r"each turn must be \(x, y\), two angles in degrees, not \(1, 2, 3\)"),
    ((ATOMS,), {"turn": [(1, "x")]}, TypeError, "turn must be a number, not str"),
    ((ATOMS,), {"turn": [(1e39, 0)]}, ValueError, r"^Floating point overflow\.$"),
]


@pytest.mark.parametrize("args, keywords, error, message", RENDER_ERRORS, ids=[m for *_, m in RENDER_ERRORS])
def test_render_refuses_with_a_clear_message(args, keywords, error, message):
    with pytest.raises(error, match=message):
        vantrel.render(*args, **keywords)


@pytest.mark.parametrize("value, message", [(np.inf, "Floating point overflow."), (-np.inf, "Floating point overflow."),
                                            (np.nan, "Invalid floating point operation."),
                                            (1e39, "Floating point overflow.")])
def test_coordinates_single_precision_cannot_hold_name_their_atom(value, message):
    for dtype in [np.float32, np.float64]:
        if dtype == np.float32 and value == 1e39:
            continue
        positions = np.zeros((4, 3), dtype)
        positions[2, 1] = value
        with pytest.raises(ValueError) as caught:
            vantrel.render(positions)
        assert str(caught.value) == message and caught.value.__notes__ == ["atom 2, coordinate y"]
    frames = np.zeros((3, 2, 3))
    frames[1, 0, 2] = value
    with pytest.raises(ValueError) as caught:
        vantrel.render(frames)
    assert caught.value.__notes__ == ["frame 1, atom 0, coordinate z"]


@pytest.mark.threaded
def test_of_many_bad_values_and_names_checked_side_by_side_the_first_is_named(threads):
    # Enough atoms for several runs of the checks at once: the first bad value
    # of all is named, whichever run finds it first, and a bad name before it.
    positions = np.zeros((300_000, 3), np.float32)
    positions[250_000, 0] = np.inf
    positions[140_001, 2] = np.nan
    names = ["C"] * len(positions)
    for count in (1, 2, 3, len(os.sched_getaffinity(0))):
        threads(count)
        with pytest.raises(ValueError) as caught:
            vantrel.render(positions, names)
        assert (str(caught.value), caught.value.__notes__) == ("Invalid floating point operation.",
                                                               ["atom 140001, coordinate z"])
        names[290_000] = 7
        with pytest.raises(TypeError, match=r"names must be strings, not int \(name 290000\)"):
            vantrel.render(positions, names)
        names[290_000] = "C"


def test_reader_errors_carry_the_message_file_and_line(tmp_path):
    bad = tmp_path / "bad.xyz"
    bad.write_text("2\n\nC 0 0 0\nH 1 x 0\n")
    with pytest.raises(ValueError) as caught:
        vantrel.read_xyz(bad)
    error = caught.value
    assert (str(error), error.filename, error.line) == ("'x' is not a valid floating point value.", bad, 4)
    assert error.__notes__ == [f"{bad}: line 4"]

    overflow = tmp_path / "overflow.xyz"
    overflow.write_text("C 0 0 1e39\n")
    with pytest.raises(ValueError, match=r"^Floating point overflow\.$") as caught:
        vantrel.read_xyz(str(overflow))
    assert caught.value.line == 1

    cases = [(tmp_path / "missing.xyz", FileNotFoundError, errno.ENOENT, "File not found."),
             (tmp_path / "no" / "such.xyz", NotADirectoryError, errno.ENOTDIR, "Invalid filename."),
             (tmp_path, IsADirectoryError, errno.EISDIR, "I/O error 21."),
             ("", OSError, 6, "I/O error 6.")]
    for path, kind, number, message in cases:
        with pytest.raises(kind) as caught:
            vantrel.read_xyz(path)
        error = caught.value
        assert (error.errno, error.strerror, error.filename, error.line) == (number, message, path, None), path


def test_reader_and_file_arguments(tmp_path):
    path = tmp_path / "two.xyz"
    path.write_text("1\n\nC 0 0 0\n1\n\nH 1 1 1\n")
    assert vantrel.read_xyz(path, frame=-1)[0] == ["H"]
    with pytest.raises(IndexError, match="frame 2 is out of range: the file has 2 frames"):
        vantrel.read_xyz(path, frame=2)
    with pytest.raises(IndexError, match="frame -3 is out of range"):
        vantrel.read_xyz(path, frame=-3)
    with pytest.raises(TypeError, match="frame must be a whole number, not float"):
        vantrel.read_xyz(path, frame=1.0)
    with pytest.raises(ValueError, match="^columns: "):
        vantrel.read_xyz(path, columns="1,1,2,3")
    with pytest.raises(ValueError, match="^columns: "):
        vantrel.read_xyz(path, columns=(1, 2, 3))
    with pytest.raises(TypeError, match="columns must be 'auto', 'N,X,Y,Z' or four field numbers, not int"):
        vantrel.read_xyz(path, columns=4)
    empty = tmp_path / "empty.xyz"
    empty.write_text("2\ntitle\nC 1 2 3 4 5\n")
    with pytest.warns(UserWarning, match="no atom line .*; try columns='N,X,Y,Z'"):
        assert vantrel.read_xyz(empty)[1].shape == (0, 3)
    with pytest.raises(TypeError):
        vantrel.read_xyz(42)

    image = vantrel.render(ATOMS)
    with pytest.raises(OSError, match=r"^Cannot create file .*/missing/x\.png\.$"):
        vantrel.save(image, tmp_path / "missing" / "x.png")
    with pytest.raises(ValueError, match="the file name must end in .png or .bmp, or format must say which"):
        vantrel.save(image, tmp_path / "x.jpg")
    with pytest.raises(ValueError, match=r"image must be an \(H, W, 3\) array of uint8, not \(651, 890\) uint8"):
        vantrel.save(image[:, :, 0], tmp_path / "x.png")
    with pytest.raises(ValueError, match=r"^Invalid image size\.$"):
        vantrel.save(image[:0], tmp_path / "x.png")
    vantrel.save(image, tmp_path / "x.jpg", format="png")
    assert (tmp_path / "x.jpg").read_bytes()[:4] == b"\x89PNG"
    assert sorted(os.listdir(tmp_path)) == ["empty.xyz", "two.xyz", "x.jpg"]  # nothing left by the failures

    with pytest.raises(ValueError, match="path must end in .mp4, .mkv, .webm or .gif, or hold one frame number field"):
        vantrel.write_movie([ATOMS], tmp_path / "movie.png")
    with pytest.raises(ValueError, match="fps must be a whole number of frames per second from 1 to 1000, not 0"):
        vantrel.write_movie([ATOMS], tmp_path / "m.mp4", fps=0)
    with pytest.raises(OSError, match="^ffmpeg is not on PATH; videos need Debian's ffmpeg package"):
        os.environ["PATH"], path = str(tmp_path), os.environ["PATH"]
        try:
            vantrel.write_movie([ATOMS], tmp_path / "m.webm")
        finally:
            os.environ["PATH"] = path


def test_random_shapes_strides_and_dtypes_raise_or_draw():
    rng = random.Random(20)
    dtypes = [np.float32, np.float64, np.float16, np.longdouble, np.int8, np.uint64, np.int64, bool, complex,
              object, "U3", ">f4", "<f8"]
    kinds = (ValueError, TypeError, MemoryError)
    for _ in range(400):
        shape = tuple(rng.choice([0, 1, 2, 3, 4, 7]) for _ in range(rng.randint(0, 4)))
        dtype = rng.choice(dtypes)
        try:
            array = np.asarray(np.random.default_rng(rng.randrange(2 ** 32)).normal(0, 10, shape)).astype(dtype)
        except (TypeError, ValueError):
            continue
        if array.ndim >= 1 and rng.random() < 0.5:
            array = array[tuple(slice(None, None, rng.choice([-2, -1, 1, 2])) for _ in array.shape)]
        if array.ndim >= 2 and rng.random() < 0.3:
            array = np.swapaxes(array, 0, -1)
        if array.ndim >= 1 and array.size and rng.random() < 0.2:
            array = np.lib.stride_tricks.as_strided(array, (array.shape[0] * 1000,) + array.shape[1:],
                                                    (0,) + array.strides[1:])
        names = rng.choice([None, "C", ["O"] * (array.shape[-2] if array.ndim >= 2 else 1), [1, 2], b"Fe"])
        keywords = rng.choice([{}, {"drawing": (8, 8)}, {"fit": True, "drawing": (50, 40)}, {"atom_size": -3}])
        try:
            image = vantrel.render(array, names, **keywords)
        except kinds:
            continue
        assert image.dtype == np.uint8 and image.shape[-1] == 3
    # The same for frames lists, images to save and names.
    for _ in range(100):
        frames = [np.zeros((rng.randint(0, 3), rng.choice([2, 3, 4]))) for _ in range(rng.randint(0, 3))]
        try:
            vantrel.render(frames, rng.choice([None, [["C"]], [[]], "H"]))
        except kinds:
            pass
        image = np.zeros((rng.randint(0, 3), rng.randint(0, 3), rng.choice([1, 3, 4])), rng.choice([np.uint8, np.float32]))
        try:
            vantrel._vantrel.encode_png(image)
        except kinds:
            pass
