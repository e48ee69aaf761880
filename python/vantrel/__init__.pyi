"""Vantrel's reader and painter for Python: .xyz files, NumPy arrays and ASE
structures to pictures and movies, exactly as vantrel-render draws them.

Every picture is drawn by the viewer's painter: each atom a depth-sorted,
depth-tinted disc, coloured by its element name. Reading and drawing release
the GIL and use VANTREL_THREADS threads (every core when it is unset); the
pixels are the same at any number of threads.
"""

import os
from typing import Any, Optional, Protocol, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike]
_Names = Union[None, str, bytes, Sequence[Union[str, bytes]]]
_Turn = Tuple[float, float]

class _AtomsLike(Protocol):
    """What is read of an ASE Atoms object; ASE itself is not imported."""

    def get_positions(self) -> npt.ArrayLike: ...
    def get_chemical_symbols(self) -> Sequence[str]: ...

_Positions = Union[npt.ArrayLike, _AtomsLike, Sequence[_AtomsLike], Sequence[np.ndarray]]

class Image(np.ndarray):
    """A picture: an (H, W, 3) uint8 array of red, green and blue, rows top
    down (or (F, H, W, 3) for F frames, whose items are pictures). Jupyter
    shows a picture inline through _repr_png_; in every other way it is a
    NumPy array."""

    def _repr_png_(self) -> Optional[bytes]:
        """The picture as PNG bytes, or None for an array that is no picture."""

def read_xyz(path: _Path, frame: Optional[int] = None,
             columns: None = None) -> Tuple[list[str], npt.NDArray[np.float32]]:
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

    columns: only None today, the four-field rule; anything else raises
    NotImplementedError.

    A file that cannot be opened raises OSError (FileNotFoundError,
    PermissionError, IsADirectoryError, ...) whose strerror is the viewer's
    message; a bad line raises ValueError with the viewer's message, for
    example "'x' is not a valid floating point value.". Either has the
    attributes filename and line (the line number from 1, or None).
    """

@overload
def render(positions: Union[_AtomsLike, npt.ArrayLike], names: _Names = None, *, size: Tuple[int, int] = (900, 680),
           drawing: Optional[Tuple[int, int]] = None, atom_size: int = 65, colors: int = 5,
           scale: Optional[float] = None, fit: bool = False,
           turn: Union[_Turn, Sequence[_Turn]] = ()) -> Image: ...
@overload
def render(positions: Sequence[Any], names: _Names = None, *, size: Tuple[int, int] = (900, 680),
           drawing: Optional[Tuple[int, int]] = None, atom_size: int = 65, colors: int = 5,
           scale: Optional[float] = None, fit: bool = False,
           turn: Union[_Turn, Sequence[_Turn]] = ()) -> Image:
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

def save(image: npt.ArrayLike, path: _Path, *, format: Optional[str] = None) -> None:
    """Saves an (H, W, 3) uint8 picture as PNG or as a 32-bit bitmap, by the
    name's ending (.png, .bmp, any case) or format ("png", "bmp"): the bytes
    vantrel-render writes for the same picture. The file is replaced
    atomically: its name shows the old content or the whole new one, never
    a part. A file that cannot be written raises OSError with the viewer's
    message ("Cannot create file NAME.", "Stream write error.")."""

def write_movie(frames: _Positions, path: _Path, *, names: _Names = None, fps: int = 25,
                format: Optional[str] = None, size: Tuple[int, int] = (900, 680),
                drawing: Optional[Tuple[int, int]] = None, atom_size: int = 65, colors: int = 5,
                scale: Optional[float] = None, fit: bool = False,
                turn: Union[_Turn, Sequence[_Turn]] = ()) -> None:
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
