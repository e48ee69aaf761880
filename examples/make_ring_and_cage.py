#!/usr/bin/env python3
"""Writes benzene.xyz and fullerene.xyz (C60) from their ideal geometries:
benzene as a regular hexagon (C-C 1.397, C-H 1.084 Angstrom), C60 as the
truncated icosahedron, scaled so that its edges are 1.44 Angstrom long."""

import itertools
import math


def write(path, comment, atoms):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(f"{len(atoms)}\n# {comment}\n")
        for name, (x, y, z) in atoms:
            out.write(f"{name:2} {x:10.6f} {y:10.6f} {z:10.6f}\n")


def benzene():
    atoms = []
    for radius, name in ((1.397, "C"), (1.397 + 1.084, "H")):
        for k in range(6):
            angle = math.radians(60 * k)
            atoms.append((name, (radius * math.cos(angle), radius * math.sin(angle), 0.0)))
    return atoms


def fullerene():
    phi = (1 + math.sqrt(5)) / 2
    # Even permutations of these, with every sign choice; the edge length is 2.
    seeds = ((0, 1, 3 * phi), (1, 2 + phi, 2 * phi), (phi, 2, 2 * phi + 1))
    points = set()
    for seed in seeds:
        for shift in range(3):
            base = seed[shift:] + seed[:shift]
            for signs in itertools.product((1, -1), repeat=3):
                points.add(tuple(round(s * v, 9) + 0.0 for s, v in zip(signs, base)))
    assert len(points) == 60
    scale = 1.44 / 2
    return [("C", tuple(scale * v for v in p)) for p in sorted(points)]


if __name__ == "__main__":
    write("benzene.xyz", "Benzene, C6H6: ideal hexagon", benzene())
    write("fullerene.xyz", "Buckminsterfullerene, C60: truncated icosahedron", fullerene())
