# SPDX-License-Identifier: MIT
"""Runs qvn, alone or under the recorder (recorder.c), and reads what the recorder logged."""
import os
import shutil
import subprocess
import tempfile
import urllib.parse
from dataclasses import dataclass, field

PASSWORD = b"crash-test-password\n"
NUMERIC = {"seq", "tid", "n", "ret", "err", "ino", "dir", "isdir", "tmpfile", "created", "parent",
           "oldparent", "off", "len", "data", "size", "mode", "at", "injected", "flags"}


class Call(dict):
    """One logged call: its fields by name (numbers as ints), and .index, its place in the log."""

    def __getattr__(self, key):
        return self.get(key)

    def ok(self):
        return self["ret"] >= 0 and not self.get("injected")

    def __str__(self):
        shown = [f"{self['kind']} {self['label']}"]
        for key in ("off", "len", "size", "ret"):
            if key in self:
                shown.append(f"{key}={self[key]}")
        if self.get("err"):
            shown.append(f"errno={self['err']}")
        if self.get("injected"):
            shown.append("(injected)")
        return f"#{self.index} " + " ".join(shown)


@dataclass
class Recording:
    args: list
    rc: int
    stdout: bytes
    stderr: bytes
    calls: list = field(default_factory=list)
    data: bytes = b""

    def written(self, call):
        """The bytes that a logged write gave its file."""
        return self.data[call["data"]:call["data"] + call["ret"]]


def parse_log(text):
    calls = []
    for line in text.splitlines():
        call = Call()
        for part in line.split("\t"):
            key, _, value = part.partition("=")
            value = urllib.parse.unquote(value)
            call[key] = int(value, 0) if key in NUMERIC else value
        call.index = len(calls)
        calls.append(call)
    return calls


class Qvn:
    """The program under test, the recorder, the password file, and a scratch folder for both."""

    def __init__(self, qvn, recorder, scratch=None):
        self.qvn = os.path.abspath(qvn)
        self.recorder = os.path.abspath(recorder)
        base = scratch or (("/dev/shm" if os.access("/dev/shm", os.W_OK) else None))
        self.scratch = tempfile.mkdtemp(prefix="qv-crash-", dir=base)
        self.password = os.path.join(self.scratch, "password")
        with open(self.password, "wb") as f:
            f.write(PASSWORD)
        self.env = dict(os.environ)
        for key in ("QV_THREADS", "QV_FORMAT", "QV_NAMED_OUTPUTS"):
            self.env.pop(key, None)
        # Under AddressSanitizer the recorder comes before the sanitizer's runtime.
        asan = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def folder(self, name):
        path = os.path.join(self.scratch, name)
        shutil.rmtree(path, ignore_errors=True)
        os.mkdir(path)
        return path

    def remove(self, folder):
        shutil.rmtree(folder, ignore_errors=True)

    def run(self, args, cwd, env=None, timeout=120):
        """qvn alone: (exit status, stdout, stderr)."""
        full = dict(self.env, **(env or {}))
        p = subprocess.run([self.qvn] + args, cwd=cwd, env=full, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def record(self, args, cwd, fail=None, env=None, timeout=120):
        """qvn under the recorder, logging what lies in cwd; fail: (kind, label, n, errno)."""
        logs = tempfile.mkdtemp(prefix="log-", dir=self.scratch)
        log, data = os.path.join(logs, "calls"), os.path.join(logs, "data")
        extra = {"QV_REC_LOG": log, "QV_REC_DATA": data, "QV_REC_ROOT": os.path.realpath(cwd),
                 "LD_PRELOAD": self.recorder}
        if fail is not None:
            extra["QV_REC_FAIL"] = "|".join(str(part) for part in fail)
        extra.update(env or {})
        rc, out, err = self.run(args, cwd, extra, timeout)
        text = open(log, encoding="ascii").read() if os.path.exists(log) else ""
        data_bytes = open(data, "rb").read() if os.path.exists(data) else b""
        shutil.rmtree(logs, ignore_errors=True)
        return Recording(args, rc, out, err, parse_log(text), data_bytes)

    def decrypted(self, path):
        """The plain bytes of a container, or None when qvn does not take it."""
        rc, out, _ = self.run(["decrypt", "-p", self.password, "-c", "-q", "--", path],
                              os.path.dirname(path))
        return out if rc == 0 else None


def snapshot(folder):
    """What the folder holds: {name: (inode, bytes)} of its regular files."""
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        with open(path, "rb") as f:
            files[name] = (st.st_ino, f.read())
    return files
