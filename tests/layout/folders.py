#!/usr/bin/env python3
"""The folders of src/ include each other without a circle: each folder's
files include only files of its own folder and of folders below it.

    folders.py SOURCE_DIR

Prints the order of the folders from the bottom up, or the circle found."""

import os
import re
import sys


def main():
    src = os.path.join(sys.argv[1], "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    uses = {f: set() for f in folders}
    include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
    for folder in folders:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    for used in include.findall(f.read()):
                        if used != folder and used in uses:
                            uses[folder].add(used)
    order, state = [], {}

    def visit(folder, path):
        if state.get(folder) == "done":
            return None
        if state.get(folder) == "open":
            return path[path.index(folder):] + [folder]
        state[folder] = "open"
        for used in sorted(uses[folder]):
            circle = visit(used, path + [folder])
            if circle:
                return circle
        state[folder] = "done"
        order.append(folder)
        return None

    for folder in folders:
        circle = visit(folder, [])
        if circle:
            print("the folders include each other in a circle: " + " -> ".join(circle))
            return 1
    print("from the bottom up: " + ", ".join(order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
