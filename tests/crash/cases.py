# SPDX-License-Identifier: MIT
"""A run to check: which command, on which files, and what its outcome must be."""
import os
import random
from dataclasses import dataclass, field

import rules
from recording import snapshot
from replay import Model


@dataclass
class Case:
    way: str                      # encrypt, decrypt or wipe
    fmt: str = "qvn"              # qvn or age (age with the least work factor)
    threads: int = 0              # 0: the default
    sizes: dict = field(default_factory=lambda: {"a": 3000})
    replaced: tuple = ()          # inputs whose output is there before the run (-f replaces it)
    named: bool = False           # outputs made as hidden named files (QV_NAMED_OUTPUTS)
    passes: int = 1

    def __str__(self):
        parts = [self.way]
        if self.way != "wipe":
            parts.append(self.fmt)
            parts.append(f"--threads {self.threads}" if self.threads else "default threads")
        else:
            parts.append(f"--passes {self.passes}")
        if self.named:
            parts.append("named outputs")
        parts.append("files " + ",".join(f"{n}:{s}" for n, s in self.sizes.items()))
        if self.replaced:
            parts.append("replacing " + ",".join(self.replaced))
        return " ".join(parts)

    @property
    def ext(self):
        return ".age" if self.fmt == "age" else ".qvn"

    def sources(self):
        return [n + self.ext if self.way == "decrypt" else n for n in self.sizes]

    def outputs(self):
        if self.way == "wipe":
            return [None] * len(self.sizes)
        return [n if self.way == "decrypt" else n + self.ext for n in self.sizes]

    def env(self):
        return {"QV_NAMED_OUTPUTS": "1"} if self.named else {}

    def args(self, q):
        if self.way == "wipe":
            return ["wipe", "-f", "-q", "--no-warn", "--passes", str(self.passes), "--"] + self.sources()
        args = [self.way, "-w", "-f", "-q", "--no-warn", "-p", q.password, "--threads", str(self.threads)]
        if self.way == "encrypt" and self.fmt == "age":
            args += ["--format", "age", "--work-factor", "1"]
        return args + ["--"] + self.sources()

    def prepare(self, q, name, variant=1):
        """A new folder with the case's inputs; returns (folder, the plain bytes by name)."""
        folder = q.folder(name)
        rnd = random.Random(variant)
        plain = {n: rnd.randbytes(size) for n, size in self.sizes.items()}
        for n, data in plain.items():
            with open(os.path.join(folder, n), "wb") as f:
                f.write(data)
        if self.way == "decrypt":
            args = ["encrypt", "-k", "-q", "-p", q.password]
            if self.fmt == "age":
                args += ["--format", "age", "--work-factor", "1"]
            rc, _, err = q.run(args + ["--"] + list(plain), folder)
            if rc != 0:
                raise RuntimeError(f"could not make the containers: {err.decode(errors='replace')}")
            for n in plain:
                os.unlink(os.path.join(folder, n))
        for n in self.replaced:
            output = n if self.way == "decrypt" else n + self.ext
            with open(os.path.join(folder, output), "wb") as f:
                f.write(b"an older file at the output's name\n")
        return folder, plain


class Check:
    """One run of a case and what it must leave: built from the folder before the run, the
    recording and the folder after it."""

    def __init__(self, case, q, folder, plain, before, recording):
        self.case, self.q, self.folder, self.plain = case, q, folder, plain
        self.before, self.recording = before, recording
        self.model = Model(recording, os.stat(folder).st_ino, before)
        self.after = {n: c for n, (_, c) in snapshot(folder).items()}

    def whole(self, output_name, plain_bytes):
        """A test of an output's bytes: the plain file itself, or the container the run made
        (which decrypts to it, as checked once on the folder after the run)."""
        if self.case.way == "decrypt":
            return lambda got: got == plain_bytes
        final = self.after.get(output_name)
        return lambda got: final is not None and got == final

    def groups(self):
        """For each input, what every state must hold one of: [(name, bytes or test)]."""
        groups = []
        for name, source, output in zip(self.case.sizes, self.case.sources(), self.case.outputs()):
            if output is None:
                continue
            original = self.before[source][1]
            groups.append((f"{source} or its output", [(source, original), (output, self.whole(output, self.plain[name]))]))
            if name in self.case.replaced:
                older = self.before[output][1]
                groups.append((f"{output}, old or new", [(output, older), (output, self.whole(output, self.plain[name]))]))
        return groups

    def source_objects(self):
        return [self.model.originals[s] for s in self.case.sources()]

    def replay_faults(self):
        """Where the recording, replayed whole, does not give the folder as the run left it: a
        call that changed the folder was not recorded (and every other check would be blind
        to it)."""
        full = self.model.build(tuple(len(obj.ops) for obj in self.model.objects()))
        replayed = {name: full.content(obj) for name, obj in full.names.items() if obj is not None}
        if replayed == self.after:
            return []
        differ = sorted(n for n in set(replayed) | set(self.after) if replayed.get(n) != self.after.get(n))
        return [f"the recording replayed does not give the folder after the run: {differ} differ"]

    def order_faults(self):
        """What the recorded order breaks, as messages."""
        faults = []
        for source, output in zip(self.source_objects(), self.case.outputs()):
            if output is not None:
                faults.append(rules.output_before_source(self.model, source, output))
            faults.append(rules.wipe_order(self.model, source, self.case.passes))
        return [f for f in faults if f]

    def final_faults(self, complete):
        """What the folder after the run breaks; complete: every file was to be done."""
        faults = []
        expected = set(self.case.sources()) | {o for o in self.case.outputs() if o}
        extra = sorted(set(self.after) - expected)
        if extra:
            faults.append(f"left behind: {extra}")
        for name, source, output in zip(self.case.sizes, self.case.sources(), self.case.outputs()):
            kept = self.after.get(source) == self.before[source][1]
            done = output is not None and self._whole_after(output, self.plain[name])
            if complete and source in self.after:
                faults.append(f"{source} is still there")
            if output is None:
                continue
            # A failed run leaves no part of an output: none, the older file, or a whole one.
            older = self.before.get(output, (None, None))[1]
            if not done and complete:
                faults.append(f"{output} is not whole")
            elif not done and output in self.after and self.after[output] != older:
                faults.append(f"{output} is there but not whole")
            if not kept and not done:
                faults.append(f"{source} lost: neither it nor a whole {output} is left")
        return faults

    def _whole_after(self, output, plain_bytes):
        got = self.after.get(output)
        if got is None:
            return False
        if self.case.way == "decrypt":
            return got == plain_bytes
        return self.q.decrypted(os.path.join(self.folder, output)) == plain_bytes

