#!/usr/bin/env python3
"""Checks that every source file includes only headers of its own layer or the
layers below it, and that only ui/ and app/ include Qt.

    python3 tools/check_layers.py [ROOT]

The layers, lowest first: core, geometry, molecule, render, io, view, ui, app,
python (the Python module, which links app's Qt-free libraries). A
test folder tests/<layer>/ keeps its layer's rule; tests/support/ sits below
every layer, and fuzz/ at view (the fuzz build has no Qt). Prints one line per
offending include, "path:line: why", and exits 1 if there is any, else 0.
"""

import os
import re
import sys

LAYERS = ["core", "geometry", "molecule", "render", "io", "view", "ui", "app", "python"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
QT_LAYERS = {"ui", "app"}  # the only layers that may include Qt

# Folders whose files are checked, and the layer each one stands at.
CHECKED = {name: name for name in LAYERS}
CHECKED.update({"tests/" + name: name for name in LAYERS})
CHECKED.update({"tests/support": None, "fuzz": "view"})

SOURCE = re.compile(r".*\.(h|hpp|cpp|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Qt?[A-Z][A-Za-z0-9]*(/|$)|^Qt[A-Za-z]+/")


def rank_of(path):
    """The rank of a project file's layer (a test file's is its folder's; the
    test support's is below every layer), or None outside the layers."""
    if path.startswith("tests/support/"):
        return -1
    path = path.removeprefix("tests/")
    first = path.split("/", 1)[0]
    return RANK[first] if first in RANK and "/" in path else None


def resolve(root, including, quote, target):
    """The root-relative path a project include names, or None for a system header."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.normpath(os.path.join(os.path.dirname(including), target)))
    candidates.append(os.path.normpath(target))
    for candidate in candidates:
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    # A project path that does not exist still names its layer: read from the
    # root first ("layer/File.h"), then from the including file's folder.
    for candidate in reversed(candidates):
        candidate = candidate.replace(os.sep, "/")
        if rank_of(candidate) is not None:
            return candidate
    return None


def check_file(root, path, layer):
    problems = []
    rank = RANK[layer] if layer is not None else -1
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            where = f"{path}:{number}"
            if quote == "<" and QT_HEADER.match(target):
                if layer not in QT_LAYERS:
                    problems.append(f"{where}: includes Qt's <{target}>, but only ui and app may use Qt")
                continue
            header = resolve(root, path, quote, target)
            if header is None:
                continue
            header_rank = rank_of(header)
            if header_rank is not None and header_rank > rank:
                allowed = ", ".join(LAYERS[: rank + 1]) or "no layer"
                problems.append(f"{where}: includes {header} of the higher layer {LAYERS[header_rank]} "
                                f"({layer or 'the test support'} may include {allowed})")
    return problems


def check_tree(root):
    problems = []
    for folder, layer in sorted(CHECKED.items()):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for directory, subfolders, files in os.walk(top):
            relative_directory = os.path.relpath(directory, root).replace(os.sep, "/")
            # A deeper checked folder (tests/view inside tests) is walked on its own.
            subfolders[:] = sorted(s for s in subfolders if f"{relative_directory}/{s}" not in CHECKED)
            for name in sorted(files):
                if SOURCE.match(name):
                    problems += check_file(root, f"{relative_directory}/{name}", layer)
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check_tree(os.path.abspath(root))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
