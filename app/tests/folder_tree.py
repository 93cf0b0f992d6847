#!/usr/bin/env python3
"""The desktop program's folders form a tree: following the includes between
the folders of app/src (a folder's sources and its headers under
app/include/corvane), no folder reaches itself again. Prints each loop found
and exits with status 1 when there is one.

    folder_tree.py APP_DIR
"""
import pathlib
import re
import sys

app = pathlib.Path(sys.argv[1])
folders = {path.name for path in (app / 'src').iterdir() if path.is_dir()}
include = re.compile(r'^\s*#\s*include\s+"(?:corvane/)?([a-z_]+)/', re.MULTILINE)

uses = {folder: set() for folder in folders}
for folder in folders:
    for root in (app / 'src' / folder, app / 'include' / 'corvane' / folder):
        if not root.is_dir():
            continue
        for file in root.rglob('*'):
            if file.suffix not in ('.cpp', '.hpp', '.h'):
                continue
            for used in include.findall(file.read_text(errors='replace')):
                if used in folders and used != folder:
                    uses[folder].add(used)

# Depth-first search for a folder that leads back to one on the current path.
loops = []
state = {}


def visit(folder, path):
    state[folder] = 'open'
    for used in sorted(uses[folder]):
        if state.get(used) == 'open':
            loops.append(path[path.index(used):] + [used])
        elif used not in state:
            visit(used, path + [used])
    state[folder] = 'done'


for folder in sorted(folders):
    if folder not in state:
        visit(folder, [folder])

for loop in loops:
    print('folders that include each other: ' + ' -> '.join(loop))
sys.exit(1 if loops else 0)
