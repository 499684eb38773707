#!/usr/bin/env python3
"""How long `netkestrel --check` takes in each lab situation of the diagnosis table, against its bound.

    bench/diagnosis/table_time.py PROGRAM        runs tests/diagnosis/lab_table.sh in a lab
    bench/diagnosis/table_time.py --from FILE    reads the output of a run of that table

The bound of a row is 3 ping time-outs + 0.625 s + 2 s (5.625 s at the table's 1000 ms). Prints
each row's time and ratio to its bound, slowest first, then the worst ratio (goal: at most 1.0).
Needs the network lab (root) to run the table; reading a saved output needs nothing.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LAB = os.path.join(HERE, "..", "..", "scripts", "lab.sh")
TABLE = os.path.join(HERE, "..", "..", "tests", "diagnosis", "lab_table.sh")
ROW = re.compile(r"^row: (.*) \| (.*) \| (.*) \| ([0-9.]+) s \| ([0-9.]+) s \| (ok|FAILED)$")


def table_output(argv):
    if len(argv) == 3 and argv[1] == "--from":
        with open(argv[2]) as f:
            return f.read()
    if len(argv) == 2 and not argv[1].startswith("-"):
        run = subprocess.run([LAB, "run", "--", TABLE, os.path.abspath(argv[1])],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
        if run.returncode == 77:
            sys.exit(run.stdout.strip())
        return run.stdout
    sys.exit(__doc__)


def main():
    rows = []
    for line in table_output(sys.argv).splitlines():
        m = ROW.match(line)
        if m and m.group(3) != "-":  # a situation the lab could not set up has no time
            situation, verdict, _, seconds, bound, outcome = m.groups()
            rows.append((float(seconds) / float(bound), float(seconds), float(bound), situation, verdict, outcome))
    if not rows:
        sys.exit("no row of the table ran")
    rows.sort(reverse=True)
    for ratio, seconds, bound, situation, verdict, outcome in rows:
        mark = "" if outcome == "ok" else "  (verdict not as expected)"
        print(f"{ratio:5.2f}  {seconds:6.2f} s of {bound:.3f} s  {situation} -> {verdict}{mark}")
    ratio, seconds, bound, situation = rows[0][:4]
    print(f"worst: {situation}: {seconds:.2f} s, ratio to the bound {ratio:.2f} (goal at most 1.0)")


if __name__ == "__main__":
    main()
