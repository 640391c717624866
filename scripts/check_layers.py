#!/usr/bin/env python3
"""Checks that the tree keeps its layers (ARCHITECTURE.md).

    check_layers.py [--root DIR] [--build DIR] [--print]

- Every `#include "folder/..."` of a source or header names a folder that ALLOWED lets the
  including folder use, and ALLOWED itself never lets a folder use one of a higher layer (or,
  among engine/, update/ and probe/, a peer).
- With --build DIR: the installer program's link command in DIR/build.ninja names no link group
  (--start-group, RESCAN), and no CMakeLists.txt asks for one.
- --print writes the table of folder-to-folder includes the tree has now, in the form of
  ALLOWED, to paste here when a folder starts to use another one the layers permit.

Exit status 0 when everything holds, 1 with one line per fault otherwise.
"""

import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent  # --root changes it

# Bottom to top. Folders on one line are peers: each may use the lower lines, not each other.
LAYERS = [
    ["os2"],
    ["core"],
    ["package"],
    ["ace"],
    ["engine", "update", "probe"],
    ["ui"],
    ["app"],
    ["tools"],
    ["tests"],
    ["bench", "fuzz"],
]

# Which folders each folder's files include (besides its own), read from the includes themselves
# (--print). A folder that starts to use another one of a lower layer is added here.
ALLOWED = {
    "os2": [],
    "core": ["os2"],
    "package": ["core", "os2"],
    "ace": ["core"],
    "engine": ["ace", "core", "os2", "package"],
    "update": ["core", "os2", "package"],
    "probe": ["core", "os2"],
    "ui": ["core", "engine", "os2", "package", "probe", "update"],
    "app": ["core", "os2", "package", "ui"],
    "tools": ["ace", "app", "core", "os2", "package"],
    "tests": ["ace", "app", "core", "engine", "os2", "package", "probe", "tools", "ui", "update"],
    "bench": ["ace", "app", "engine", "os2", "package", "ui"],
    "fuzz": ["ace", "app", "core", "engine", "os2", "package", "probe", "tests", "tools", "ui",
             "update"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layer_of(folder):
    for index, peers in enumerate(LAYERS):
        if folder in peers:
            return index
    return None


def tracked_sources():
    """The sources git tracks; every source below ROOT outside a git checkout."""
    listing = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=ROOT,
                             capture_output=True, text=True)
    if listing.returncode == 0 and listing.stdout:
        return [pathlib.Path(p) for p in listing.stdout.split()]
    return sorted(p.relative_to(ROOT) for p in ROOT.rglob("*")
                  if p.suffix in (".cpp", ".h") and not p.relative_to(ROOT).parts[0].startswith("build"))


def folder_includes():
    """(including file, its folder, included path, that folder) for every project include."""
    found = []
    for source in tracked_sources():
        folder = source.parts[0]
        if layer_of(folder) is None:
            continue
        text = (ROOT / source).read_text(errors="replace")
        for included in INCLUDE.findall(text):
            target = pathlib.Path(included)
            if len(target.parts) < 2 or not (ROOT / target).exists():
                continue  # a header beside the file, or a system header in quotes
            found.append((source, folder, included, target.parts[0]))
    return found


def table_faults():
    faults = []
    for folder, uses in ALLOWED.items():
        if layer_of(folder) is None:
            faults.append(f"ALLOWED names {folder}/, which has no layer")
            continue
        for used in uses:
            if layer_of(used) is None or layer_of(used) >= layer_of(folder):
                faults.append(f"ALLOWED lets {folder}/ use {used}/, which is not below it")
    return faults


def include_faults(includes):
    faults = []
    for source, folder, included, target in includes:
        if target != folder and target not in ALLOWED.get(folder, []):
            faults.append(f"{source}: includes {included}, but {folder}/ may not use {target}/")
    return faults


def link_faults(build):
    faults = []
    for cmake in ROOT.rglob("CMakeLists.txt"):
        if "build" in cmake.relative_to(ROOT).parts[0]:
            continue
        if re.search(r"LINK_GROUP|RESCAN", cmake.read_text()):
            faults.append(f"{cmake.relative_to(ROOT)}: asks for a link group")
    ninja = pathlib.Path(build) / "build.ninja"
    text = ninja.read_text()
    rule = re.search(r"^build bin/INSTALL: .*?(?=^build |\Z)", text, re.MULTILINE | re.DOTALL)
    if rule is None:
        faults.append(f"{ninja}: no link step for bin/INSTALL")
    elif re.search(r"--start-group|--end-group|RESCAN", rule.group(0)):
        faults.append("the installer bin/INSTALL is linked with a link group")
    return faults


def print_table(includes):
    uses = {folder: set() for folder in ALLOWED}
    for _, folder, _, target in includes:
        if target != folder:
            uses.setdefault(folder, set()).add(target)
    for folder in sorted(uses, key=lambda f: (layer_of(f), f)):
        print(f'    "{folder}": {sorted(uses[folder])},'.replace("'", '"'))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", help="the tree to check (default: this script's tree)")
    parser.add_argument("--build", help="build directory whose installer link to check")
    parser.add_argument("--print", action="store_true", help="print the includes' table")
    args = parser.parse_args()
    if args.root:
        global ROOT
        ROOT = pathlib.Path(args.root).resolve()
    includes = folder_includes()
    if args.print:
        print_table(includes)
        return 0
    faults = table_faults() + include_faults(includes)
    if args.build:
        faults += link_faults(args.build)
    for fault in faults:
        print(fault)
    print(f"{len(includes)} includes across folders checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
