#!/usr/bin/env python3
"""folder_tree.py against a small app of two folders, `bridge/` listed below
`desktop/`: an include from bridge/ of a desktop/ header is against the order
however it is spelled, and the same includes from desktop/ of bridge/ are in
order. Exits with status 1 when the checker answers otherwise.

    folder_tree_test.py FOLDER_TREE_PY
"""
import pathlib
import subprocess
import sys
import tempfile

checker = sys.argv[1]
README = """# App

Inside `app`, `src/` and `include/corvane/` hold the same folders, listed
from the bottom up: `bridge/` (the command bridge), `desktop/` (the hot key).
Includes run down this list only.
"""
SPELLINGS = [
    '#include "desktop/hotkey.hpp"',
    '#include "corvane/desktop/hotkey.hpp"',
    '#include <corvane/desktop/hotkey.hpp>',
    '#  include <desktop/hotkey.hpp>',
]

failures = []


def run(includer, line):
    with tempfile.TemporaryDirectory() as top:
        root = pathlib.Path(top)
        (root / 'README.md').write_text(README)
        for folder in ('bridge', 'desktop'):
            (root / 'app' / 'src' / folder).mkdir(parents=True)
        (root / 'app' / 'src' / includer / 'user.cpp').write_text(line + '\n#include <string>\n')
        return subprocess.run([sys.executable, checker, str(root / 'app')], capture_output=True, text=True)


for spelling in SPELLINGS:
    against = run('bridge', spelling)
    if against.returncode != 1 or 'src/bridge/user.cpp includes desktop/' not in against.stdout:
        failures.append(f'bridge/ with {spelling!r} passed: {against.stdout}{against.stderr}')
    upward = spelling.replace('desktop/hotkey', 'bridge/dispatch')
    along = run('desktop', upward)
    if along.returncode != 0:
        failures.append(f'desktop/ with {upward!r} was refused: {along.stdout}{along.stderr}')

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
