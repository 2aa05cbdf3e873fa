# SPDX-License-Identifier: MIT
"""Every state that a power cut could leave of one folder, rebuilt from a recording.

The model, a simple and conservative one in the manner of the published crash-consistency tools:
- The folder and each file in it are objects. A file's operations are its writes, truncations
  and allocations (an O_TRUNC open included); the folder's are its entries made, renamed and
  removed (an O_CREAT that made a file, a link, a rename, an unlink), a rename within the folder
  being one operation.
- A power cut may come after any call of the recording (every prefix of it).
- An object's operations up to its last fsync or fdatasync before the cut are on the disk
  (sync and syncfs: every object's). Of those after it, any first part may have reached the
  disk too, in the order they were made: each object keeps its own order, but nothing orders
  one object against another, so the objects' choices are combined in every way.
- A file made in the run is empty until some of its operations are on the disk.
Within one file, writes are taken to reach the disk in their order (the file systems this runs on
may reorder a file's pages: the model is simpler than they are there). Attributes (mode, owner,
times) are not modelled.
"""
import itertools
from dataclasses import dataclass, field


@dataclass(eq=False)
class Obj:
    """A file or the folder: what it held before the run, its operations, its syncs."""
    name: str
    initial: object
    ops: list = field(default_factory=list)     # (call index, operation)
    syncs: list = field(default_factory=list)   # call indices
    failed_syncs: list = field(default_factory=list)

    def choices(self, cut):
        """How many of the operations before the cut may be on the disk: a range."""
        made = sum(1 for i, _ in self.ops if i < cut)
        last_sync = max((i for i in self.syncs if i < cut), default=-1)
        synced = sum(1 for i, _ in self.ops if i < last_sync)
        return range(synced, made + 1)


def apply_file(content, ops):
    data = bytearray(content)
    for op in ops:
        kind = op[0]
        if kind == "write":
            _, offset, payload = op
            if len(data) < offset:
                data.extend(bytes(offset - len(data)))
            data[offset:offset + len(payload)] = payload
        elif kind == "truncate":
            size = op[1]
            del data[size:]
            data.extend(bytes(size - len(data)))
        elif kind == "extend":
            if len(data) < op[1]:
                data.extend(bytes(op[1] - len(data)))
    return bytes(data)


def apply_folder(entries, ops):
    names = dict(entries)
    for op in ops:
        kind = op[0]
        if kind == "add":
            names[op[1]] = op[2]
        elif kind == "remove":
            names.pop(op[1], None)
        elif kind == "move":
            _, old, new = op
            if old in names:
                names[new] = names.pop(old)
        elif kind == "exchange":
            _, a, b = op
            names[a], names[b] = names.get(b), names.get(a)
    return names


class Model:
    """The folder's objects as a recording built them, and the states they allow."""

    def __init__(self, recording, folder_ino, before):
        """before: the folder's files at the start, {name: (inode, bytes)}."""
        self.folder = Obj(".", {})
        self.files = []
        self.by_ino = {}
        self._contents = {}
        for name, (ino, content) in before.items():
            obj = self._file(ino, name, content)
            self.folder.initial[name] = obj
        self.folder_ino = folder_ino
        self.originals = dict(self.folder.initial)
        for call in recording.calls:
            if call.ok():
                self._take(call, recording)
            elif call["kind"] in ("fsync", "fdatasync") and call.get("ino") is not None:
                target = self.folder if call["ino"] == folder_ino else self.by_ino.get(call["ino"])
                if target is not None:
                    target.failed_syncs.append(call.index)
        # A file made in the run is named in reports after the name it was given.
        names = dict(self.folder.initial)
        made = [obj for obj in self.files if obj not in self.originals.values()]
        for _, op in self.folder.ops:
            names = apply_folder(names, [op])
            for name, obj in names.items():
                if any(obj is m for m in made) and not obj.name.startswith("new ") and not name.startswith("."):
                    obj.name = f"new {name}"

    def _file(self, ino, name, content=b""):
        obj = Obj(name, content)
        self.files.append(obj)
        self.by_ino[ino] = obj
        return obj

    def _in_folder(self, call, key="parent"):
        if call.get(key) != self.folder_ino:
            raise ValueError(f"{call}: outside the folder under test")

    def _take(self, call, recording):
        i, kind = call.index, call["kind"]
        if kind == "open":
            if call.get("isdir"):
                return
            if call.get("created"):
                obj = self._file(call["ino"], call["label"])
                if not call.get("tmpfile"):
                    self._in_folder(call)
                    self.folder.ops.append((i, ("add", call["name"], obj)))
            elif call["flags"] & 0o1000:  # O_TRUNC
                self.by_ino[call["ino"]].ops.append((i, ("truncate", 0)))
        elif kind in ("write", "pwrite", "pwritev", "writev"):
            if call["ret"] > 0:
                self.by_ino[call["ino"]].ops.append((i, ("write", call["off"], recording.written(call))))
        elif kind == "ftruncate":
            self.by_ino[call["ino"]].ops.append((i, ("truncate", call["size"])))
        elif kind == "fallocate":
            mode = call["mode"]
            if mode & 2:  # FALLOC_FL_PUNCH_HOLE
                self.by_ino[call["ino"]].ops.append((i, ("write", call["at"], bytes(call["size"]))))
            elif not mode & 1:  # without FALLOC_FL_KEEP_SIZE the size may grow
                self.by_ino[call["ino"]].ops.append((i, ("extend", call["at"] + call["size"])))
        elif kind in ("fsync", "fdatasync"):
            target = self.folder if call.get("dir") else self.by_ino[call["ino"]]
            if call.get("dir") and call["ino"] != self.folder_ino:
                return
            target.syncs.append(i)
        elif kind in ("sync", "syncfs"):
            for obj in self.files + [self.folder]:
                obj.syncs.append(i)
        elif kind == "link":
            self._in_folder(call)
            self.folder.ops.append((i, ("add", call["name"], self.by_ino[call["ino"]])))
        elif kind == "rename":
            self._in_folder(call)
            self._in_folder(call, "oldparent")
            op = "exchange" if call["flags"] & 2 else "move"
            self.folder.ops.append((i, (op, call["oldname"], call["name"])))
        elif kind == "unlink":
            self._in_folder(call)
            self.folder.ops.append((i, ("remove", call["name"])))
        elif kind == "mkdir":
            raise ValueError(f"{call}: folders made in the run are not modelled")

    def objects(self):
        return [self.folder] + self.files

    def states(self, count):
        """Every distinct state, as (cut, choice): choice gives each object how many of its
        operations are on the disk. count: the number of calls recorded."""
        seen = set()
        objects = self.objects()
        for cut in range(count + 1):
            ranges = [obj.choices(cut) for obj in objects]
            for choice in itertools.product(*ranges):
                if choice not in seen:
                    seen.add(choice)
                    yield cut, choice

    def build(self, choice):
        """The state: its names now, each file's bytes when asked for."""
        objects = self.objects()
        kept = {id(obj): n for obj, n in zip(objects, choice)}
        names = apply_folder(self.folder.initial, [op for _, op in self.folder.ops[:kept[id(self.folder)]]])
        return State(self, names, kept)

    def content(self, obj, n):
        """A file's bytes with its first n operations on the disk (kept once made)."""
        key = (id(obj), n)
        if key not in self._contents:
            self._contents[key] = apply_file(obj.initial, [op for _, op in obj.ops[:n]])
        return self._contents[key]

    def describe(self, cut, choice):
        """What a state left out, object by object, for a report."""
        parts = []
        for obj, n in zip(self.objects(), choice):
            made = sum(1 for i, _ in obj.ops if i < cut)
            if n < made:
                parts.append(f"{obj.name}: {n} of its {made} operations on the disk")
        return "; ".join(parts) or "everything on the disk"


class State:
    """One state a power cut may leave: the folder's names, and the files' bytes."""

    def __init__(self, model, names, kept):
        self.model, self.names, self.kept = model, names, kept

    def content(self, obj):
        return self.model.content(obj, self.kept[id(obj)])

    def at(self, name):
        """The bytes at a name, or None where no entry is."""
        obj = self.names.get(name)
        return None if obj is None else self.content(obj)

    def named(self, obj):
        return any(o is obj for o in self.names.values())
