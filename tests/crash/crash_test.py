# SPDX-License-Identifier: MIT
"""The crash test: encrypt -w, decrypt -w (both formats, one thread and the default) and wipe
run under the recorder; each run's calls must come in the order that durability needs
(rules.py), and every state that a power cut could leave of its folder (replay.py) must keep
each input: its source whole, or a whole and correct output.

usage: crash_test.py QVN RECORDER
"""
import concurrent.futures
import sys

import rules
from cases import Case, Check
from recording import Qvn, snapshot

FILES = {"a": 3000, "b": 100, "c": 0, "d": 300 * 1024}
SMALL = {"a": 3000, "b": 100}

CASES = [Case(way, fmt, threads, FILES, replaced=("b",))
         for fmt in ("qvn", "age") for threads in (1, 0) for way in ("encrypt", "decrypt")]
CASES += [Case("encrypt", "qvn", 0, SMALL, replaced=("b",), named=True),
          Case("decrypt", "age", 0, SMALL, replaced=("b",), named=True),
          Case("wipe", sizes=FILES, passes=2)]

MOST_REPORTED = 4


def crash_faults(check):
    """Every state's faults (the first few), and how many distinct states there were."""
    model, calls = check.model, check.recording.calls
    groups = check.groups()
    sources = check.source_objects()
    faults, count = [], 0
    for cut, choice in model.states(len(calls)):
        count += 1
        state = model.build(choice)
        where = f"a power cut after {calls[cut - 1]}" if cut else "a power cut before any call"
        lost = [label for label, alternatives in groups if not rules.holds_one_of(state, alternatives)]
        lost += [f"{s.name}'s data (its name is gone, its bytes not overwritten)"
                 for s in sources if not rules.wiped_when_gone(state, s)]
        if lost and len(faults) < MOST_REPORTED:
            faults.append(f"{where}: lost {', '.join(lost)} [{model.describe(cut, choice)}]")
    return faults, count


def run_case(q, index, case):
    folder, plain = case.prepare(q, f"case{index}")
    before = snapshot(folder)
    recording = q.record(case.args(q), folder, env=case.env())
    faults = []
    if recording.rc != 0:
        faults.append(f"exit status {recording.rc}: {recording.stderr.decode(errors='replace').strip()}")
    check = Check(case, q, folder, plain, before, recording)
    # A recorder that saw nothing would pass every rule: each source's removal must be there.
    unseen = [s for s in case.sources() if not any(c["kind"] in ("unlink", "rename") and c.ok()
                                                  and c.get("name") == s for c in recording.calls)]
    if unseen:
        faults.append(f"the recorder saw no removal of {', '.join(unseen)}: it records nothing")
    faults += check.replay_faults()
    faults += check.final_faults(complete=True)
    faults += [f"order: {f}" for f in check.order_faults()]
    crashes, states = crash_faults(check)
    faults += [f"crash: {f}" for f in crashes]
    return case, len(recording.calls), states, faults


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    q = Qvn(argv[1], argv[2])
    failed = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            runs = [pool.submit(run_case, q, i, case) for i, case in enumerate(CASES)]
            for run in runs:
                case, calls, states, faults = run.result()
                print(f"{'FAIL' if faults else 'ok  '} {case}: {calls} calls, {states} crash states")
                for fault in faults:
                    print(f"     {fault}")
                failed += bool(faults)
    finally:
        q.close()
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
