#!/usr/bin/python3
"""vantrel-render on extended XYZ files as ASE writes them (Debian's
python3-ase, in this run): a molecular-dynamics trajectory with momenta,
forces, energies and a cell, and ASE's default writer. Read with --columns,
each must draw exactly the pictures of the same atoms written as plain
four-field lines, on one thread and on every thread; without --columns the
note lines say why nothing, or not everything, was read.

usage: ExtendedXyzFilesTest.py VANTREL-RENDER"""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import ase.io
from ase import units
from ase.build import bulk, molecule
from ase.calculators.lj import LennardJones
from ase.calculators.singlepoint import SinglePointCalculator
from ase.md.velocitydistribution import MaxwellBoltzmannDistribution
from ase.md.verlet import VelocityVerlet

RENDER = None
# A small drawing keeps the many pictures quick; the lines stay the viewer's.
SIZE = ["--width", "330", "--height", "269"]


def md_trajectory(frames):
    """Frames of 108 argon atoms in a periodic cell, each with its energy,
    forces and momenta, as an MD run leaves them: 10 fields per atom line."""
    atoms = bulk("Ar", "fcc", a=5.26, cubic=True).repeat((3, 3, 3))
    atoms.calc = LennardJones(sigma=3.4, epsilon=0.0104, rc=8.5)
    MaxwellBoltzmannDistribution(atoms, temperature_K=120, rng=np.random.default_rng(7))
    dynamics = VelocityVerlet(atoms, 5 * units.fs)
    trajectory = []
    for _ in range(frames):
        dynamics.run(2)
        frame = atoms.copy()
        frame.calc = SinglePointCalculator(frame, energy=atoms.get_potential_energy(), forces=atoms.get_forces())
        trajectory.append(frame)
    return trajectory


def write_plain(path, frames):
    """The same atoms as plain lines: count, title, name x y z. Coordinates
    with the digits ASE's extended XYZ writer gives them, so both files hold
    the same numbers."""
    with open(path, "w") as out:
        for k, frame in enumerate(frames):
            out.write("%d\nframe %d\n" % (len(frame), k + 1))
            for symbol, (x, y, z) in zip(frame.get_chemical_symbols(), frame.positions):
                out.write("%s %.8f %.8f %.8f\n" % (symbol, x, y, z))


class ExtendedXyzFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vantrel-extxyz-")
        cls.trajectory = md_trajectory(60)
        ase.io.write(cls.path("traj.xyz"), cls.trajectory, format="extxyz")
        write_plain(cls.path("traj-plain.xyz"), cls.trajectory)
        c60 = molecule("C60")
        ase.io.write(cls.path("c60.xyz"), c60)  # the default writer, as most people call it
        write_plain(cls.path("c60-plain.xyz"), [c60])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.folder.name, name)

    def run_render(self, args, threads=None):
        env = {k: v for k, v in os.environ.items() if k != "VANTREL_THREADS"}
        if threads is not None:
            env["VANTREL_THREADS"] = threads
        return subprocess.run([RENDER] + args, cwd=self.folder.name, env=env, capture_output=True, text=True)

    def picture(self, args, threads=None):
        out = self.path("out.png")
        run = self.run_render(args + [out], threads)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, "rb") as f:
            return f.read()

    def title(self, name):
        with open(self.path(name)) as f:
            return f.readlines()[1]

    def test_files_as_ase_writes_them(self):
        self.assertTrue(self.title("traj.xyz").startswith("Lattice="))
        self.assertIn("forces:R:3", self.title("traj.xyz"))
        self.assertEqual(self.title("c60.xyz").split()[0], "Properties=species:S:1:pos:R:3")

    def test_columns_draw_the_plain_files_pictures(self):
        cases = [
            ("traj.xyz", "traj-plain.xyz", ["--columns", "auto"]),
            ("traj.xyz", "traj-plain.xyz", ["--columns", "auto", "--frame", "last"]),
            ("traj.xyz", "traj-plain.xyz", ["--columns", "auto", "--frame", "37", "--turn", "20,40"]),
            # The title after each count line is skipped; the first four of the 10 fields are read.
            ("traj.xyz", "traj-plain.xyz", ["--columns", "1,2,3,4"]),
            ("c60.xyz", "c60-plain.xyz", ["--columns", "auto"]),
        ]
        for extended, plain, args in cases:
            options = [a for a in args if a not in ("--columns", "auto", "1,2,3,4")]
            expected = self.picture(SIZE + options + [plain], threads="1")
            for threads in ("1", None):
                with self.subTest(file=extended, args=args, threads=threads or "all"):
                    self.assertEqual(self.picture(SIZE + args + [extended], threads), expected)

    def test_every_frame_of_the_trajectory(self):
        run = self.run_render(SIZE + ["--all-frames", "traj-plain.xyz", "plain-%02d.png"], threads="1")
        self.assertEqual(run.returncode, 0, run.stderr)
        for threads in ("1", None):
            with self.subTest(threads=threads or "all"):
                run = self.run_render(SIZE + ["--all-frames", "--columns", "auto", "traj.xyz", "ext-%02d.png"], threads)
                self.assertEqual(run.returncode, 0, run.stderr)
                for k in range(1, len(self.trajectory) + 1):
                    with open(self.path("plain-%02d.png" % k), "rb") as p, open(self.path("ext-%02d.png" % k), "rb") as e:
                        self.assertEqual(e.read(), p.read(), "frame %d" % k)

    def test_without_columns_the_note_says_why(self):
        atoms = len(self.trajectory) * len(self.trajectory[0])
        run = self.run_render(["traj.xyz", "none.png"])
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.splitlines(), [
            "vantrel-render: traj.xyz: no atom line (exactly four fields); %s lines of 10 fields skipped; "
            "try --columns auto" % format(atoms, ","),
            "Floating point division by zero.",
        ])
        # ASE's default title has four fields, so it is read as an atom line and stops the read.
        run = self.run_render(["c60.xyz", "none.png"])
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.splitlines(), [
            "vantrel-render: c60.xyz: line 2",
            "vantrel-render: c60.xyz: line 2 is an extended XYZ title (Properties=), read as an atom line of four "
            "fields; try --columns auto",
            "'pbc=\"F' is not a valid floating point value.",
        ])
        self.assertFalse(os.path.exists(self.path("none.png")))


if __name__ == "__main__":
    RENDER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
