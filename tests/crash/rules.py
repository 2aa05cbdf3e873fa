# SPDX-License-Identifier: MIT
"""What durability asks of a run: the order of its calls, and what every crash state must hold.

The order, for each source that a run wipes (encrypt -w, decrypt -w) or a wipe removes:
- before the source is first touched (written, truncated, its name removed or replaced), its
  output is at its name, the output's data were synced after its last write, and its folder was
  synced after the name was given, with no sync of either failing meanwhile;
- the wipe's overwrites each cover the whole file and are synced before the next one begins
  (0xAA, 0x55, 0x00 a pass), and the name is removed only after the last one was synced.
The states (replay.py): every input keeps its source whole or has a whole, correct output; a
replaced output is the old file or the new one; a name that the wipe removed leaves no data
behind that the wipe had not overwritten.
"""

from replay import apply_folder

FILLS = (0xAA, 0x55, 0x00)


def _entry_events(model):
    """The folder's operations as (call index, op)."""
    return model.folder.ops


def _synced_between(obj, after, before):
    return any(after < i < before for i in obj.syncs)


def first_touch(model, source):
    """The call index at which source (a file object) is first changed, or None."""
    touches = [i for i, _ in source.ops]
    names = dict(model.folder.initial)
    for i, op in _entry_events(model):
        if op[0] in ("remove", "move", "exchange", "add"):
            hit = [n for n in op[1:] if isinstance(n, str)]
            if any(names.get(n) is source for n in hit):
                touches.append(i)
        names = apply_folder(names, [op])
    return min(touches, default=None)


def output_before_source(model, source, output_name):
    """The output at its name, its data and its folder synced, before source is touched."""
    touched = first_touch(model, source)
    if touched is None:
        return None
    placed, obj = None, None
    names = dict(model.folder.initial)
    for i, op in _entry_events(model):
        if i >= touched:
            break
        names = apply_folder(names, [op])
        if names.get(output_name) is not obj:
            placed, obj = i, names.get(output_name)
    if obj is None or obj is source or any(o is obj for o in model.originals.values()):
        return f"{source.name} was touched at #{touched} before {output_name} was made"
    last_write = max((i for i, _ in obj.ops if i < touched), default=-1)
    # A sync that failed may have dropped what it was to write: a later one that succeeds does
    # not bring it back.
    failed = [i for o, since in ((obj, last_write), (model.folder, placed)) for i in o.failed_syncs
              if since < i < touched]
    if failed:
        return f"{source.name} was touched at #{touched} after the sync at #{failed[0]} failed"
    if not _synced_between(obj, last_write, touched):
        return f"{source.name} was touched at #{touched}, {output_name}'s data not synced since #{last_write}"
    if not _synced_between(model.folder, placed, touched):
        return (f"{source.name} was touched at #{touched}, the folder not synced since "
                f"{output_name} got its name at #{placed}")
    late = [i for i, _ in obj.ops if i > touched]
    if late:
        return f"{output_name} was written at #{late[0]}, after its source was touched at #{touched}"
    return None


def wipe_order(model, source, passes):
    """Each overwrite whole and synced before the next; the name removed after the last."""
    size = len(source.initial)
    writes = [(i, op) for i, op in source.ops]
    if any(op[0] != "write" for _, op in writes):
        return f"{source.name}: a wipe that truncates or allocates"
    runs = []  # [fill, first index, last index, covered set of ranges]
    for i, (_, offset, payload) in writes:
        fill = payload[0]
        if payload.count(fill) != len(payload):
            return f"{source.name}: a wipe write at #{i} that is not one fill byte"
        if not runs or runs[-1][0] != fill:
            runs.append([fill, i, i, []])
        runs[-1][2] = i
        runs[-1][3].append((offset, offset + len(payload)))
    for prev, nxt in zip(runs, runs[1:]):
        if not _synced_between(source, prev[2], nxt[1]):
            return (f"{source.name}: the overwrite with {prev[0]:#04x} was not synced before the "
                    f"overwrite with {nxt[0]:#04x} began at #{nxt[1]}")
    removed = next((i for i, op in _entry_events(model)
                    if op[0] == "remove" and _names_obj_before(model, i, op[1]) is source), None)
    if removed is None:
        return None
    if size > 0:
        fills = [r[0] for r in runs]
        if fills != list(FILLS) * passes:
            return f"{source.name}: removed after the overwrites {fills}, not {list(FILLS) * passes}"
        for fill, first, _, ranges in runs:
            if not _covers(ranges, size):
                return f"{source.name}: the overwrite with {fill:#04x} from #{first} does not cover the file"
        if not _synced_between(source, runs[-1][2], removed):
            return f"{source.name}: removed at #{removed} before its last overwrite was synced"
    late = [i for i, _ in writes if i > removed]
    if late:
        return f"{source.name}: written at #{late[0]} after its name was removed at #{removed}"
    return None


def _names_obj_before(model, index, name):
    ops = [op for i, op in _entry_events(model) if i < index]
    return apply_folder(model.folder.initial, ops).get(name)


def _covers(ranges, size):
    end = 0
    for a, b in sorted(ranges):
        if a > end:
            return False
        end = max(end, b)
    return end >= size


# ---- What every state must hold -----------------------------------------------------------

def holds_one_of(state, alternatives):
    """alternatives: [(name, expected bytes or a test of them)]; the state has one of them."""
    for name, want in alternatives:
        got = state.at(name)
        if got is not None and (want(got) if callable(want) else got == want):
            return True
    return False


def wiped_when_gone(state, source):
    """A source whose name is gone holds the last fill over its whole length."""
    if state.named(source):
        return True
    return state.content(source) == bytes(len(source.initial))
