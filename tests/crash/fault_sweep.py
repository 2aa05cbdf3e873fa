# SPDX-License-Identifier: MIT
"""The fault sweep: a short encrypt -w and decrypt -w of one file, in both formats, at one
thread and the default (and .qvn with named staged outputs), each run again with one of its recorded calls made to fail (EIO, ENOSPC,
EINTR where a call may return it), call after call. Each such run must lose nothing (the source
whole, or a whole, correct output and the source wiped only after the output was synced: the
order and the crash states of crash_test.py, on the failed run) and leave nothing behind; and
either exit 1 with a message that names the file, or exit 0 with the whole result (the call was
tried again, as after EINTR, or the run did without it, as without a folder's descriptor, a close
of a file only read, or work done ahead that is done again in its turn).

usage: fault_sweep.py QVN RECORDER
"""
import concurrent.futures
import errno
import os
import sys

from cases import Case, Check
from crash_test import crash_faults
from recording import Qvn, snapshot

# What each kind of call is made to fail with.
WRITES = (errno.EIO, errno.ENOSPC, errno.EINTR)
ERRNOS = {
    "open": (errno.EIO, errno.ENOSPC),
    "read": (errno.EIO, errno.EINTR), "pread": (errno.EIO, errno.EINTR),
    "write": WRITES, "pwrite": WRITES, "pwritev": WRITES, "writev": WRITES,
    "ftruncate": (errno.EIO,), "fallocate": (errno.ENOSPC, errno.EIO),
    "fsync": (errno.EIO, errno.ENOSPC), "fdatasync": (errno.EIO, errno.ENOSPC),
    "syncfs": (errno.EIO,), "sync": (),
    "link": (errno.EIO, errno.ENOSPC), "rename": (errno.EIO, errno.ENOSPC),
    "unlink": (errno.EIO,), "mkdir": (errno.ENOSPC,),
    "close": (errno.EIO, errno.EINTR),
}

SIZE = 100 * 1024  # parts read and written in several calls, a wipe in several writes a pass
CASES = [Case(way, fmt, threads, {"notes.txt": SIZE})
         for fmt in ("qvn", "age") for threads in (1, 0) for way in ("encrypt", "decrypt")]
CASES += [Case(way, "qvn", threads, {"notes.txt": SIZE}, named=True)
          for threads in (1, 0) for way in ("encrypt", "decrypt")]


# Faults of today's program that the sweep finds and that are not of durability, each to be
# taken out of this table once mended: (way, kind, label, n, what happens). Nothing may be lost
# there either: only the way the run ends is let pass.
KNOWN = []  # (a failing close of the source aborted qvn once: it is that file's failure now)
seen_known = set()


def known(case, fail, rc):
    """The known fault that this signal's end is, or None."""
    for entry in KNOWN:
        if entry[:4] == (case.way,) + tuple(fail[:3]) and rc == -6:
            seen_known.add(entry)
            return entry
    return None


def injections(recording):
    """(kind, label, n, errno) for every recorded call and each of its failures."""
    for call in recording.calls:
        for error in ERRNOS.get(call["kind"], (errno.EIO,)):
            yield call["kind"], call["label"], call["n"], error


def judge(q, case, folder, plain, before, recording, fail):
    """What the failed run broke, as messages; None when the call was not reached."""
    if not any(c.get("injected") for c in recording.calls):
        return None
    faults = []
    rc, err = recording.rc, recording.stderr.decode(errors="replace").strip()
    if rc < 0 or rc >= 128:
        if known(case, fail, rc) is None:
            faults.append(f"ended by a signal (exit status {rc}): {err[-200:]}")
    elif rc not in (0, 1):
        faults.append(f"exit status {rc}")
    elif rc == 1 and not any(name in err for name in case.sources() + case.outputs()):
        faults.append(f"no message naming the file: {err!r}")
    check = Check(case, q, folder, plain, before, recording)
    faults += check.replay_faults()
    faults += check.final_faults(complete=rc == 0)
    faults += [f"order: {f}" for f in check.order_faults()]
    faults += [f"crash: {f}" for f in crash_faults(check)[0]]
    return faults


def sweep_one(q, index, case, fail):
    folder, plain = case.prepare(q, f"sweep{index}")
    before = snapshot(folder)
    recording = q.record(case.args(q), folder, fail=fail)
    faults = judge(q, case, folder, plain, before, recording, fail)
    q.remove(folder)
    return faults, recording


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    q = Qvn(argv[1], argv[2])
    runs = failed = unreached = anyway = broken = 0
    try:
        plan = []
        for i, case in enumerate(CASES):
            folder, _ = case.prepare(q, f"clean{i}")
            clean = q.record(case.args(q), folder)
            if clean.rc != 0 or not clean.calls:
                print(f"FAIL {case}: the run without a failure exits {clean.rc}, {len(clean.calls)} calls recorded")
                broken += 1
                continue
            plan += [(case, fail) for fail in injections(clean)]
        workers = min(4, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            results = [pool.submit(sweep_one, q, i, case, fail) for i, (case, fail) in enumerate(plan)]
            for (case, fail), result in zip(plan, results):
                faults, recording = result.result()
                runs += 1
                if faults is None:
                    unreached += 1
                    continue
                anyway += recording.rc == 0
                if faults:
                    failed += 1
                    kind, label, n, error = fail
                    print(f"FAIL {case}: {kind} {label} (call {n} of its kind there) -> "
                          f"{errno.errorcode[error]}: exit {recording.rc}, "
                          f"stderr {recording.stderr.decode(errors='replace').strip()[-160:]!r}")
                    for fault in faults:
                        print(f"     {fault}")
    finally:
        q.close()
    for entry in KNOWN:
        print(f"{'known fault' if entry in seen_known else 'known fault no longer seen (take it out of KNOWN)'}: "
              f"{entry[0]}, {entry[1]} of {entry[2]} (call {entry[3]}): {entry[4]}")
    print(f"{runs} runs with a failing call: {unreached} did not reach it (the run took another "
          f"way), {anyway} were done all the same (exit 0)")
    print(f"{runs - failed} passed, {failed + broken} failed")
    return 1 if failed or broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
