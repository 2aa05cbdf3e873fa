#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a command on a pseudo-terminal and types PASSPHRASE at each passphrase prompt.

Usage: age_tty.py PASSPHRASE COMMAND [ARGS...]; exits with the command's status (99 when it
hangs). The terminal's text goes to standard error."""
import os
import pty
import select
import signal
import sys


def main():
    passphrase = sys.argv[1].encode()
    command = sys.argv[2:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    seen = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            sys.stderr.buffer.write(seen)
            return 99
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        seen += data
        sys.stderr.buffer.write(data)
        if b"passphrase" in seen.lower() and seen.rstrip().endswith(b":"):
            os.write(fd, passphrase + b"\n")
            seen = b""
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
