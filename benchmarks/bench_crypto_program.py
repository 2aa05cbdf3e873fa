#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The whole program with each Blowfish form: qvn encrypt and decrypt of one file (1 GiB by
# default, on /dev/shm) against cat and openssl enc -aes-256-ctr, on the CPUs given (taskset),
# in rounds that alternate the commands; medians of the wall, user and system seconds
# (/usr/bin/time -f "%e %U %S").
#   benchmarks/bench_crypto_program.py build-rel/bin/qvn [--cpus 0-1] [--runs 5] [--mib 1024]
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile

parser = argparse.ArgumentParser()
parser.add_argument("qvn")
parser.add_argument("--cpus", default=None, help="taskset list, e.g. 0-1 (default: every CPU)")
parser.add_argument("--runs", type=int, default=5)
parser.add_argument("--mib", type=int, default=1024)
parser.add_argument("--folder", default="/dev/shm")
parser.add_argument("--forms", default="scalar,avx512vbmi", help="QV_BLOWFISH_FORM values to run")
args = parser.parse_args()

qvn = os.path.abspath(args.qvn)
root = tempfile.mkdtemp(prefix="qv-bench-crypto-", dir=args.folder)
try:
    enc, dec = os.path.join(root, "enc"), os.path.join(root, "dec")
    os.makedirs(enc)
    os.makedirs(dec)
    src = os.path.join(enc, "big")
    with open("/dev/urandom", "rb") as r, open(src, "wb") as w:
        for _ in range(args.mib):
            w.write(r.read(1 << 20))
    pw = os.path.join(root, "pw")
    with open(pw, "w") as f:
        f.write("correct horse battery staple\n")
    container = os.path.join(dec, "big.qvn")
    subprocess.run([qvn, "encrypt", "-q", "-p", pw, src], check=True)
    os.rename(src + ".qvn", container)
    out = os.path.join(root, "out")

    def remove(*paths):
        for p in paths:
            if os.path.exists(p):
                os.unlink(p)

    aes = ["openssl", "enc", "-aes-256-ctr", "-nosalt", "-K", "00" * 32, "-iv", "00" * 16]
    rows = [("cat", ["sh", "-c", f"cat {src} > {out}"], {}, lambda: remove(out)),
            ("openssl aes-256-ctr", aes + ["-in", src, "-out", out], {}, lambda: remove(out))]
    for form in args.forms.split(","):
        env = {"QV_BLOWFISH_FORM": form}
        rows.append((f"qvn encrypt {form}", [qvn, "encrypt", "-q", "-p", pw, src], env,
                     lambda: remove(src + ".qvn")))
        rows.append((f"qvn decrypt {form}", [qvn, "decrypt", "-q", "-p", pw, container], env,
                     lambda: remove(container[:-4])))

    times = {name: [] for name, *_ in rows}
    stamp = os.path.join(root, "time")
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    for n in range(args.runs + 1):  # the first round warms up and is not counted
        for name, command, env, prep in rows:
            prep()
            subprocess.run(pin + ["/usr/bin/time", "-f", "%e %U %S", "-o", stamp] + command, check=True,
                           env={**os.environ, **env}, stdout=subprocess.DEVNULL)
            with open(stamp) as f:
                wall, user, system = (float(x) for x in f.read().split()[-3:])
            if n > 0:
                times[name].append((wall, user, system))
        for _, _, _, prep in rows:
            prep()

    cat = statistics.median(t[0] for t in times["cat"])
    aes_wall = statistics.median(t[0] for t in times["openssl aes-256-ctr"])
    where = f"CPUs {args.cpus}" if args.cpus else f"all {os.cpu_count()} CPUs"
    print(f"{args.mib} MiB on {args.folder}, {where}, medians of {args.runs}")
    print(f"{'':28} {'wall':>6} {'user':>6} {'sys':>6} {'/cat':>6} {'/aes':>6}")
    for name, *_ in rows:
        wall, user, system = (statistics.median(t[i] for t in times[name]) for i in range(3))
        print(f"{name:28} {wall:6.2f} {user:6.2f} {system:6.2f} {wall / cat:6.2f} {wall / aes_wall:6.2f}")
finally:
    shutil.rmtree(root, ignore_errors=True)
