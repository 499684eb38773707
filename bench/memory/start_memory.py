#!/usr/bin/env python3
"""Resident memory 1 s after start: programs against a minimal Qt 6 program with a window and a tray
icon, built here from minimal_window.cpp.

    bench/memory/start_memory.py PROGRAM [PROGRAM...] [--rounds N]

Each program starts with no arguments under a private X display with a window manager and a
system tray, with fresh preferences (Populate and test at start are off by default) and an empty
history, inside the network lab's PC namespace (needs root; started outside it, it runs itself
through scripts/lab.sh). Prints per program the median VmRSS and its ratio to the minimal one, and
to the minimal one that also draws a line of text.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
LAB = os.path.join(ROOT, "scripts", "lab.sh")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from x11_session import X11Session  # noqa: E402

SETTLE_S = 1.0


def build_minimal(folder, with_text=False):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], check=True,
                           capture_output=True, text=True).stdout.split()
    program = os.path.join(folder, "minimal_window_with_text" if with_text else "minimal_window")
    subprocess.run(["g++", "-std=c++17", "-O2", "-fPIC", os.path.join(HERE, "minimal_window.cpp"),
                    "-o", program] + (["-DNK_WITH_TEXT"] if with_text else []) + flags, check=True)
    return program


def vm_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for {pid}")


def rss_after_start(session, program):
    with tempfile.TemporaryDirectory() as home:
        env = session.env(XDG_CONFIG_HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
                          XDG_RUNTIME_DIR=home)
        env.pop("WAYLAND_DISPLAY", None)
        proc = session.start(os.path.basename(program), [program], env=env)
        try:
            time.sleep(SETTLE_S)
            if proc.poll() is not None:
                sys.exit(session.seen(os.path.basename(program), proc))
            return vm_rss_kb(proc.pid)
        finally:
            session.stop(proc)
            session.procs.remove((os.path.basename(program), proc))


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if "NK_LAB_GATEWAY" not in os.environ:
        os.execv(LAB, [LAB, "run", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    programs = [os.path.abspath(p) for p in args.programs]
    work = tempfile.mkdtemp(prefix="nk-memory-")
    session = X11Session(work)
    try:
        minimal = build_minimal(work)
        with_text = build_minimal(work, with_text=True)
        session.open()
        session.start_tray()
        seen = {p: [] for p in [minimal, with_text] + programs}
        for _ in range(args.rounds):
            for program in seen:  # in turn, so a drift in the machine touches each alike
                seen[program].append(rss_after_start(session, program))
        base = statistics.median(seen[minimal])
        base_text = statistics.median(seen[with_text])
        names = {minimal: "minimal Qt window + tray", with_text: "the same + one line of text"}
        print(f"{'program':<40} {'VmRSS kB':>10} {'x minimal':>10} {'x with text':>12}")
        for program, values in seen.items():
            rss = statistics.median(values)
            print(f"{names.get(program, program):<40} {rss:>10.0f} {rss / base:>10.2f} {rss / base_text:>12.2f}")
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
