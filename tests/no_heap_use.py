#!/usr/bin/env python3
"""The program allocates nothing: every buffer is static.

Usage: no_heap_use.py PATH-TO-B64EXTRACT PATH-TO-VALGRIND

Runs the program under valgrind on the sample message (named, and on a pipe; its
list on a pseudo-terminal in the C and a UTF-8 locale, where the program reads
the locale) and on a fatal path, each in a fresh directory, and requires valgrind's heap summary
to count no allocation at all, the C++ and C libraries' included. Skipped
(status 77) when PATH-TO-VALGRIND is not a program, as when the build did not
find valgrind.
"""

import os
import pty
import re
import subprocess
import sys

import support

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "examples", "sample.eml")
SUMMARY = re.compile(rb"total heap usage: ([\d,]+) allocs")


def heap_allocations(valgrind, program, args, stdin_bytes=None, locale=None):
    """locale: None, standard output to /dev/null; else the value of LANG, with
    LC_ALL and LC_CTYPE unset, and standard output on a pseudo-terminal."""
    options = dict(stdout=subprocess.DEVNULL)
    if locale is not None:
        master, terminal = pty.openpty()
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("LC_ALL", "LC_CTYPE", "LANG")}
        options = dict(stdout=terminal, env={**environment, "LANG": locale})
    try:
        with support.scratch("heap") as folder:
            result = subprocess.run(
                [valgrind, "--error-exitcode=99", program, *args],
                cwd=folder,
                input=stdin_bytes,
                stderr=subprocess.PIPE,
                timeout=120,
                **options,
            )
    finally:
        if locale is not None:
            # The few lines the program wrote fit in the terminal's buffer.
            os.close(terminal)
            os.close(master)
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
        ("sample, named", [os.path.abspath(SAMPLE)], None, None),
        ("sample, on a pipe", [], sample, None),
        ("sample, list on a terminal, C locale", [os.path.abspath(SAMPLE)], None, "C"),
        ("sample, list on a terminal, UTF-8 locale", [os.path.abspath(SAMPLE)], None, "C.UTF-8"),
        ("missing source file", ["/nonexistent/message.eml"], None, None),
    ]
    failures = 0
    for label, args, stdin_bytes, locale in runs:
        count, log = heap_allocations(valgrind, program, args, stdin_bytes, locale)
        if count != 0:
            failures += 1
            print("FAIL %s: %s allocations" % (label, "unknown" if count is None else count))
            print(log.decode("utf-8", "replace"))
        else:
            print("ok   %s: no allocation" % label)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
