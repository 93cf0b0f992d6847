#!/usr/bin/env python3
"""The desktop program's folders form a tree, in the order the README lists
them: following the includes between the folders of app/src (a folder's
sources and its headers under app/include/corvane), a folder includes only
those listed before it (the README lists them from the bottom up), and no
folder reaches itself again. Prints each include against the order and each
loop found, and exits with status 1 when there is one.

    folder_tree.py APP_DIR
"""
import pathlib
import re
import sys

app = pathlib.Path(sys.argv[1])
folders = {path.name for path in (app / 'src').iterdir() if path.is_dir()}
# Either spelling reaches the same header: "bridge/x.hpp" or <corvane/bridge/x.hpp>.
include = re.compile(r'^\s*#\s*include\s*[<"](?:corvane/)?([a-z_]+)/', re.MULTILINE)

# The README's paragraph on app's folders names them in backticks with a
# slash, from the bottom up, up to the sentence that gives the rule.
readme = (app.parent / 'README.md').read_text()
paragraph = re.search(r'^Inside `app`, (.*?)^Includes run down this list', readme, re.MULTILINE | re.DOTALL)
if not paragraph:
    sys.exit("README.md: no paragraph 'Inside `app`, ...' ending in 'Includes run down this list'")
order = []
for name in re.findall(r'`([a-z_]+)/`', paragraph.group(1)):
    if name in folders and name not in order:
        order.append(name)
unlisted = sorted(folders - set(order))
for folder in unlisted:
    print(f"app/src/{folder} is not in the README's list of folders")

uses = {folder: set() for folder in folders}
against_order = []
for folder in sorted(folders):
    for root in (app / 'src' / folder, app / 'include' / 'corvane' / folder):
        if not root.is_dir():
            continue
        for file in sorted(root.rglob('*')):
            if file.suffix not in ('.cpp', '.hpp', '.h'):
                continue
            for used in include.findall(file.read_text(errors='replace')):
                if used in folders and used != folder:
                    uses[folder].add(used)
                    if folder in order and used in order and order.index(used) > order.index(folder):
                        against_order.append(f'{file.relative_to(app)} includes {used}/, '
                                             f'which the README lists above {folder}/')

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

for line in against_order:
    print(line)
for loop in loops:
    print('folders that include each other: ' + ' -> '.join(loop))
sys.exit(1 if loops or against_order or unlisted else 0)
