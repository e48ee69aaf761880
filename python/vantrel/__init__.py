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
    frames_input = _frames_of(positions, names)
    pictures = _vantrel.draw(*frames_input, **_options(size, drawing, atom_size, colors, scale, fit, turn))
    several = frames_input[1] or _np.ndim(frames_input[0]) == 3
    return (pictures if several else pictures[0]).view(Image)


def save(image, path, *, format=None):
    _vantrel.save(image, path, format)


def write_movie(frames, path, *, names=None, fps=25, format=None, size=(900, 680), drawing=None, atom_size=65,
                colors=5, scale=None, fit=False, turn=()):
    frames_input = _frames_of(frames, names)
    _vantrel.write_frames(*frames_input, path, format, fps,
                          **_options(size, drawing, atom_size, colors, scale, fit, turn))
