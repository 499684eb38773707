#!/usr/bin/env python3
"""Wall time and peak memory of `netkestrel --check`: a candidate program against a reference one.

    bench/check/check_cost.py REFERENCE CANDIDATE [ROUNDS]

Needs the network lab (root); started outside it, it runs itself through scripts/lab.sh. Each round
runs both programs once, in turn, in two lab situations (time-out 1 s): the target is the lab's
gateway, or an address that drops pings. Prints per situation the median wall time and the
largest peak resident memory of each, and the candidate/reference ratios.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LAB = os.path.join(HERE, "..", "..", "scripts", "lab.sh")


def hive(folder, target, timeout_ms):
    # The stored preferences the program reads: only the target and the time-out differ from defaults.
    with open(os.path.join(folder, "netkestrel-registry.reg"), "w", newline="") as f:
        f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n")
        f.write(f'"edTarget_Text"="{target}"\r\n"spinTimeOut_Value"="{timeout_ms}"\r\n')


def run_check(program, target, timeout_ms):
    with tempfile.TemporaryDirectory() as folder:
        hive(folder, target, timeout_ms)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_CONFIG_HOME=folder, XDG_RUNTIME_DIR=folder, XDG_STATE_HOME=folder + "/state")
        start = time.monotonic()
        child = subprocess.Popen([program, "--check"], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode not in (0, 1):
            sys.exit(f"{program} --check ended with {child.returncode}")
        return wall, usage.ru_maxrss  # kB


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    if "NK_LAB_GATEWAY" not in os.environ:
        os.execv(LAB, [LAB, "run", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    reference, candidate = (os.path.abspath(p) for p in sys.argv[1:3])
    rounds = int(sys.argv[3]) if len(sys.argv) == 4 else 5
    situations = {
        "target replies": (os.environ["NK_LAB_GATEWAY"], 1000),
        "target drops pings": (os.environ["NK_LAB_DROPPED"], 1000),
    }
    for name, (target, timeout_ms) in situations.items():
        seen = {reference: [], candidate: []}
        for _ in range(rounds):
            for program in (reference, candidate):
                seen[program].append(run_check(program, target, timeout_ms))
        wall = {p: statistics.median(w for w, _ in runs) for p, runs in seen.items()}
        peak = {p: max(m for _, m in runs) for p, runs in seen.items()}
        print(f"{name} ({rounds} rounds)")
        print(f"  wall time  reference {wall[reference]:.3f} s  candidate {wall[candidate]:.3f} s"
              f"  ratio {wall[candidate] / wall[reference]:.2f}")
        print(f"  peak RSS   reference {peak[reference] / 1024:.1f} MB  candidate {peak[candidate] / 1024:.1f} MB"
              f"  ratio {peak[candidate] / peak[reference]:.2f}")


if __name__ == "__main__":
    main()
