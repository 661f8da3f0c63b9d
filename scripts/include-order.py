#!/usr/bin/env python3
"""Fails on an include that runs against the layer order of the README's layout table:
each folder may include only itself and the folders above it. The build cannot see this
(the root is a public include path of every module), so this reads the sources instead.

    include-order.py [ROOT]
"""

import os
import re
import sys

ROW = re.compile(r"^\| `([^`]+/)` \|")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".cpp", ".hpp", ".h", ".c")


def layers(root):
    """The table's folders, top first."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        return [m.group(1) for line in f if (m := ROW.match(line))]


def folder_of(path, order):
    """The longest folder of the table that holds `path`; None when none does."""
    held = [f for f in order if path.startswith(f)]
    return max(held, key=len) if held else None


def faults(root):
    order = layers(root)
    rank = {f: i for i, f in enumerate(order)}
    out = []
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "node_modules"
                   and not d.startswith("build")]
        for name in files:
            if not name.endswith(SOURCES):
                continue
            path = os.path.relpath(os.path.join(top, name), root)
            mine = folder_of(path, order)
            if mine is None:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(root, included)):
                    continue  # a header beside it or of a library, not a folder of the table
                theirs = folder_of(included, order)
                if theirs is not None and rank[theirs] > rank[mine]:
                    out.append(f"{path}: includes {included}, of {theirs}, below {mine}")
    return out


if __name__ == "__main__":
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = faults(root)
    for line in found:
        print(line)
    if not layers(root):
        print("the README's layout table lists no folder")
        sys.exit(1)
    sys.exit(1 if found else 0)
