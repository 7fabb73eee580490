#!/usr/bin/env python3
"""The program allocates nothing: every buffer is static.

Usage: no_heap_use.py PATH-TO-B64EXTRACT PATH-TO-VALGRIND

Runs the program under valgrind on the sample message (named, and on a pipe) and
on a fatal path, each in a fresh directory, and requires valgrind's heap summary
to count no allocation at all, the C++ and C libraries' included. Skipped
(status 77) when PATH-TO-VALGRIND is not a program, as when the build did not
find valgrind.
"""

import os
import re
import subprocess
import sys

import support

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "examples", "sample.eml")
SUMMARY = re.compile(rb"total heap usage: ([\d,]+) allocs")


def heap_allocations(valgrind, program, args, stdin_bytes=None):
    with support.scratch("heap") as folder:
        result = subprocess.run(
            [valgrind, "--error-exitcode=99", program, *args],
            cwd=folder,
            input=stdin_bytes,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            timeout=120,
        )
    if result.returncode == 99:
        return None, result.stderr
    found = SUMMARY.search(result.stderr)
    return (int(found.group(1).replace(b",", b"")) if found else None), result.stderr


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    # Each run changes into a folder of its own: the program's path is the caller's.
    program, valgrind = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.access(valgrind, os.X_OK):
        return support.skip("valgrind was not found when the build was configured")
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    runs = [
        ("sample, named", [os.path.abspath(SAMPLE)], None),
        ("sample, on a pipe", [], sample),
        ("missing source file", ["/nonexistent/message.eml"], None),
    ]
    failures = 0
    for label, args, stdin_bytes in runs:
        count, log = heap_allocations(valgrind, program, args, stdin_bytes)
        if count != 0:
            failures += 1
            print("FAIL %s: %s allocations" % (label, "unknown" if count is None else count))
            print(log.decode("utf-8", "replace"))
        else:
            print("ok   %s: no allocation" % label)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
