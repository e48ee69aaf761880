"""Vantrel's reader and painter for Python: .xyz files, NumPy arrays and ASE
structures to pictures and movies, exactly as vantrel-render draws them.

    names, positions = vantrel.read_xyz("c60.xyz")
    image = vantrel.render(positions, names)        # (680 - 29, 900 - 10, 3) uint8
    vantrel.save(image, "c60.png")

Types and docstrings: __init__.pyi.
"""

import numpy as _np

from . import _vantrel

__version__ = _vantrel.__version__
__all__ = ["Image", "read_xyz", "render", "save", "write_movie"]


class Image(_np.ndarray):
    """A picture: an (H, W, 3) uint8 array of red, green and blue, rows top
    down. Jupyter shows it inline; it is a NumPy array in every other way."""

    def _repr_png_(self):
        if self.ndim != 3 or self.shape[2] != 3 or self.dtype != _np.uint8 or 0 in self.shape:
            return None
        return _vantrel.encode_png(self)


def read_xyz(path, frame=None, columns=None):
    """Reads an .xyz file as the viewer does: every line of exactly four
    fields (name, x, y, z) is an atom; other lines are skipped.

    Returns the names (one str per atom; bytes that are not UTF-8 come back
    as surrogates, which render takes back as those bytes) and an (N, 3)
    float32 array of the coordinates. The reals use the locale's decimal
    separator (LC_ALL, LC_NUMERIC, LANG), as vantrel-render reads them.

    frame: None reads every frame as one set of atoms; an index (0 the
    first, -1 the last) reads that frame alone. A frame starts at a line
    whose only field is a count. A frame that is not there raises
    IndexError.

    columns: which fields make an atom line, as vantrel-render --columns
    takes them: None, the viewer's rule (exactly four fields: name, x, y, z);
    "auto", extended XYZ (each frame's title line's Properties= names the
    columns, as ASE writes them); "N,X,Y,Z" or four field numbers from 1 (the
    fields of the name and of x, y and z). A file with no atom line warns
    (UserWarning) with what was skipped and what may read it.

    A file that cannot be opened raises OSError (FileNotFoundError,
    PermissionError, IsADirectoryError, ...) whose strerror is the viewer's
    message; a bad line raises ValueError with the viewer's message, for
    example "'x' is not a valid floating point value.". Either has the
    attributes filename and line (the line number from 1, or None).
    """
    return _vantrel.read_xyz(path, frame, columns)


def _is_atoms(value):
    return hasattr(value, "get_positions") and hasattr(value, "get_chemical_symbols")


def _frames_of(positions, names):
    """(positions, frames_list, names, names_per_frame) for the extension."""
    if _is_atoms(positions):
        if names is not None:
            raise ValueError("names come from the Atoms object: pass names=None")
        return positions.get_positions(), False, positions.get_chemical_symbols(), False
    if isinstance(positions, (list, tuple)) and positions and all(
            _is_atoms(p) or (isinstance(p, _np.ndarray) and p.ndim == 2) for p in positions):
        if all(_is_atoms(p) for p in positions):
            if names is not None:
                raise ValueError("names come from the Atoms objects: pass names=None")
            return ([p.get_positions() for p in positions], True,
                    [p.get_chemical_symbols() for p in positions], True)
        if any(_is_atoms(p) for p in positions):
            raise ValueError("frames must all be Atoms objects or all be arrays")
        # Frames of arrays may differ in atoms: one list of names per frame.
        shared = names is None or isinstance(names, (str, bytes))
        return list(positions), True, names, not shared
    return positions, False, names, False


def _turns(turn):
    # One (x, y) pair is one turn.
    if (isinstance(turn, (list, tuple)) and len(turn) == 2
            and all(isinstance(a, (int, float, _np.number)) and not isinstance(a, bool) for a in turn)):
        return [turn]
    return turn


def _options(size, drawing, atom_size, colors, scale, fit, turn):
    return dict(size=size, drawing=drawing, atom_size=atom_size, colors=colors, scale=scale,
                fit=bool(fit), turn=_turns(turn))


def render(positions, names=None, *, size=(900, 680), drawing=None, atom_size=65, colors=5, scale=None,
           fit=False, turn=()):
    """Draws atoms as vantrel-render draws them, with the same options, and
    returns the picture as an (H, W, 3) uint8 Image.

    positions: an (N, 3) array of coordinates (float32 in C order is read
    where it lies, without a copy; other real types and layouts are converted
    once), or an ASE Atoms object (anything with get_positions() and
    get_chemical_symbols()). Frames, drawn in one view fitted to all of them
    (as --all-frames draws them): an (F, N, 3) array, a list of Atoms or a
    list of (N_k, 3) arrays; they give an (F, H, W, 3) Image.

    names: the element names that choose the colours, one per atom (shared
    by every frame of an array); one str for every atom; None draws every
    atom in the colour of a name no rule knows. Atoms objects bring their own.

    size: the viewer window's outer size (--width, --height); the picture is
    that less 10 x 29 pixels, unless drawing gives its size (--drawing).
    atom_size, colors, scale: the settings window's fields (--atom-size,
    --colors, --scale). fit: the largest scale at which every disc lies
    inside the picture with a white border (--fit, not with scale). turn:
    (x, y) or a list of them, each turning the molecule as one drag step
    does: x degrees about the screen's horizontal axis, then y about its
    vertical one (--turn).

    Wrong shapes, types and sizes raise ValueError or TypeError saying what
    was expected. Coordinates that single precision cannot hold raise
    ValueError with the viewer's message ("Floating point overflow.",
    "Invalid floating point operation."), naming the atom in a note; the
    painter's own errors are ValueError with its messages (no atoms at all:
    "Floating point division by zero.", as an empty file gives).
    """
    frames_input = _frames_of(positions, names)
    pictures = _vantrel.draw(*frames_input, **_options(size, drawing, atom_size, colors, scale, fit, turn))
    several = frames_input[1] or _np.ndim(frames_input[0]) == 3
    return (pictures if several else pictures[0]).view(Image)


def save(image, path, *, format=None):
    """Saves an (H, W, 3) uint8 picture as PNG or as a 32-bit bitmap, by the
    name's ending (.png, .bmp, any case) or format ("png", "bmp"): the bytes
    vantrel-render writes for the same picture. The file is replaced
    atomically: its name shows the old content or the whole new one, never
    a part. A file that cannot be written raises OSError with the viewer's
    message ("Cannot create file NAME.", "Stream write error.")."""
    _vantrel.save(image, path, format)


def write_movie(frames, path, *, names=None, fps=25, format=None, size=(900, 680), drawing=None, atom_size=65,
                colors=5, scale=None, fit=False, turn=()):
    """Draws frames (as render takes them) in one shared view into a movie,
    as vantrel-render --all-frames does.

    A path ending in .mp4, .mkv, .webm or .gif (any case) is one video,
    written by Debian's ffmpeg at fps frames per second (1 to 1000): H.264
    for .mp4 (the picture padded white to an even size), VP9 for .webm,
    lossless FFV1 for .mkv, a palette for .gif. It is named only when ffmpeg
    has succeeded; otherwise OSError, with ffmpeg's own messages as a note,
    and nothing is left.

    Any other path holds one frame number field and gives one picture file
    per frame: "movie-%04d.png" makes movie-0001.png, movie-0002.png, ...
    (PNG or bitmap by the ending, or format); the frames before a failing
    one stay written.
    """
    frames_input = _frames_of(frames, names)
    _vantrel.write_frames(*frames_input, path, format, fps,
                          **_options(size, drawing, atom_size, colors, scale, fit, turn))
