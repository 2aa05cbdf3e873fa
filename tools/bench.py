#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whole-process comparisons of qvn for tools/bench.sh, printed as one table.

Every group of commands is timed run by run in turn (A, B, C, A, B, C, ...), so that the drift of
a shared machine touches all of them alike; each figure is the median of its runs, and every ratio
is between two figures of the same run. Beside each wall time stands the median of the CPU
seconds (user + system) of the same runs. Files live in the page cache: on tmpfs (/dev/shm) and
on the disk that holds build-bench/; each run of a command starts after a sync, untimed, so that
no command is timed with what an earlier one left to write back. Every row is measured at all
the processors available and again on two of them (taskset -c), each command of the row pinned
alike; QV_BENCH_CORES=all or =2 keeps one of the two. QV_BENCH_ONLY=age runs the age rows alone.

usage: bench.py QVN DISK_DIR RUNS [BENCH_CRYPTO_JSON]
       bench.py --combine LOG1 LOG2 LOG3   (one table of several runs' outputs: see combine())
"""
import glob
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GIB = 1 << 30
PASSWORD = "benchmark\n"
KEY_HEX = "00112233445566778899aabbccddeeff"
AES_KEY_HEX = KEY_HEX * 2
AES_IV_HEX = "000102030405060708090a0b0c0d0e0f"


def say(text):
    print(f"\n== {text}", file=sys.stderr, flush=True)


def remove(*paths):
    for path in paths:
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.unlink(path)


PIN = []  # the taskset prefix of the current pass, or nothing


def run(argv, env=None):
    """Runs argv (pinned as the pass asks); returns its CPU seconds, user and system."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(PIN + argv, check=True, stdout=subprocess.DEVNULL, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def expand(argv):
    """Arguments holding '*' become the sorted names they match (taken after the preparation)."""
    out = []
    for word in argv:
        out += sorted(glob.glob(word)) if "*" in word else [word]
    return out


class Figure:
    """The medians of the wall and the CPU seconds of one command's runs, and the spread of the
    wall times: half their interquartile range, as a share of the median (0 under three runs)."""

    def __init__(self, walls, cpus):
        self.wall = statistics.median(walls)
        self.cpu = statistics.median(cpus)
        self.spread = 0.0
        if len(walls) >= 3 and self.wall > 0:
            q1, _, q3 = statistics.quantiles(walls, n=4)
            self.spread = (q3 - q1) / 2 / self.wall

    def __sub__(self, other):
        """What one command takes beyond another (beyond a key derivation, say)."""
        figure = Figure([0], [0])
        figure.wall, figure.cpu = self.wall - other.wall, self.cpu - other.cpu
        return figure


def processors():
    """The processors of the current pass (its taskset list, or all the process may use)."""
    if not PIN:
        return sorted(os.sched_getaffinity(0))
    cpus = []
    for item in PIN[2].split(","):
        first, _, last = item.partition("-")
        cpus += range(int(first), int(last or first) + 1)
    return cpus


class Rotated:
    """A command of one thread run on the next processor of the pass each run (taskset -c), in
    turn over all of them: left to the scheduler, one thread lands run after run on the same one
    or two processors (those near the benchmark's own), whose speed here changes by half within
    seconds, while the threads it is compared with spread over all of them."""

    def __init__(self, argv):
        self.argv = argv
        self.cpus = processors()

    def at(self, i):
        return ["taskset", "-c", str(self.cpus[i % len(self.cpus)])] + self.argv


def alternate(commands, runs, warm_up=True):
    """commands: (name, argv, prepare) tuples. An argv may be a list of argvs: one sample is then
    all of them run one after the other (a loop, for commands of a few milliseconds, where one run
    is too short a sample), and its figure is that of one command of the loop. Every sample
    starts with nothing left to write back (os.sync after its preparation): the write-back of
    what came before (the 1 GiB source and container, a removed output's metadata) would fall on
    whichever command ran when it began. Each round starts one command further on (ABC, BCA,
    CAB, ...): a cost that falls on one place in a round then falls on each command in turn (in a
    group of three, in one of its runs in three, which a median passes by) rather than on the
    same one in every round. Returns {name: Figure}."""
    argvs = {name: argv for name, argv, _ in commands}

    def at(name, i):  # the argvs of the command's i-th sample
        argv = argvs[name].at(i) if isinstance(argvs[name], Rotated) else argvs[name]
        return argv if argv and isinstance(argv[0], list) else [argv]

    walls = {name: [] for name, _, _ in commands}
    cpus = {name: [] for name, _, _ in commands}
    for name, _, prepare in commands if warm_up else []:  # caches, the page cache, the binaries
        prepare()
        os.sync()
        for argv in at(name, 0):
            run(expand(argv))
    for i in range(runs):
        turn = i % len(commands)
        for name, _, prepare in commands[turn:] + commands[:turn]:
            prepare()
            os.sync()
            words = [expand(argv) for argv in at(name, i)]
            reported = reported_kib() if TRACE else None
            start = time.perf_counter()
            cpu = sum(run(argv) for argv in words)
            walls[name].append((time.perf_counter() - start) / len(words))
            cpus[name].append(cpu / len(words))
            if TRACE:
                after = reported_kib()
                during = "unknown" if None in (reported, after) else f"{(after - reported) / 1024:.0f} MiB"
                say(f"  {name} {i}: {walls[name][-1]:.3f} s, {cpus[name][-1]:.3f} s cpu, reported to the host meanwhile {during}")
    for _, _, prepare in commands:
        prepare()
    return {name: Figure(walls[name], cpus[name]) for name in walls}


def write_random(path, size):
    with open("/dev/urandom", "rb") as source, open(path, "wb") as out:
        left = size
        while left:
            piece = source.read(min(left, 1 << 20))
            out.write(piece)
            left -= len(piece)


def make_files(folder, count, size):
    os.makedirs(folder)
    for i in range(count):
        with open(os.path.join(folder, f"f{i:05d}"), "wb") as out:
            out.write(os.urandom(size))


def cat(source, destination):
    return ["sh", "-c", 'exec cat "$0" > "$1"', source, destination]


def dd(source, destination):
    """The plain read-and-write floor: cat may copy inside the kernel, dd moves every byte."""
    return ["dd", f"if={source}", f"of={destination}", "bs=1M", "status=none"]


def n_runs(n):
    return f"{n} run" + ("" if n == 1 else "s")


# The verdicts of the goal column, read back by --combine.
MET, NOT_MET, WITHIN_NOISE = "met", "NOT met", "met within noise"
AA_CONTROL = "A/A control"


def judge(r, goal, noise=None, runs=0.0):
    """The goal column: the goal and whether r meets it. goal is (kind, bound), a text shown as it
    stands (a note, or a goal that this row does not judge), or None. noise is the ratio of the
    run's A/A control (one command against itself in the same alternation), runs the spread of
    the two commands' own runs (the sum of their Figure.spread: how far their medians may lie
    apart while the middle halves of their runs still meet): a "no slower" goal that r misses by
    no more than the larger of the two is met within noise, and says so. (One A/A ratio alone is
    one draw of the noise: of two commands that run alike, it is the closer to 1 about half the
    time.)"""
    if goal is None:
        return ""
    if isinstance(goal, str):
        return goal
    kind, bound = goal
    within = lambda b: r <= b if kind == "<=" else (r < b if kind == "<" else r >= b)
    head = f"{kind} {bound:g}: "
    if within(bound):
        return head + MET
    if noise is None or kind == ">=":
        return head + NOT_MET
    spread = max(max(noise, 1 / noise) - 1, runs)
    why = f"A/A {noise:.2f}" + (f", runs ±{runs:.2f}" if runs > 0 else "")
    return head + (f"{WITHIN_NOISE} ({why})" if within(bound + spread) else f"{NOT_MET} ({why})")


def seconds(value, beside=0.0):
    """Seconds as they are printed: in milliseconds where both value and the figure it stands
    beside are below a tenth of a second."""
    return f"{value * 1e3:.2f} ms" if max(abs(value), abs(beside)) < 0.1 else f"{value:.3f} s"


class Table:
    COLUMNS = 6

    def __init__(self):
        self.rows = []

    def ratio(self, what, ours, theirs, goal=None, noise=None):
        """Wall seconds of two Figures, their ratio, and the CPU seconds of both; returns the
        ratio. noise: the ratio of the run's A/A control for this goal (judged with the spread
        of both commands' runs too)."""
        r = ours.wall / theirs.wall
        cpu = (f"{ours.cpu * 1e3:.2f} / {theirs.cpu * 1e3:.2f} ms" if max(ours.cpu, theirs.cpu) < 0.1
               else f"{ours.cpu:.2f} / {theirs.cpu:.2f} s")
        self.rows.append((what, seconds(ours.wall, theirs.wall), seconds(theirs.wall, ours.wall), f"{r:.2f}", cpu,
                          judge(r, goal, noise, ours.spread + theirs.spread if noise is not None else 0.0)))
        return r

    def control(self, what, again, first):
        """The A/A row: one command against itself, timed in the same alternation as the
        comparison it stands beside; its ratio (returned) is the run's own spread there."""
        return self.ratio(f"  A/A: {what}", again, first, AA_CONTROL)

    def cpu_ratio(self, what, ours, theirs, goal=None):
        """CPU seconds of two Figures and their ratio."""
        r = ours.cpu / theirs.cpu
        self.rows.append((what, f"{ours.cpu:.2f} s cpu", f"{theirs.cpu:.2f} s cpu", f"{r:.2f}", "",
                          judge(r, goal)))

    def figure(self, what, value, goal="", other=""):
        self.rows.append((what, value, other, "", "", goal))

    def print(self, header):
        widths = [max(len(str(row[i])) for row in self.rows + [header]) for i in range(self.COLUMNS)]
        line = lambda row: "  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip()
        print(line(header))
        print("  ".join("-" * w for w in widths))
        for row in self.rows:
            print(line(row))

    def print_markdown(self, header):
        """The same rows as a Markdown table, to go into a document as it stands."""
        def cell(text):
            text = str(text).replace("|", "\\|")
            indent = len(text) - len(text.lstrip(" "))
            return "&nbsp;" * indent + text.lstrip(" ")
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in self.rows:
            print("| " + " | ".join(cell(c) for c in row) + " |")


def peak_kib(argv):
    """The peak resident memory of argv (pinned as the pass asks), and its wall seconds."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-v"] + PIN + argv, check=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1)), wall


def syscall_counts(argv):
    """{name: calls} of the whole process and its threads."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name] + expand(argv), check=True,
                       stdout=subprocess.DEVNULL)
        counts = {}
        for line in out.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
        return counts


# QV_BENCH_ALL=1 adds the rows that judge no goal and are long (gpg -c, ccrypt) and gives the
# long comparisons whose goal is far from the figure their full QV_BENCH_RUNS.
ALL = os.environ.get("QV_BENCH_ALL", "") == "1"
# QV_BENCH_TRACE=1 prints every timed run: its wall time, its CPU seconds and the free memory the
# kernel reported to the host while it ran (which run pays for that: see docs/performance.md).
TRACE = os.environ.get("QV_BENCH_TRACE", "") == "1"
GROUPS = ("gib", "programs", "age", "stream", "batch", "wipe", "small", "memory")
SPENT = {}  # seconds spent in each group
STOLEN = {}  # each group's [steal, all] clock ticks of the whole machine (/proc/stat)
PAGE_REPORTING = "/sys/module/page_reporting/parameters"  # the development machine's kernel


def cpu_ticks():
    """The machine's steal time and all its time, in clock ticks, from /proc/stat's cpu line
    (user nice system idle iowait irq softirq steal guest guest_nice; guest is counted in user).
    Steal is the time a virtual processor was ready to run while the host ran something else: a
    run with much of it is a noisy run."""
    try:
        with open("/proc/stat") as f:
            fields = [int(v) for v in f.readline().split()[1:]]
    except (OSError, ValueError):
        return 0, 0
    return (fields[7] if len(fields) > 7 else 0), sum(fields[:8])


def refaulted_pages():
    """Pages of files read again after the system reclaimed them, all of the machine so far
    (/proc/vmstat workingset_refault_file), or None. A run where the files it works on were
    reclaimed between its commands (memory pressure, or a proactive reclaimer of cold pages)
    times some of their reads from the disk."""
    try:
        with open("/proc/vmstat") as f:
            for line in f:
                name, _, value = line.partition(" ")
                if name == "workingset_refault_file":
                    return int(value)
    except (OSError, ValueError):
        pass
    return None


def reported_kib():
    """KiB of free memory this virtual machine has reported to its host so far (free page
    reporting; a counter of the development machine's kernel), or None. The host takes such
    memory back, and an allocation that meets it pays to have it again: a command that writes
    1 GiB of page cache while the reporting runs took 1.5 s where it takes 0.4 s without."""
    return page_reporting("reported_kib")


def reporting_wait_ms():
    """How long, in ms, a block of free memory stays free before the kernel reports it to the
    host (min_free_ms of the development machine's free page reporting), or None. At 0 a block
    is reported at the next pass, so that the output a run removed is often taken back before
    the next command writes its own: cat of 1 GiB on tmpfs, 12 runs, median 0.96 s at 0 and
    0.55 s at 2000. The run records it; it is the machine's setting, not changed here."""
    return page_reporting("min_free_ms")


def page_reporting(name):
    """The whole number in the free page reporting's parameter `name`, or None where the kernel
    has no such parameter."""
    try:
        with open(os.path.join(PAGE_REPORTING, name)) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


class Counter:
    """A count of the whole machine, read when a group begins and ends: each group's share is
    printed when the group ends (as `note`) and on the run's last lines (as `line`), where
    --combine reads it back."""

    def __init__(self, read, text, line, note):
        self.read, self.text, self.line, self.note = read, text, line, note
        self.spent = {}  # each group's share

    def shown(self, name):
        amount = self.spent.get(name)
        return "unknown" if amount is None else self.text(amount)


COUNTERS = (
    Counter(refaulted_pages, lambda pages: f"{pages * os.sysconf('SC_PAGE_SIZE') / (1 << 20):.0f} MiB",
            "files read again after the system reclaimed them (/proc/vmstat)", "files read again after reclaim"),
    Counter(reported_kib, lambda kib: f"{kib / 1024:.0f} MiB",
            "free memory reported to the host (free page reporting)", "free memory reported to the host"),
)


def steal_text(name):
    steal, total = STOLEN.get(name, (0, 0))
    return f"{100 * steal / total:.1f} %" if total else "unknown"


class Group:
    """Times one group of rows, and the machine's steal time over it: `with Group("wipe"):`."""

    def __init__(self, name):
        self.name = name

    def __enter__(self):
        self.start = time.perf_counter()
        self.ticks = cpu_ticks()
        self.counts = [counter.read() for counter in COUNTERS]

    def __exit__(self, *_):
        SPENT[self.name] = SPENT.get(self.name, 0) + time.perf_counter() - self.start
        steal, total = (now - then for now, then in zip(cpu_ticks(), self.ticks))
        before = STOLEN.get(self.name, (0, 0))
        STOLEN[self.name] = (before[0] + steal, before[1] + total)
        for counter, then in zip(COUNTERS, self.counts):
            now = counter.read()
            if now is not None and then is not None:
                counter.spent[self.name] = counter.spent.get(self.name, 0) + now - then
        say(f"{self.name}: steal time {steal_text(self.name)} of the machine's processor time"
            + "".join(f"; {counter.note} {counter.shown(self.name)}" for counter in COUNTERS))


AGE_TTY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "container", "age_tty.py")


def age_rows(qvn, root, pw, src, table, runs):
    """The age format: qvn against Debian's age on the same 1 GiB file (age reads a passphrase
    only from a terminal: it runs under a pseudo-terminal, age_tty.py), the time beyond the key
    derivation against cat, and a batch of small files at 8 threads against one."""
    passphrase = PASSWORD.strip()
    # The goals of the 1 GiB rows are far from their figures: 3 runs unless QV_BENCH_ALL. The
    # batch at one thread takes a minute a run: one run, unless QV_BENCH_ALL (3).
    runs, batch_runs = (runs, min(runs, 3)) if ALL else (min(runs, 3), 1)
    ours, theirs, out = src + ".age", os.path.join(root, "peer.age"), os.path.join(root, "out")
    empty = os.path.join(root, "empty")
    open(empty, "wb").close()
    tty = ["python3", AGE_TTY, passphrase]
    prep = lambda: remove(ours, theirs, out, empty + ".age")
    t = alternate([("qvn", [qvn, "encrypt", "-q", "--format", "age", "-p", pw, src], prep),
                   ("age", tty + ["age", "-p", "-o", theirs, src], prep),
                   ("derive", [qvn, "encrypt", "-q", "--format", "age", "-p", pw, empty], prep),
                   ("cat", cat(src, out), prep)], runs)
    table.ratio(f"qvn encrypt --format age / age -p, 1 GiB, work factor 18, {n_runs(runs)}", t["qvn"], t["age"], ("<=", 0.6))
    table.ratio("  the same beyond the key derivation / cat", t["qvn"] - t["derive"], t["cat"], ("<=", 1.3))
    derive = t["derive"]
    table.figure("  one key derivation (qvn, work factor 18)", f"{derive.wall:.3f} s")
    run([qvn, "encrypt", "-q", "--format", "age", "-p", pw, src])
    plain = os.path.join(root, "plain")
    prep = lambda: remove(plain, out)
    t = alternate([("qvn", [qvn, "decrypt", "-q", "-p", pw, "-o", plain, ours], prep),
                   ("age", tty + ["age", "-d", "-o", plain, ours], prep),
                   ("cat", cat(ours, out), prep)], runs)
    table.ratio(f"qvn decrypt of age / age -d, 1 GiB, work factor 18, {n_runs(runs)}", t["qvn"], t["age"], ("<=", 0.6))
    table.ratio("  the same beyond the key derivation / cat", t["qvn"] - derive, t["cat"], ("<=", 1.3))
    peak, _ = peak_kib([qvn, "decrypt", "-q", "-p", pw, "-o", plain, ours])
    table.figure("qvn decrypt of age, 1 GiB: peak memory", f"{peak / 1024:.1f} MiB",
                 "the derivation's 256 MiB and the buffers")
    remove(ours, theirs, out, plain, empty)

    folder = os.path.join(root, "age-batch")
    make_files(folder, 64, 4096)
    prep = lambda: [remove(p) for p in glob.glob(os.path.join(folder, "*.age"))]
    batch = [qvn, "encrypt", "-q", "--format", "age", "-p", pw]
    # The peak memory is taken from the timed runs at 8 threads (the last one).
    peak_file = os.path.join(root, "age-batch.time")
    t = alternate([("8", ["/usr/bin/time", "-v", "-o", peak_file] + batch +
                    ["--threads", "8", os.path.join(folder, "f*")], prep),
                   ("1", batch + ["--threads", "1", os.path.join(folder, "f*")], prep)],
                  batch_runs, warm_up=False)
    table.ratio(f"qvn encrypt --format age, 64 files of 4 KiB: 8 threads / 1, {n_runs(batch_runs)}", t["8"], t["1"],
                ("<=", 0.3))
    with open(peak_file) as f:
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read()).group(1))
    table.figure("  peak memory at 8 threads", f"{peak / 1024:.0f} MiB", "derivations in flight x 256 MiB")
    remove(peak_file)
    remove(folder)



def one_gib(table, qvn, root, pw, src, place, suffix, many, runs):
    """1 GiB (src, made by the caller): qvn encrypt and decrypt against cat and dd, the CPU
    seconds against one thread's, `many` threads (all the machine's processors) against 8."""
    out = os.path.join(root, "out")
    container = os.path.join(root, "dec", "big.qvn")
    os.makedirs(os.path.dirname(container))
    run([qvn, "encrypt", "-q", "-p", pw, "-o", container, src])
    enc_prep = lambda: remove(src + ".qvn", out)
    dec_prep = lambda: remove(container[:-4], out)
    qvn_encrypt = [qvn, "encrypt", "-q", "-p", pw, src]
    # The goal against dd is for tmpfs at all cores: there dd runs twice in the alternation, the
    # second time as the A/A control of that ratio close to 1.
    dd_goal = place == "tmpfs" and not suffix
    group = [("cat", cat(src, out), enc_prep), ("dd", dd(src, out), enc_prep), ("qvn", qvn_encrypt, enc_prep)]
    if dd_goal:
        group.append(("dd again", dd(src, out), enc_prep))
    t = alternate(group, runs)
    # On two cores the cipher's share cannot hide behind the copy as well as on many.
    table.ratio(f"qvn encrypt / cat, 1 GiB, {place}{suffix}", t["qvn"], t["cat"], ("<=", 1.7 if suffix else 1.5))
    if dd_goal:
        aa = t["dd again"].wall / t["dd"].wall
        table.ratio(f"qvn encrypt / dd bs=1M, 1 GiB, {place}{suffix}", t["qvn"], t["dd"], ("<=", 1.05), aa)
        table.control(f"dd bs=1M / dd bs=1M, {place}{suffix}", t["dd again"], t["dd"])
    else:
        table.ratio(f"qvn encrypt / dd bs=1M, 1 GiB, {place}{suffix}", t["qvn"], t["dd"],
                    None if suffix else "tmpfs goal; disk shown")
    table.ratio(f"  cat / dd bs=1M, {place}{suffix}", t["cat"], t["dd"])
    # Apart from the group above. One thread's CPU seconds for the same work spread by more than
    # half from run to run on a shared machine (1 GiB on tmpfs: 1.06 to 1.9 s on the same
    # processor within a minute), the threads' own (an average over the processors they run on)
    # by less than a fifth: one thread runs on each processor in turn, in nearly twice as many
    # runs as the other rows, rounded up to a whole number of turns over the processors (9 runs
    # of 15 processors measured 9 of them, at their moment: 0.83 to 1.53 s for the same GiB on
    # the disk one round after the other).
    turn = len(processors())
    one_runs = -(-(2 * runs - 1) // turn) * turn
    t1 = alternate([("cat", cat(src, out), enc_prep), ("qvn", qvn_encrypt, enc_prep),
                    ("qvn1", Rotated([qvn, "encrypt", "-q", "--threads", "1", "-p", pw, src]), enc_prep)],
                   one_runs, warm_up=False)
    table.ratio(f"qvn encrypt --threads 1 / cat, 1 GiB, {place}{suffix}, {n_runs(one_runs)}", t1["qvn1"], t1["cat"])
    table.cpu_ratio(f"qvn encrypt, default threads / --threads 1, 1 GiB, {place}{suffix}, {n_runs(one_runs)}",
                    t1["qvn"], t1["qvn1"], ("<=", 1.3))
    if many > 8:
        # On two cores both counts are held to the two processors, so that the comparison is one
        # of two like commands, its goal at its figure: all the runs there too (of three, two slow
        # runs of one command have doubled its median).
        many_argv = [qvn, "encrypt", "-q", "--threads", str(many), "-p", pw, src]
        eight = [qvn, "encrypt", "-q", "--threads", "8", "-p", pw, src]
        # --threads 8 twice: the A/A control of this "no slower" goal.
        t8 = alternate([("eight", eight, enc_prep), ("many", many_argv, enc_prep), ("eight again", eight, enc_prep)],
                       runs, warm_up=False)
        table.ratio(f"qvn encrypt --threads {many} / --threads 8, 1 GiB, {place}{suffix}",
                    t8["many"], t8["eight"], ("<=", 1.0), t8["eight again"].wall / t8["eight"].wall)
        table.control(f"--threads 8 / --threads 8, 1 GiB, {place}{suffix}", t8["eight again"], t8["eight"])
    # (The binaries and the page cache are warm from the encrypt groups: no warm-up runs. dd,
    # which judges no goal here, only with QV_BENCH_ALL.)
    group = [("cat", cat(container, out), dec_prep), ("qvn", [qvn, "decrypt", "-q", "-p", pw, container], dec_prep)]
    if ALL:
        group.append(("dd", dd(container, out), dec_prep))
    t = alternate(group, runs, warm_up=False)
    table.ratio(f"qvn decrypt / cat, 1 GiB, {place}{suffix}", t["qvn"], t["cat"], ("<=", 1.7 if suffix else 1.5))
    if ALL:
        table.ratio(f"qvn decrypt / dd bs=1M, 1 GiB, {place}{suffix}", t["qvn"], t["dd"])
    if place == "tmpfs" and not suffix:
        peak, _ = peak_kib([qvn, "encrypt", "-q", "--threads", "8", "-p", pw, src])
        remove(src + ".qvn")
        calls = syscall_counts(qvn_encrypt)
        remove(src + ".qvn")
        table.figure("qvn encrypt, 1 GiB, 8 threads: peak memory", f"{peak / 1024:.1f} MiB",
                     f"< 16 MiB: {'met' if peak < 16 * 1024 else 'NOT met'}")
        count = lambda *names: sum(calls.get(name, 0) for name in names)
        table.figure("qvn encrypt, 1 GiB: reads, writes, futex calls (p and v forms too)",
                     f"{count('read', 'pread64', 'readv', 'preadv', 'preadv2')}, "
                     f"{count('write', 'pwrite64', 'writev', 'pwritev', 'pwritev2')}, {count('futex')}")
    remove(os.path.dirname(container), out)


def program_rows(table, qvn, root, pw, src, suffix, runs):
    """1 GiB on tmpfs: qvn against openssl enc (-aes-256-ctr, -bf-ecb), age and, with
    QV_BENCH_ALL, gpg -c and ccrypt."""
    all_cores = not suffix
    container = os.path.join(root, "dec", "big.qvn")
    os.makedirs(os.path.dirname(container))
    run([qvn, "encrypt", "-q", "-p", pw, "-o", container, src])
    plain = container[:-4]
    home = os.path.join(root, "gnupg")
    os.makedirs(home, mode=0o700)
    key = os.path.join(root, "age-key")
    run(["age-keygen", "-o", key])
    recipient = subprocess.run(["age-keygen", "-y", key], check=True, capture_output=True,
                               text=True).stdout.strip()
    bf = ["openssl", "enc", "-provider", "legacy", "-provider", "default", "-bf-ecb",
          "-nopad", "-nosalt", "-K", KEY_HEX]
    aes = ["openssl", "enc", "-aes-256-ctr", "-nosalt", "-K", AES_KEY_HEX, "-iv", AES_IV_HEX]
    peer = os.path.join(root, "peer")
    prep = lambda: remove(src + ".qvn", peer)
    qvn_run = ("qvn", [qvn, "encrypt", "-q", "-p", pw, src], prep)
    # The one-thread programs against all cores only: on two they are the same. openssl's
    # Blowfish (9 s a GiB, a third of it the goal far from the figure) in a group of its own,
    # one run unless QV_BENCH_ALL, after a warm-up: taken cold, just after openssl's own 1 GiB
    # was written, qvn decrypt took 1.46 s there (at this code and at the last), 0.7 s warm.
    t = alternate([qvn_run, ("aes", aes + ["-in", src, "-out", peer], prep),
                   ("age", ["age", "-e", "-r", recipient, "-o", peer, src], prep)], runs)
    table.ratio(f"qvn encrypt / openssl enc -aes-256-ctr, 1 GiB{suffix}", t["qvn"], t["aes"], ("<", 1))
    table.ratio(f"qvn encrypt / age -e, 1 GiB{suffix}", t["qvn"], t["age"], ("<", 1))
    bf_runs = runs if ALL else 1
    if all_cores:
        t = alternate([qvn_run, ("bf", bf + ["-in", src, "-out", peer], prep)], bf_runs)
        table.ratio(f"qvn encrypt / openssl enc -bf-ecb, 1 GiB, {n_runs(bf_runs)}", t["qvn"], t["bf"], ("<=", 0.15))
    if all_cores and ALL:
        # The slow ones, without a goal: three runs, the page cache being warm already.
        t = alternate([qvn_run, ("gpg", ["gpg", "--homedir", home, "--batch", "--yes", "--quiet",
                                         "--pinentry-mode", "loopback", "--passphrase-file", pw,
                                         "--cipher-algo", "AES256", "-c", "-o", peer, src], prep),
                       ("ccrypt", ["sh", "-c", 'exec ccrypt -e -k "$0" < "$1" > "$2"', pw, src, peer],
                        prep)], min(runs, 3), warm_up=False)
        table.ratio("qvn encrypt / gpg -c (AES-256), 1 GiB, 3 runs", t["qvn"], t["gpg"])
        table.ratio("qvn encrypt / ccrypt, 1 GiB, 3 runs", t["qvn"], t["ccrypt"])

    run(aes + ["-in", src, "-out", peer + ".aes"])
    run(["age", "-e", "-r", recipient, "-o", peer + ".age", src])
    prep = lambda: remove(plain, peer)
    qvn_run = ("qvn", [qvn, "decrypt", "-q", "-p", pw, container], prep)
    t = alternate([qvn_run, ("aes", aes + ["-d", "-in", peer + ".aes", "-out", peer], prep),
                   ("age", ["age", "-d", "-i", key, "-o", peer, peer + ".age"], prep)], runs, warm_up=False)
    table.ratio(f"qvn decrypt / openssl enc -d -aes-256-ctr, 1 GiB{suffix}", t["qvn"], t["aes"], ("<", 1))
    table.ratio(f"qvn decrypt / age -d, 1 GiB{suffix}", t["qvn"], t["age"], ("<", 1))
    if all_cores:
        run(bf + ["-in", src, "-out", peer + ".bf"])
        t = alternate([qvn_run, ("bf", bf + ["-d", "-in", peer + ".bf", "-out", peer], prep)], bf_runs)
        table.ratio(f"qvn decrypt / openssl enc -d -bf-ecb, 1 GiB, {n_runs(bf_runs)}", t["qvn"], t["bf"], ("<=", 0.15))
    remove(os.path.dirname(container), peer, peer + ".bf", peer + ".aes", peer + ".age", home, key)


def stream_rows(table, qvn, pw, src, suffix, runs):
    """`encrypt -` of 1 GiB read from a pipe and written into one, against cat through a pipe."""
    t = alternate([("qvn", ["bash", "-c", 'set -o pipefail; cat "$0" | "$1" encrypt -q -p "$2" - | cat > /dev/null',
                            src, qvn, pw], lambda: None),
                   ("cat", ["bash", "-c", 'set -o pipefail; cat "$0" | cat > /dev/null', src], lambda: None)], runs)
    table.ratio(f"cat big | qvn encrypt - | cat / cat big | cat, 1 GiB{suffix}", t["qvn"], t["cat"], ("<=", 1.5))


def batch(table, qvn, pw, folder, count, size, label, place, suffix, count_calls, runs):
    """A batch of many files: qvn encrypt against cp -r of the folder."""
    copy = folder + ".copy"
    prep = lambda: ([remove(p) for p in glob.glob(os.path.join(folder, "*.qvn"))], remove(copy))
    qvn_many = [qvn, "encrypt", "-q", "-p", pw, os.path.join(folder, "f*")]
    t = alternate([("cp", ["cp", "-r", folder, copy], prep), ("qvn", qvn_many, prep)], runs)
    goal = (1.3 if size <= 1024 else 2.0) if suffix else 1.5
    table.ratio(f"qvn encrypt / cp -r, {label}, {place}{suffix}", t["qvn"], t["cp"], ("<=", goal))
    table.figure(f"  time a file, {place}{suffix}", f"{t['qvn'].wall / count * 1e6:.0f} us",
                 other=f"cp -r {t['cp'].wall / count * 1e6:.0f} us")
    if count_calls:
        one = syscall_counts([qvn, "encrypt", "-q", "-p", pw, os.path.join(folder, "f00000")])
        prep()
        many = syscall_counts(qvn_many)
        prep()
        per_file = {k: (many.get(k, 0) - one.get(k, 0)) / (count - 1) for k in many}
        detail = ", ".join(f"{v:.0f} {k}" for k, v in sorted(per_file.items(), key=lambda kv: -kv[1])
                           if v >= 0.5)
        table.figure("  system calls a 1 KiB file", f"{sum(per_file.values()):.0f}", detail)


def wipe_rows(table, qvn, pw, pristine, place, suffix, runs):
    """encrypt -w of 1,000 files of 100 KiB against encrypt followed by wipe of the same files,
    and against shred -u of them. Each run starts from a fresh copy of `pristine`, written
    through to the disk first (the copy's write-back would otherwise fall into the timed run);
    without a warm-up, each run's files being new. On the disk, where 3,000 syncs make a run last
    seconds, 3 runs unless QV_BENCH_ALL."""
    work = pristine + ".work"

    def prep():
        remove(work)
        shutil.copytree(pristine, work)  # (written through by alternate's sync)

    files = os.path.join(work, "f*")
    wipe = [qvn, "encrypt", "-w", "-q", "--no-warn", "-p", pw, files]
    group = [("w", wipe, prep),
             ("ew", ["sh", "-c", 'q=$0 p=$1; shift; "$q" encrypt -q -p "$p" "$@" && "$q" wipe -f -q --no-warn "$@"',
                     qvn, pw, files], prep),
             ("shred", ["find", work, "-type", "f", "-exec", "shred", "-u", "{}", "+"], prep)]
    if place == "tmpfs":
        # On tmpfs qvn and shred -u come close: encrypt -w once more, as the A/A control (shown
        # only: "ahead of" is a strict goal, not lifted by the spread).
        group.append(("w again", wipe, prep))
    t = alternate(group, runs if ALL or place == "tmpfs" else min(runs, 3), warm_up=False)
    remove(work)
    what = f"1,000 files of 100 KiB, {place}{suffix}"
    table.ratio(f"qvn encrypt -w / encrypt, then wipe, {what}", t["w"], t["ew"], ("<=", 1.2))
    table.ratio(f"qvn encrypt -w / shred -u, {what}", t["w"], t["shred"], ("<", 1))
    if "w again" in t:
        table.control(f"qvn encrypt -w / qvn encrypt -w, {what}", t["w again"], t["w"])
    if not suffix:
        table.figure("  passes: qvn 1 (0xAA, 0x55, 0x00, each synced); shred -u 3 (random, each synced)", "")


def memory_rows(table, qvn, root, pw, passes):
    """Peak memory of encrypt -r -q -f of 1,000,000 empty files in 1,000 folders and of 10,000 in
    10 (folders of the same size, so that only the count differs), made once on tmpfs (a
    million containers of 17 bytes hold about 4 GiB of it, a page each)."""
    trees = []
    for count, folders in ((10_000, 10), (1_000_000, 1000)):
        tree = os.path.join(root, f"tree-{count}")
        for d in range(folders):
            folder = os.path.join(tree, f"d{d:03d}")
            os.makedirs(folder)
            for i in range(count // folders):
                os.close(os.open(os.path.join(folder, f"f{i:03d}"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
        trees.append((count, tree))
    for n, (suffix, cpus) in enumerate(passes):
        PIN[:] = ["taskset", "-c", cpus] if cpus else []
        peaks = {}
        for count, tree in trees:
            say(f"peak memory of encrypt -r, {count:,} empty files, tmpfs{suffix}")
            peaks[count], wall = peak_kib([qvn, "encrypt", "-r", "-q", "-f", "-p", pw, tree])
            if n + 1 < len(passes):
                # The next pass makes its outputs anew, as this one did: replacing a million
                # outputs (each synced before the rename) would take twice as long.
                subprocess.run(["find", tree, "-name", "*.qvn", "-delete"], check=True)
            what = f"qvn encrypt -r -q -f, {count:,} empty files in {count // 1000:,} folders, tmpfs{suffix}: peak memory"
            goal = f"<= 16 MiB: {'met' if peaks[count] <= 16 * 1024 else 'NOT met'}" if count > 10_000 else ""
            table.figure(what, f"{peaks[count] / 1024:.1f} MiB", goal, f"in {wall:.1f} s")
        table.figure(f"  peak memory, 1,000,000 files / 10,000{suffix}", f"{peaks[1_000_000] / peaks[10_000]:.2f}")
    PIN[:] = []
    for _, tree in trees:
        subprocess.run(["rm", "-rf", tree], check=True)


SMALL_LOOP = 20  # runs of one small file timed as one sample


def small_files(table, qvn, root, pw, place, suffix, runs):
    """One file of 4 KiB and one of 256 KiB: the default threads against --threads 1 (the
    threads must cost nothing where one file does not need them), and the default against itself
    as the A/A control of that goal. A run takes a few milliseconds, where a millisecond of the
    machine's drift would decide: each sample is a loop of SMALL_LOOP runs (each on a file of its
    own, so that no output is replaced), the three commands alternating loop by loop, and the
    figure is a run's share of the median loop."""
    samples = 2 * max(runs, 5) + 1
    for size, label in ((4096, "4 KiB"), (256 * 1024, "256 KiB")):
        sources = [os.path.join(root, f"one-{size}-{i:02d}") for i in range(SMALL_LOOP)]
        for source in sources:
            with open(source, "wb") as f:
                f.write(os.urandom(size))
        prep = lambda: remove(*(source + ".qvn" for source in sources))
        loop = lambda *options: [[qvn, "encrypt", "-q", *options, "-p", pw, source] for source in sources]
        t = alternate([("qvn", loop(), prep), ("qvn1", loop("--threads", "1"), prep), ("qvn again", loop(), prep)],
                      samples)
        what = f"one file of {label}, {place}{suffix}, medians of {samples} loops of {SMALL_LOOP}"
        table.ratio(f"qvn encrypt / --threads 1, {what}", t["qvn"], t["qvn1"], ("<=", 1.05),
                    t["qvn again"].wall / t["qvn"].wall)
        table.control(f"qvn encrypt / qvn encrypt, {what}", t["qvn again"], t["qvn"])
        remove(*sources)


HEADER = ("measurement", "qvn", "other", "ratio", "cpu qvn / other", "goal")


# The run's last lines of a figure a group, and the names --combine gives their rows.
GROUP_LINES = [("== steal time of the virtual machine", "steal time of the machine")] + [
    (f"== {counter.line}", counter.note) for counter in COUNTERS]


def read_run(path):
    """The rows of one run's output (its Markdown table): {(measurement, nth): (value, goal, verdict)},
    in their order, and the run's lines of time and steal time. value is the ratio, or the figure
    of a row without one; verdict is MET, WITHIN_NOISE, NOT_MET or None."""
    rows, notes, in_table = {}, {}, False
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("== the same as Markdown"):
                in_table = True
            elif in_table and line.startswith("| ") and not line.startswith("| measurement |"):
                cells = [c.strip().replace("\\|", "|").replace("&nbsp;", " ")
                         for c in re.split(r"(?<!\\)\|", line)[1:-1]]
                what, ours, _, ratio, _, goal = (cells + [""] * 6)[:6]
                verdict = None
                found = re.fullmatch(r"(.*?): ((met within noise|met|NOT met)\b.*)", goal)
                if found:
                    goal, verdict = found.group(1), found.group(2)
                # A name may stand twice in a run (the lines under each batch): the nth of a name
                # is matched with the nth of the same name in the other runs.
                what = what.rstrip()
                nth = sum(1 for name, _ in rows if name == what)
                rows[(what, nth)] = (ratio or ours, goal, verdict)
            elif line.startswith("== bench.py took "):
                in_table = False
                notes["time of the run (bench.py)"] = line.split()[3] + " s"
            else:
                for start, note in GROUP_LINES:
                    if line.startswith(start):
                        for entry in line.split(": ", 1)[1].split(", "):
                            name, _, value = entry.partition(" ")
                            notes[f"{note}, group {name}"] = value
    if not rows:
        sys.exit(f"bench.py --combine: {path}: no table of a finished run (== the same as Markdown)")
    return rows, notes


def median_text(values):
    """The median of figures that share a unit ("1.02", "7.9 MiB", "0.3 %"), or nothing."""
    parsed = [re.fullmatch(r"(-?[0-9.]+)(.*)", v) for v in values if v]
    if not parsed or not all(parsed) or len({p.group(2) for p in parsed}) != 1:
        return ""
    numbers = [float(p.group(1)) for p in parsed]
    digits = max(len(p.group(1).partition(".")[2]) for p in parsed)
    return f"{statistics.median(numbers):.{digits}f}{parsed[0].group(2)}"


def combine(paths):
    """One Markdown table of several runs' outputs: each row's figure in every run, their median,
    the goal, and in how many runs it was met (and how many of those only within the A/A
    control's spread). Rows appear in the order of the first run that has them."""
    runs = [read_run(path) for path in paths]
    names = []
    for rows, _ in runs:
        names += [name for name in rows if name not in names]
    print("| measurement | " + " | ".join(f"run {i + 1}" for i in range(len(runs))) + " | median | goal | met |")
    print("|" + "---|" * (len(runs) + 4))
    cell = lambda text: "&nbsp;" * (len(text) - len(text.lstrip(" "))) + text.lstrip(" ").replace("|", "\\|")
    for key in names:
        found = [rows.get(key) for rows, _ in runs]
        values = [row[0] if row else "" for row in found]
        goals = {row[1] for row in found if row and row[1]}
        verdicts = [row[2] for row in found if row and row[2]]
        if not verdicts and len(goals) > 1:
            # Not a goal but a figure of each run's own (an older output's other figure): beside
            # each run's value.
            values = [f"{row[0]} ({row[1]})" if row and row[1] else v for row, v in zip(found, values)]
            goals = set()
        met = ""
        if verdicts:
            count = sum(1 for v in verdicts if not v.startswith(NOT_MET))
            noisy = sum(1 for v in verdicts if v.startswith(WITHIN_NOISE))
            met = f"met in {count} of {len(verdicts)}" + (f" ({noisy} within noise)" if noisy else "")
        print("| " + " | ".join(cell(c) for c in [key[0], *values, median_text(values), " / ".join(sorted(goals)), met])
              + " |")
    notes = []
    for _, run_notes in runs:
        notes += [name for name in run_notes if name not in notes]
    for name in notes:
        values = [run_notes.get(name, "") for _, run_notes in runs]
        print("| " + " | ".join(cell(c) for c in [name, *values, median_text(values), "", ""]) + " |")


def main():
    if sys.argv[1:2] == ["--combine"]:
        if len(sys.argv) < 3:
            sys.exit("usage: bench.py --combine LOG...")
        combine(sys.argv[2:])
        return
    began = time.perf_counter()
    qvn, disk_dir, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    crypto_json = sys.argv[4] if len(sys.argv) > 4 else None
    table = Table()
    cores = len(os.sched_getaffinity(0))
    wait = reporting_wait_ms()
    if wait is not None:
        table.figure("free page reporting: a block of free memory reported once free for", f"{wait} ms",
                     other="min_free_ms; see docs/performance.md")
    only = [g for g in os.environ.get("QV_BENCH_ONLY", "").replace(",", " ").split() if g]
    unknown = [g for g in only if g not in GROUPS]
    if unknown:
        sys.exit(f"bench.py: QV_BENCH_ONLY: no group {' '.join(unknown)} (groups: {' '.join(GROUPS)})")
    wanted = lambda group: not only or group in only

    if crypto_json and not only:
        with open(crypto_json) as f:
            data = json.load(f)
        # The medians of the repetitions (or the single runs of an older file).
        rate = {b.get("run_name", b["name"]): b["bytes_per_second"] for b in data["benchmarks"]
                if "bytes_per_second" in b and b.get("aggregate_name", "median") == "median"}
        mhz = data["context"].get("mhz_per_cpu", 0)
        ours, theirs = rate["Blowfish_Ours_ProcessBlocks"], rate["Blowfish_OpenSSL_ecb_encrypt"]
        r = ours / theirs
        table.rows.append(("Blowfish, one thread: ProcessBlocks / OpenSSL BF_ecb_encrypt (bench_crypto, medians of 9)",
                           f"{ours / 1e6:.0f} MB/s", f"{theirs / 1e6:.0f} MB/s", f"{1 / r:.2f}", "",
                           f">= 3x: {'met' if r >= 3 else 'NOT met'} ({r:.1f}x)"))
        if mhz:
            table.figure("  cycles a byte at the nominal clock", f"{mhz * 1e6 / ours:.1f}",
                         other=f"OpenSSL {mhz * 1e6 / theirs:.1f}, {mhz} MHz")

    os.makedirs(disk_dir, exist_ok=True)
    shm = tempfile.mkdtemp(prefix="quillvane-bench-", dir="/dev/shm") if os.path.isdir("/dev/shm") else None
    disk = tempfile.mkdtemp(prefix="files-", dir=disk_dir)
    passes = [("", None)]
    two = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2])
    if cores > 2:
        passes.append((", 2 cores", two))
    wanted_cores = os.environ.get("QV_BENCH_CORES", "")
    if wanted_cores == "all":
        passes = passes[:1]
    elif wanted_cores == "2":
        passes = passes[1:] or passes

    def each_pass(group, text, body):
        """body(suffix, cores) at each pass, pinned as the pass asks."""
        with Group(group):
            for suffix, cpus in passes:
                PIN[:] = ["taskset", "-c", cpus] if cpus else []
                say(f"{text}{suffix}")
                body(suffix, 2 if cpus else cores)
            PIN[:] = []

    try:
        places = [("tmpfs", shm), ("disk", disk)] if shm else [("disk", disk)]
        for place, root in places:
            first = place == places[0][0]
            pw = os.path.join(root, "pw")
            with open(pw, "w") as f:
                f.write(PASSWORD)
            big = os.path.join(root, "big")
            if wanted("gib") or (first and any(wanted(g) for g in ("programs", "age", "stream"))):
                say(f"1 GiB on {place}")
                write_random(big, GIB)
            if wanted("gib"):
                each_pass("gib", f"1 GiB on {place}: qvn encrypt and decrypt against cat and dd",
                          lambda suffix, _: one_gib(table, qvn, root, pw, big, place, suffix, cores, runs))
            if first and wanted("programs"):
                each_pass("programs", f"1 GiB on {place}: qvn against the other programs",
                          lambda suffix, _: program_rows(table, qvn, root, pw, big, suffix, runs))
            if first and wanted("age") and passes[0][1] is None:
                with Group("age"):
                    say(f"1 GiB on {place}: qvn --format age against age")
                    age_rows(qvn, root, pw, big, table, runs)
            if first and wanted("stream"):
                each_pass("stream", "1 GiB through a pipe: qvn encrypt - against cat",
                          lambda suffix, _: stream_rows(table, qvn, pw, big, suffix, runs))
            remove(big)
            if wanted("batch"):
                for count, size, label in ((10000, 1024, "10,000 files of 1 KiB"),
                                           (1000, 100 * 1024, "1,000 files of 100 KiB")):
                    folder = os.path.join(root, f"set-{size}")
                    make_files(folder, count, size)
                    each_pass("batch", f"{label} on {place}: qvn encrypt against cp -r",
                              lambda suffix, _: batch(table, qvn, pw, folder, count, size, label, place, suffix,
                                                      ALL and size == 1024 and first and not suffix, runs))
                    remove(folder)
            if wanted("wipe"):
                pristine = os.path.join(root, "wipe-set")
                make_files(pristine, 1000, 100 * 1024)
                each_pass("wipe", f"1,000 files of 100 KiB on {place}: encrypt -w against encrypt, wipe and shred -u",
                          lambda suffix, _: wipe_rows(table, qvn, pw, pristine, place, suffix, runs))
                remove(pristine)
            if first and wanted("small"):
                each_pass("small", f"one small file on {place}: the default threads against one",
                          lambda suffix, _: small_files(table, qvn, root, pw, place, suffix, runs))
        if shm and wanted("memory"):
            with Group("memory"):
                memory_rows(table, qvn, shm, os.path.join(shm, "pw"), passes)
    finally:
        remove(disk)
        if shm:
            remove(shm)

    elapsed = time.perf_counter() - began
    spent = ", ".join(f"{name} {seconds:.0f} s" for name, seconds in SPENT.items())
    print()
    print(f"== summary: medians of {n_runs(runs)}, each group of commands alternating run by run; "
          f"{cores} processors available")
    table.print(HEADER)
    print()
    print("== the same as Markdown")
    table.print_markdown(HEADER)
    print()
    print(f"== bench.py took {elapsed:.0f} s ({spent})")
    print("== steal time of the virtual machine (/proc/stat), each group: "
          + ", ".join(f"{name} {steal_text(name)}" for name in SPENT))
    for counter in COUNTERS:
        print(f"== {counter.line}, each group: " + ", ".join(f"{name} {counter.shown(name)}" for name in SPENT))


if __name__ == "__main__":
    main()
