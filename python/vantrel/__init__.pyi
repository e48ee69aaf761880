# The types of the vantrel package; what each call does is in the docstrings of
# __init__.py (help(vantrel)).

import os
from typing import Optional, Protocol, Sequence, Tuple, Union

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
    def _repr_png_(self) -> Optional[bytes]: ...

def read_xyz(path: _Path, frame: Optional[int] = None,
             columns: Union[None, str, Sequence[int]] = None) -> Tuple[list[str], npt.NDArray[np.float32]]: ...

def render(positions: _Positions, names: _Names = None, *, size: Tuple[int, int] = (900, 680),
           drawing: Optional[Tuple[int, int]] = None, atom_size: int = 65, colors: int = 5,
           scale: Optional[float] = None, fit: bool = False,
           turn: Union[_Turn, Sequence[_Turn]] = ()) -> Image: ...

def save(image: npt.ArrayLike, path: _Path, *, format: Optional[str] = None) -> None: ...

def write_movie(frames: _Positions, path: _Path, *, names: _Names = None, fps: int = 25,
                format: Optional[str] = None, size: Tuple[int, int] = (900, 680),
                drawing: Optional[Tuple[int, int]] = None, atom_size: int = 65, colors: int = 5,
                scale: Optional[float] = None, fit: bool = False,
                turn: Union[_Turn, Sequence[_Turn]] = ()) -> None: ...
