#!/usr/bin/env python3
"""Checks every #include "folder/file.h" of the source folders against the layer table of
docs/ARCHITECTURE.md.

    check_layers.py SOURCE_DIR            exit 0: every include allowed; 1: some are not
    check_layers.py --planted SOURCE_DIR  copies the tree, plants one wrong include, and exits 0
                                          only if the check fails on it and names it
    check_layers.py --planted-link SOURCE_DIR [CMAKE [CMAKE_ARGS...]]
                                          copies the tree, plants a call from platform/core into
                                          platform/threads, and exits 0 only if the core library's
                                          own link fails on it
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE_ENDINGS = (".cpp", ".h")
SKIPPED = {".git", "docs", "debian", "packaging", "scripts", "cmake", ".ci"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TICKED = re.compile(r"`([^`]+)`")


def table_rows(text, first_header):
    """The rows of the Markdown table whose first column is headed first_header."""
    rows, inside = [], False
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells is None:
            inside = False
        elif cells[0] == first_header:
            inside = True
        elif inside and not set(cells[0]) <= set("-: "):
            rows.append(cells)
    return rows


def read_table(doc):
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    allowed = {}
    for cells in table_rows(text, "folder"):
        folder = TICKED.findall(cells[0])
        if len(cells) >= 3 and folder:
            allowed[folder[0]] = set(TICKED.findall(cells[2])) | ({"*"} if "(any folder)" in cells[2] else set())
    exceptions = {(TICKED.findall(c[2])[0], TICKED.findall(c[1])[0])
                  for c in table_rows(text, "from") if len(c) >= 3 and TICKED.findall(c[1]) and TICKED.findall(c[2])}
    # Files held to fewer folders than their own folder's row allows.
    narrower = {TICKED.findall(c[0])[0]: set(TICKED.findall(c[1]))
                for c in table_rows(text, "file") if len(c) >= 2 and TICKED.findall(c[0])}
    return allowed, exceptions, narrower


def layer_of(path, layers):
    """The deepest layer of the table that holds path ("ui/controls" before "ui")."""
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def permits(rule, target):
    return rule == "*" or rule == target or (rule.endswith("/*") and target.startswith(rule[:-1]))


def check(root):
    allowed, exceptions, narrower = read_table(os.path.join(root, "docs", "ARCHITECTURE.md"))
    if not allowed:
        return ["docs/ARCHITECTURE.md: no layer table found"]
    faults = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.normpath(os.path.join(rel_folder, name))
            source = layer_of(path, allowed)
            if source is None:
                faults.append(f"{path}: its folder has no row in the layer table")
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue  # a file of the same folder
                    included = match.group(1)
                    target = layer_of(included, allowed) or included.split("/")[0]
                    if target == source or (path, target) in exceptions:
                        continue
                    rules = narrower.get(path, allowed[source])
                    if target in ("tests", "bench") and "*" not in rules:
                        ok = False
                    else:
                        ok = any(permits(r, target) for r in rules)
                    if not ok:
                        faults.append(f"{path}:{number}: {source} includes {included} ({target}); "
                                      f"the table allows {', '.join(sorted(rules)) or 'nothing of ours'}")
    return faults


def copy_tree(root, copy):
    for item in os.listdir(root):
        if item == ".git" or item.startswith("build"):
            continue
        src = os.path.join(root, item)
        if os.path.isdir(src):
            shutil.copytree(src, os.path.join(copy, item), symlinks=True)
        else:
            shutil.copy2(src, copy)


# Includes that go up the layers: one below everything, one from the session, one from a file
# held narrower than its folder.
PLANTED_INCLUDES = [("platform/core/tick_count.cpp", "ui/Main.h"), ("session/pass_grid.cpp", "ui/Main.h"),
                    ("app/check_mode.cpp", "ui/controls/dialogs.h")]


def planted(root):
    """The check must fail on a copy of the tree with includes that go up the layers, on each."""
    with tempfile.TemporaryDirectory() as copy:
        copy_tree(root, copy)
        for victim, included in PLANTED_INCLUDES:
            with open(os.path.join(copy, victim), "a", encoding="utf-8") as f:
                f.write(f'#include "{included}"\n')
        faults = check(copy)
        print("\n".join(faults))
        for victim, included in PLANTED_INCLUDES:
            if not any(f.startswith(victim + ":") and included in f for f in faults):
                print(f"the planted include {victim} -> {included} was not caught")
                return 1
        if len(faults) != len(PLANTED_INCLUDES):
            print("the copy has faults besides the planted ones")
            return 1
        print("planted includes caught")
        return 0


PLANTED_CALL = """#include "platform/threads/thread_id.h"
namespace platform { DWORD PlantedCallUpTheLayers() { return GetCurrentThreadId(); } }
"""


def planted_link(root, cmake, cmake_args):
    """The core library, linked alone, must fail on a call into a folder it does not link, even
    though every program links both folders."""
    with tempfile.TemporaryDirectory() as copy:
        copy_tree(root, copy)
        with open(os.path.join(copy, "platform", "core", "tick_count.cpp"), "a", encoding="utf-8") as f:
            f.write(PLANTED_CALL)
        build = os.path.join(copy, "build")
        configured = subprocess.run([cmake, "-S", copy, "-B", build] + cmake_args, capture_output=True, text=True)
        if configured.returncode != 0:
            print(configured.stdout + configured.stderr)
            print("the copy did not configure")
            return 1
        built = subprocess.run([cmake, "--build", build, "--target", "nk_platform_core_alone"],
                               capture_output=True, text=True)
        output = built.stdout + built.stderr
        if built.returncode == 0:
            print("the planted call platform/core -> platform/threads linked")
            return 1
        if "undefined reference" not in output or "GetCurrentThreadId" not in output:
            print(output)
            print("the link failed, but not on the planted call")
            return 1
        print("planted call caught at the core library's own link")
        return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--planted":
        return planted(argv[2])
    if len(argv) >= 3 and argv[1] == "--planted-link":
        return planted_link(argv[2], argv[3] if len(argv) > 3 else "cmake", argv[4:])
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layer table" if faults else "every include follows the layer table")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
