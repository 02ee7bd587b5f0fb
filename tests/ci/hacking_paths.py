#!/usr/bin/env python3
"""Every file and folder that HACKING.md names exists in the tree.

A name in backticks is a path when it holds a slash, has a file ending or begins
with a dot. A bare file name lies in the folder of the path named before it in the
same paragraph or row (`cellstore/history.cpp`, `stays.cpp`). What the build makes
(build/...) and what lies in it is no file of the tree; a pattern
(`frontend/lib/*.sh`) must match at least one file.

    hacking_paths.py SOURCE_DIR
"""
import glob
import os
import re
import sys

ENDINGS = ("cpp", "h", "c", "sh", "py", "md", "txt", "cmake", "rc", "def", "png", "log", "trace")


def is_path(name):
    if " " in name or name.startswith(("-", "$", "~")):
        return False
    return "/" in name or name.startswith(".") or re.search(r"\.(%s)$" % "|".join(ENDINGS), name)


def named_paths(text):
    """(line number, path) of each path the text names, bare names joined to their folder."""
    folder = None
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.startswith("|"):
            folder = None  # a paragraph, or a row of the table, of its own
        for name in re.findall(r"`([^`]+)`", line):
            if not is_path(name):
                continue
            if name.startswith("build/"):
                folder = "build/"
                continue
            path = name
            if "/" not in name.rstrip("/") and not name.startswith(".") and folder:
                path = folder + name
            if path.startswith("build/"):
                continue
            yield number, path
            if path.endswith("/"):
                folder = path
            elif "/" in path:
                folder = os.path.dirname(path) + "/"


def main():
    root = sys.argv[1]
    with open(os.path.join(root, "HACKING.md"), encoding="utf-8") as f:
        text = f.read()
    missing = []
    checked = 0
    for number, path in named_paths(text):
        checked += 1
        where = os.path.join(root, path)
        if not (glob.glob(where) if "*" in path else os.path.exists(where)):
            missing.append("HACKING.md:%d: `%s` is no file or folder of the tree" % (number, path))
    for line in missing:
        print("FAIL " + line)
    if checked < 30:
        print("FAIL only %d paths found: the reading of HACKING.md is broken" % checked)
        return 1
    print("%d paths named, %d missing" % (checked, len(missing)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
