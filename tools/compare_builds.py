#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times `qvn encrypt` of several builds on one batch of many files against `cp -r` of the same
folder, the commands alternating run by run, and prints the medians. For measuring a change
against the build before it (build the older commit in a worktree of its own):

    tools/compare_builds.py [--runs N] [--count N] [--size BYTES] [--dir DIR] QVN [QVN ...]

The files are made in a new folder below DIR (default /dev/shm) and removed at the end."""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--dir", default="/dev/shm")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="quillvane-compare-", dir=args.dir)
    try:
        folder = os.path.join(root, "set")
        os.makedirs(folder)
        for i in range(args.count):
            with open(os.path.join(folder, f"f{i:06d}"), "wb") as out:
                out.write(os.urandom(args.size))
        password = os.path.join(root, "pw")
        with open(password, "w") as out:
            out.write("correct horse battery\n")
        files = sorted(glob.glob(os.path.join(folder, "f*")))
        copy = folder + ".copy"

        def clean():
            for path in glob.glob(os.path.join(folder, "*.qvn")):
                os.unlink(path)
            shutil.rmtree(copy, ignore_errors=True)

        commands = [("cp -r", ["cp", "-r", folder, copy])]
        commands += [(p, [p, "encrypt", "-q", "-p", password] + files) for p in args.programs]
        times = {name: [] for name, _ in commands}
        for run in range(args.runs + 1):  # the first round warms the caches and is not counted
            for name, argv in commands:
                clean()
                start = time.perf_counter()
                subprocess.run(argv, check=True)
                if run:
                    times[name].append(time.perf_counter() - start)
        clean()
        base = statistics.median(times["cp -r"])
        print(f"{args.count} files of {args.size} bytes in {args.dir}, medians of {args.runs} runs")
        for name, values in times.items():
            median = statistics.median(values)
            print(f"{name:40s} {median * 1e3:8.1f} ms  {median / args.count * 1e6:7.1f} us a file"
                  f"  {median / base:5.2f} x cp -r")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
