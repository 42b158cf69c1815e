#!/usr/bin/env python3
"""Checks that every #include "folder/..." under src/ points down the layer order of ARCHITECTURE.md.

A file in src/F/ may include headers of F and of folders in lower layers; folders in one layer do not
include each other. Files directly in src/ (main.cpp) may include anything. Prints one line per
fault and exits 1 when there is any.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
arch = (root / "ARCHITECTURE.md").read_text(encoding="utf-8")

section = re.search(r"^## Layers\n(.*?)(?=^## |\Z)", arch, re.S | re.M)
if not section:
    sys.exit("check_layers: ARCHITECTURE.md has no '## Layers' section")
layer = {}
for row in re.finditer(r"^\|\s*(\d+)\s*\|(.*)\|\s*$", section.group(1), re.M):
    # The first backticked word of each comma-separated item names a folder.
    for item in row.group(2).split(","):
        m = re.search(r"`([a-z0-9_]+)`", item)
        if m:
            layer[m.group(1)] = int(row.group(1))
if not layer:
    sys.exit("check_layers: the layer table of ARCHITECTURE.md names no folder")

include = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
faults = []
src = root / "src"
for folder in sorted(p for p in src.iterdir() if p.is_dir()):
    if folder.name not in layer:
        faults.append(f"src/{folder.name}/: not in the layer table of ARCHITECTURE.md; add it to a layer")
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cc", ".cpp", ".inc") or not path.is_file():
        continue
    rel = path.relative_to(src)
    if len(rel.parts) == 1:
        continue  # the program itself
    own = rel.parts[0]
    if own not in layer:
        continue  # reported above
    text = path.read_text(encoding="utf-8", errors="replace")
    for m in include.finditer(text):
        target = m.group(1)
        if "/" not in target:
            continue  # a header beside the file
        to = target.split("/", 1)[0]
        line = text.count("\n", 0, m.start()) + 1
        where = f"src/{rel}:{line}"
        if to == own:
            continue
        if to not in layer:
            faults.append(f'{where}: includes "{target}" from {to}/, which the layer table does not name')
        elif layer[to] >= layer[own]:
            how = "the same layer" if layer[to] == layer[own] else "a higher layer"
            faults.append(f'{where}: {own} (layer {layer[own]}) includes "{target}" from {to} '
                          f"(layer {layer[to]}), {how}")
for f in faults:
    print(f)
if faults:
    print(f"check_layers: {len(faults)} include(s) against the layer order of ARCHITECTURE.md")
    sys.exit(1)
print(f"check_layers: every include of src/ follows the layer order ({len(layer)} folders)")
