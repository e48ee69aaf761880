#!/usr/bin/env python3
"""Writes a cubic box of atoms on a jittered grid, for trying the viewer with a
large molecule: make_box.py [COUNT] [OUT.xyz]  (defaults: 100000, box.xyz).
The same COUNT always gives the same file."""

import random
import sys

ELEMENTS = ("C", "C", "C", "H", "H", "O", "N", "S")


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    path = sys.argv[2] if len(sys.argv) > 2 else "box.xyz"
    side = max(1, round(count ** (1 / 3) + 0.5))
    rng = random.Random(count)
    lines = [f"{count}", f"# box of {count} atoms, 1.5 Angstrom apart"]
    for i in range(count):
        x, y, z = i % side, i // side % side, i // (side * side)
        jitter = [rng.uniform(-0.2, 0.2) for _ in range(3)]
        lines.append(f"{rng.choice(ELEMENTS)} {1.5 * x + jitter[0]:.4f} "
                     f"{1.5 * y + jitter[1]:.4f} {1.5 * z + jitter[2]:.4f}")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
