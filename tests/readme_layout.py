#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's layout table against the code's includes.

For each row whose "what it may use" cell names folders in backquotes
(`raster/`, `tool/images/`), the files of the row's folders (those that
belong to no deeper row) include from exactly the folders it names: none
it leaves out, none it names in vain. A name in backquotes that looks like
a path must exist. A folder of tool/ names only folders of rows below its
own: the includes run one way. Every top folder with C or C++ files has a
row (or lies under one).

  readme_layout.py REPOSITORY
"""
import os
import re
import subprocess
import sys

root = sys.argv[1]
readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
table = readme[readme.index("| folder | what it holds | what it may use |"):]
table = table[: table.index("\n\n")]

rows = []  # (folders of the row, paths it may use, the cell itself)
for line in table.splitlines()[2:]:
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) != 3:
        continue
    folders = re.findall(r"`([^`<>]+/)`", cells[0])
    named = re.findall(r"`([^`]+)`", cells[2])
    rows.append((folders, [n for n in named if "/" in n and not n.startswith("<")], cells[2]))
row_folders = [f for folders, _, _ in rows for f in folders]

problems = []
files = subprocess.check_output(["git", "-C", root, "ls-files"], text=True).split()
sources = [f for f in files if re.search(r"\.(c|cpp|h)$", f)]


def row_of(path):
    """The deepest row folder that holds `path`, or None."""
    best = None
    for f in row_folders:
        if path.startswith(f) and (best is None or len(f) > len(best)):
            best = f
    return best


def folder_of_include(include):
    """The row folder an include names ("rasflt/..." is include/rasflt/)."""
    if include.startswith("rasflt/"):
        include = "include/" + include
    return row_of(include) or include.split("/")[0] + "/"


uses = {}
for path in sources:
    own = row_of(path)
    if own is None:
        top = path.split("/")[0] + "/"
        if "/" in path and top not in ("build/",):
            problems.append(f"{path}: no row of the layout table holds it")
        continue
    text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
    for include in re.findall(r'^\s*#\s*include\s+"([^"]+/[^"]+)"', text, re.M):
        target = folder_of_include(include)
        if target != own:
            uses.setdefault(own, {}).setdefault(target, path)

for index, (folders, named, cell) in enumerate(rows):
    for name in named:
        if not os.path.exists(os.path.join(root, name.rstrip("/"))):
            problems.append(f"{', '.join(folders)}: names `{name}`, which does not exist")
    if not re.search(r"`", cell):
        continue  # a row of prose ("what each tests")
    used = {}
    for f in folders:
        used.update(uses.get(f, {}))
    covered = lambda target: any(target.startswith(n) for n in named)
    for target, by in sorted(used.items()):
        if not covered(target):
            problems.append(f"{', '.join(folders)}: {by} includes from {target}, which the row does not name")
    for name in named:
        if name.endswith("/") and not any(t.startswith(name) for t in used):
            problems.append(f"{', '.join(folders)}: names `{name}`, from which nothing is included")
    if all(f.startswith("tool/") for f in folders):
        below = [f for later in rows[index + 1 :] for f in later[0]]
        for name in named:
            if name.startswith("tool/") and name not in below:
                problems.append(f"{', '.join(folders)}: names `{name}`, which is not below it")

for p in problems:
    print("FAIL  " + p)
print(f"readme_layout: {len(rows)} rows, {len(problems)} problems")
sys.exit(1 if problems else 0)
