#!/usr/bin/env python3
"""Every page of documentation that lists the code pages names those the
tables hold, no more and no fewer: the program's messages and --help are
made from the tables; the headers, the man page, the README and npm's
types say the list in words, and the web page offers each by its name.

    code_pages.py SOURCE_DIR"""

import os
import re
import sys

# The files, and a phrase just before their list.
LISTS = [
    ("include/ipftext.hpp", "Whether text can be decoded from this code page:"),
    ("include/ipftext.h", "(0 is refused there):"),
    ("npm/index.d.ts", "else 850):"),
    ("ipftext.1.in", "and for HTML and Markdown:"),
    ("README.md", "else 850;"),
]


def numbers_of(text):
    """The code pages that a list in words names: its numbers, with "A to
    B" and "A-B" as every number between, up to its first full stop,
    semicolon or table cell's end ("OS/2" names no code page)."""
    text = re.split(r"[.;]\s|\|", text, maxsplit=1)[0].replace("OS/2", "")
    found = set()
    for first, last in re.findall(r"(\d+)(?:\s*(?:to|-)\s*(\d+))?", text):
        found.update(range(int(first), int(last or first) + 1))
    return found


def main():
    root = sys.argv[1]
    with open(os.path.join(root, "src/text/codepages_table.cpp"), encoding="utf-8") as f:
        table = f.read()
    held = {int(n) for n in re.findall(r"^\s*\{(\d+), cp\d+_bytes", table, re.M)}
    assert len(held) > 10, "no code pages found in the tables"
    failed = False
    for name, phrase in LISTS:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            text = f.read()
        at = text.find(phrase)
        if at < 0:
            print(f"{name}: the phrase {phrase!r} before its list is gone")
            failed = True
            continue
        # Comment marks and line breaks are not part of the list.
        listed = numbers_of(re.sub(r"\s*(?:\*|//)\s*", " ", text[at + len(phrase):at + len(phrase) + 600]))
        if listed != held:
            print(f"{name}: lists {sorted(listed - held)} that the tables lack, lacks {sorted(held - listed)}")
            failed = True
    # The web page's choice of code pages, each with its name.
    with open(os.path.join(root, "web/app.js"), encoding="utf-8") as f:
        script = f.read()
    choices = script[script.index("const CODE_PAGES = ["):]
    offered = {int(n) for n in re.findall(r"\[(\d+), \"", choices[:choices.index("];")])}
    if offered != held:
        print(f"web/app.js: offers {sorted(offered - held)} that the tables lack, lacks {sorted(held - offered)}")
        failed = True
    if failed:
        sys.exit(1)
    print(f"{len(LISTS)} lists and the web page's choice name the {len(held)} code pages of the tables")


if __name__ == "__main__":
    main()
