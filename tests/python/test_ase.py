"""ASE structures draw as the same atoms written to an .xyz file by ASE's own
writer and read by vantrel-render; lists of them are frames of one view."""

import ase.build
import ase.io
import numpy as np
import pytest

import vantrel
from conftest import decode_bitmap, run_tool, tool_picture


def structures():
    yield "C60", ase.build.molecule("C60")
    yield "water", ase.build.molecule("H2O")
    # A crystal repeated to 100,000 atoms: 4 atoms a cell, 25 x 25 x 40 cells.
    yield "copper", ase.build.bulk("Cu", "fcc", a=3.6, cubic=True).repeat((25, 25, 40))


def test_atoms_draw_as_the_same_atoms_written_as_xyz(tmp_path):
    for name, atoms in structures():
        path = tmp_path / f"{name}.xyz"
        ase.io.write(path, atoms, format="xyz")
        for keywords, options in [({}, []), ({"fit": True, "turn": (30, 40)}, ["--fit", "--turn", "30,40"])]:
            image = vantrel.render(atoms, **keywords)
            np.testing.assert_array_equal(image, tool_picture(str(path), *options), err_msg=name)


def test_a_list_of_atoms_is_frames_in_one_view(tmp_path):
    first = ase.build.molecule("CH4")
    second = ase.build.molecule("C6H6")
    second.translate((4, 0, 0))
    path = tmp_path / "two.xyz"
    ase.io.write(path, [first, second], format="xyz")
    run_tool("--all-frames", path, tmp_path / "f-%d.bmp")
    images = vantrel.render([first, second])
    for k in (0, 1):
        np.testing.assert_array_equal(images[k], decode_bitmap((tmp_path / f"f-{k + 1}.bmp").read_bytes()))
    vantrel.write_movie([first, second], tmp_path / "m-%d.bmp")
    for k in (1, 2):
        assert (tmp_path / f"m-{k}.bmp").read_bytes() == (tmp_path / f"f-{k}.bmp").read_bytes()


def test_anything_with_positions_and_symbols_is_taken_as_atoms():
    class Molecule:
        def get_positions(self):
            return [[0.0, 0.0, 0.0], [1.2, 0.0, 0.0]]

        def get_chemical_symbols(self):
            return ["C", "O"]

    np.testing.assert_array_equal(vantrel.render(Molecule()),
                                  vantrel.render(np.array(Molecule().get_positions()), ["C", "O"]))


def test_extended_xyz_as_ase_writes_it_is_read_by_columns(tmp_path):
    # ASE's default writer: a Properties= title, which the viewer's rule
    # takes for an atom line; by columns the file reads as the atoms.
    atoms = ase.build.molecule("C60")
    atoms.set_array("forces", np.ones((len(atoms), 3)))
    path = tmp_path / "c60.xyz"
    ase.io.write(path, atoms)
    with pytest.raises(ValueError) as caught:
        vantrel.read_xyz(path)
    assert str(caught.value) == "'pbc=\"F' is not a valid floating point value."
    assert caught.value.line == 2 and "try columns='auto'" in caught.value.__notes__[-1]
    names, positions = vantrel.read_xyz(path, columns="auto")
    assert names == atoms.get_chemical_symbols()
    np.testing.assert_array_equal(vantrel.render(positions, names), tool_picture(str(path), "--columns", "auto"))
    np.testing.assert_array_equal(vantrel.render(positions, names), vantrel.render(atoms))
    # Named fields: the same atoms with the columns in another order.
    plain = tmp_path / "zxy.xyz"
    plain.write_text("".join(f"{z!r} {s} {x!r} {y!r}\n" for s, (x, y, z) in zip(names, positions.tolist())))
    for columns in ["2,3,4,1", (2, 3, 4, 1)]:
        again, at = vantrel.read_xyz(plain, columns=columns)
        assert again == names
        np.testing.assert_array_equal(at, positions)
