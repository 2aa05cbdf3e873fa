#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tools/bench.py's verdicts and --combine, which the README's table of three runs is made from:
a verdict misread or a row matched with the wrong one would put a false figure there."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import bench  # noqa: E402


def log(rows, steal, refaults="0 MiB", reported="0 MiB"):
    """A run's output as bench.py prints it, from rows of (measurement, ratio, goal)."""
    table = bench.Table()
    table.rows = [(what, "1 s", "1 s", ratio, "", goal) for what, ratio, goal in rows]
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        table.print(bench.HEADER)
        print("\n== the same as Markdown")
        table.print_markdown(bench.HEADER)
        print("\n== bench.py took 700 s (gib 100 s)")
        print(f"== steal time of the virtual machine (/proc/stat), each group: gib {steal}")
        print(f"== files read again after the system reclaimed them (/proc/vmstat), each group: gib {refaults}")
        print(f"== free memory reported to the host (free page reporting), each group: gib {reported}")
    return out.getvalue()


class Verdicts(unittest.TestCase):
    def test_judge(self):
        cases = [  # ratio, goal, A/A, the runs' spread, verdict
            (1.05, ("<=", 1.05), None, 0.0, "<= 1.05: met"),
            (1.07, ("<=", 1.05), 1.03, 0.0, "<= 1.05: met within noise (A/A 1.03)"),
            (1.07, ("<=", 1.05), 0.97, 0.0, "<= 1.05: met within noise (A/A 0.97)"),  # spread either way
            (1.07, ("<=", 1.05), 1.01, 0.0, "<= 1.05: NOT met (A/A 1.01)"),
            (1.01, ("<=", 1), 1.00, 0.02, "<= 1: met within noise (A/A 1.00, runs ±0.02)"),
            (1.04, ("<=", 1), 1.00, 0.02, "<= 1: NOT met (A/A 1.00, runs ±0.02)"),
            (1.04, ("<=", 1), 1.05, 0.02, "<= 1: met within noise (A/A 1.05, runs ±0.02)"),
            (1.0, ("<", 1), None, 0.05, "< 1: NOT met"),  # no A/A control: no spread
            (2.5, (">=", 3), 0.5, 0.0, ">= 3: NOT met"),  # the spread lowers no lower bound
            (1.2, "tmpfs goal; disk shown", 1.5, 0.0, "tmpfs goal; disk shown"),
        ]
        for ratio, goal, noise, runs, verdict in cases:
            self.assertEqual(bench.judge(ratio, goal, noise, runs), verdict, (ratio, goal, noise, runs))

    def test_spread_of_the_runs(self):
        figure = bench.Figure([1.0, 1.1, 1.0, 0.9, 1.0], [0] * 5)
        self.assertAlmostEqual(figure.spread, 0.05)  # quartiles 0.95 and 1.05 about 1.0
        self.assertEqual(bench.Figure([1.0, 2.0], [0, 0]).spread, 0.0)
        # A ratio is judged with both commands' spreads: the middle halves of their runs meet.
        a = bench.Figure([0.97, 1.0, 1.0, 1.0, 1.03], [0] * 5)
        b = bench.Figure([0.99, 1.03, 1.03, 1.03, 1.07], [0] * 5)
        table = bench.Table()
        table.ratio("b / a", b, a, ("<=", 1), 1.0)
        table.ratio("b / a, no A/A", b, a, ("<=", 1))
        self.assertEqual(table.rows[0][5], "<= 1: met within noise (A/A 1.00, runs ±0.03)")
        self.assertEqual(table.rows[1][5], "<= 1: NOT met")


class Rotation(unittest.TestCase):
    def test_one_thread_runs_on_each_processor_of_the_pass_in_turn(self):
        for pin, cpus in ((["taskset", "-c", "3,5-6"], [3, 5, 6]), ([], sorted(os.sched_getaffinity(0)))):
            bench.PIN[:] = pin
            try:
                rotated = bench.Rotated(["qvn", "x"])
            finally:
                bench.PIN[:] = []
            runs = [rotated.at(i) for i in range(len(cpus) + 1)]
            self.assertEqual([argv[2] for argv in runs], [str(c) for c in cpus + cpus[:1]])
            self.assertEqual(runs[0][:2] + runs[0][3:], ["taskset", "-c", "qvn", "x"])


class Combine(unittest.TestCase):
    def combine(self, *logs):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for i, text in enumerate(logs):
                paths.append(os.path.join(folder, f"run{i}.log"))
                with open(paths[-1], "w") as f:
                    f.write(text)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                bench.combine(paths)
        return [[c.strip() for c in line.split(" | ")] for line in out.getvalue().splitlines()[2:]]

    def test_rows_of_three_runs(self):
        rows = lambda a, b, pipe: [("x / --threads 1", a, b), ("  A/A: x / x", "1.01", "A/A control"),
                                   ("  time a file", "", ""), ("cat big | qvn / cat", pipe, "<= 1.5: met"),
                                   ("  time a file", "", "")]
        table = self.combine(log(rows("1.00", "<= 1.05: met", "1.20"), "0.5 %", "3 MiB"),
                             log(rows("1.08", "<= 1.05: met within noise (A/A 0.96)", "1.40"), "4.0 %", "900 MiB"),
                             log(rows("1.09", "<= 1.05: NOT met (A/A 1.01)", "1.30"), "0.1 %", "0 MiB", "320 MiB"))
        self.assertEqual(table[0], ["| x / --threads 1", "1.00", "1.08", "1.09", "1.08", "<= 1.05",
                                    "met in 2 of 3 (1 within noise) |"])
        self.assertEqual(table[1][1:6], ["1.01", "1.01", "1.01", "1.01", "A/A control"])
        self.assertEqual(table[3][:6], ["| cat big \\| qvn / cat", "1.20", "1.40", "1.30", "1.30", "<= 1.5"])
        # A name that stands twice in each run stays two rows.
        self.assertEqual([row[0] for row in table].count("| &nbsp;&nbsp;time a file"), 2)
        self.assertEqual(table[-3][:5], ["| steal time of the machine, group gib", "0.5 %", "4.0 %", "0.1 %", "0.5 %"])
        self.assertEqual(table[-2][:5], ["| files read again after reclaim, group gib", "3 MiB", "900 MiB", "0 MiB",
                                         "3 MiB"])
        self.assertEqual(table[-1][:5], ["| free memory reported to the host, group gib", "0 MiB", "0 MiB", "320 MiB",
                                         "0 MiB"])

    def test_row_missing_from_a_run(self):
        table = self.combine(log([("a", "0.50", "< 1: met"), ("b", "0.90", "< 1: met")], "0.0 %"),
                             log([("b", "1.10", "< 1: NOT met")], "0.0 %"))
        self.assertEqual(table[0][1:], ["0.50", "", "0.50", "< 1", "met in 1 of 1 |"])
        self.assertEqual(table[1][1:], ["0.90", "1.10", "1.00", "< 1", "met in 1 of 2 |"])


if __name__ == "__main__":
    unittest.main()
