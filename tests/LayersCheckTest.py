#!/usr/bin/env python3
"""The layering check itself: planted includes in a scratch tree, each either
allowed or flagged with its file and line."""

import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "check_layers.py")

# path -> text; every include here that breaks a rule is listed in EXPECTED.
TREE = {
    "core/Error.h": "#pragma once\n#include <string>\n",
    "core/Bad.cpp": '#include "core/Error.h"\n#include "render/Painter.h"\n',
    "render/Painter.h": '#include "molecule/Store.h"\n#include "Local.h"\n',
    "render/Local.h": "",
    "molecule/Store.h": "#include <vector>\n",
    "view/Handlers.cpp": '#include "render/Painter.h"\n\n  #  include <QString>\n',
    "view/Up.h": '#include "../ui/Window.h"\n',
    "ui/Window.h": '#include <QWidget>\n#include <QtCore/QObject>\n#include "view/Up.h"\n',
    "app/Main.cpp": '#include "ui/Window.h"\n#include <QApplication>\n',
    "tests/view/HandlersTest.cpp": '#include <gtest/gtest.h>\n#include "UiSupport.h"\n#include "tests/support/Temp.h"\n',
    "tests/view/UiSupport.h": '#include "tests/ui/Scripted.h"\n',
    "tests/ui/Scripted.h": '#include <QApplication>\n#include "ui/Window.h"\n',
    "tests/support/Temp.h": '#include <gtest/gtest.h>\n#include "core/Error.h"\n',
    "fuzz/FuzzHandlers.cpp": '#include "view/Up.h"\n#include <QPoint>\n',
    "bench/NotALayer.cpp": '#include "ui/Window.h"\n',
    "python/Module.cpp": '#include "app/Run.h"\n#include "render/Painter.h"\n#include <QImage>\n',
    "app/Run.h": "",
}

EXPECTED = [
    "core/Bad.cpp:2: includes render/Painter.h of the higher layer render (core may include core)",
    "fuzz/FuzzHandlers.cpp:2: includes Qt's <QPoint>, but only ui and app may use Qt",
    "python/Module.cpp:3: includes Qt's <QImage>, but only ui and app may use Qt",
    "tests/support/Temp.h:2: includes core/Error.h of the higher layer core (the test support may include no layer)",
    "tests/view/UiSupport.h:1: includes tests/ui/Scripted.h of the higher layer ui "
    "(view may include core, geometry, molecule, render, io, view)",
    "view/Handlers.cpp:3: includes Qt's <QString>, but only ui and app may use Qt",
    "view/Up.h:1: includes ui/Window.h of the higher layer ui (view may include core, geometry, molecule, render, io, view)",
]


def main():
    with tempfile.TemporaryDirectory(prefix="vantrel-layers-") as root:
        for path, text in TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, check=False)
        lines = result.stdout.splitlines()
        ok = result.returncode == 1 and lines == EXPECTED
        if not ok:
            print(f"exit status {result.returncode}, expected 1")
            print("got:\n  " + "\n  ".join(lines) + "\nexpected:\n  " + "\n  ".join(EXPECTED))
            print(result.stderr)
            return 1

        # With the offending files gone the same tree passes.
        for path in ["core/Bad.cpp", "fuzz/FuzzHandlers.cpp", "python/Module.cpp", "tests/support/Temp.h", "tests/view/UiSupport.h",
                     "view/Handlers.cpp", "view/Up.h"]:
            os.remove(os.path.join(root, path))
        clean = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, check=False)
        if clean.returncode != 0 or clean.stdout:
            print(f"clean tree: exit status {clean.returncode}\n{clean.stdout}{clean.stderr}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
