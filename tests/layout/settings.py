#!/usr/bin/env python3
"""The hand-written copies of the settings' fields agree with the table
that the C interface is made of (src/c_interface/settings.def): npm's types
name each setting of the bindings with its values, and the Python example's
block has every field, in order.

    settings.py SOURCE_DIR"""

import os
import re
import sys


def main():
    root = sys.argv[1]
    read = lambda name: open(os.path.join(root, name), encoding="utf-8").read()
    table = re.findall(r'^IPFTEXT_SETTING\(([a-z_]+), "([A-Za-z]+)", ([a-z]+), [^,]+, [^,]+, "([^"]*)"\)$',
                       read("src/c_interface/settings.def"), re.M)
    assert len(table) > 10, "no fields found in settings.def"
    failed = []

    types = read("npm/index.d.ts")
    body = types[types.index("export interface Settings {"):]
    body = body[:body.index("\n}")]
    declared = dict(re.findall(r"^\s+([A-Za-z]+)\?: ([^;]+);", body, re.M))
    for field, name, kind, choices in table:
        if kind == "own":
            if name in declared:
                failed.append(f"npm/index.d.ts: {name} is the library's own field, not a setting")
            continue
        want = {"number": "number", "flag": "boolean"}.get(kind) or " | ".join(f'"{c}"' for c in choices.split())
        if declared.pop(name, None) != want:
            failed.append(f"npm/index.d.ts: {name} should be declared as {want}")
    failed += [f"npm/index.d.ts: {name} is no setting of the table" for name in declared]

    example = read("examples/python/ipftext_example.py")
    fields = re.search(r"_fields_ = \[\(name, ctypes.c_uint32\) for name in \(([^)]*)\)\]", example)
    listed = re.findall(r'"([a-z_]+)"', fields.group(1)) if fields else []
    if listed != ["size"] + [field for field, *_ in table]:
        failed.append(f"examples/python/ipftext_example.py: its fields {listed} are not the table's")

    for f in failed:
        print(f)
    if failed:
        sys.exit(1)
    print(f"npm's types and the Python example agree with the {len(table)} fields of the table")


if __name__ == "__main__":
    main()
