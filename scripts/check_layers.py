#!/usr/bin/env python3
"""The program's folders include downward only.

Each folder of the program has a rank; a source may include a header of its
own folder or of a folder of lower rank, never one of higher or equal rank
(two folders of one rank are independent of each other). Headers outside the
program (the engine, the platform layer, Qt, the standard library) are not
ranked here, except that the records folders read the engine through the
dataset components and never through its cursor layer.

Usage: check_layers.py [ROOT]   (exit 1 and one line per include that runs
the wrong way)
"""
import os
import re
import sys

# Bottom first. Folders on one line share a rank.
RANKS = [
    ["core/helpers"],
    ["core/seams"],
    ["core/program"],
    ["core/domain"],
    ["core/settings"],
    ["core/online"],
    ["records/school_db"],
    ["records/backup", "records/school_year"],
    ["records/main_window"],
    ["records/selection", "records/statistics", "records/absences"],
    ["records/editor"],
    ["records/batch"],
    ["reports"],
    ["documents"],
    ["exchange"],
    ["exchange/import_export"],
    ["app"],
]

# Headers no source below the given folder may include.
FORBIDDEN = [
    ("records/", "engine/cursor/"),
    ("core/", "engine/cursor/"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def rank_of(path):
    # The innermost folder that holds the path (a folder of its own rank
    # inside a wider one, as the import and export windows in exchange).
    found = (None, None)
    for rank, folders in enumerate(RANKS):
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                if found[1] is None or len(folder) > len(found[1]):
                    found = (rank, folder)
    return found


def check(root):
    problems = []
    for top in ("core", "records", "reports", "documents", "exchange", "app"):
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                own_rank, own_folder = rank_of(rel)
                if own_rank is None:
                    problems.append(f"{rel}: lies in no known program folder")
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        for below, banned in FORBIDDEN:
                            if rel.startswith(below) and target.startswith(banned):
                                problems.append(f"{rel}:{n}: includes {target}; {below} reads the engine through its components")
                        rank, folder = rank_of(target)
                        if rank is None or folder == own_folder:
                            continue
                        if rank > own_rank:
                            problems.append(f"{rel}:{n}: includes {target}, a folder above {own_folder}")
                        elif rank == own_rank:
                            problems.append(f"{rel}:{n}: includes {target}, a folder beside {own_folder}")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
