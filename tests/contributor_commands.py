#!/usr/bin/env python3
"""The commands HACKING.md prints, as a contributor would run them from the root
of the repository.

Usage: contributor_commands.py SOURCE_DIR BUILD_DIR CTEST

- Every script of the repository that HACKING.md prints as a command (at the
  start of a line of a code block, or of a code span that holds more than the
  path, or after &&, |, ; or leading VARIABLE=value words) can be run by its
  path: it is executable and its #! line names an interpreter that is there. A
  code span that holds a path alone names the file and is not checked.
- Every `ctest ... -R REGEX` it prints selects at least one test of BUILD_DIR.
- `tests/e2e_cases.py --write-seeds fuzz/extraction_corpus`, run on a copy of
  the committed seeds, writes no copy of one of them under another name.

Prints one line per problem and a summary line; exits 0 when there is none.
"""

from __future__ import annotations

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SCRIPT_FOLDERS = ("tests/", "scripts/", "bench/", ".ci/", "cmake/")
SEPARATORS = {"&&", "||", "|", ";"}


def printed_code(markdown: str) -> list[tuple[str, bool]]:
    """The code of the page: each line of a fenced block, and each code span of the
    prose (a span may run over a line end), with whether it came from a block."""
    code, prose, fenced = [], [], False
    for line in markdown.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif fenced:
            code.append((line, True))
        else:
            prose.append(line)
    spans = re.findall(r"`([^`]+)`", "\n".join(prose))
    return code + [(" ".join(span.split()), False) for span in spans]


def command_words(code: str) -> list[list[str]]:
    """The words of each command of a line of code: split at the shell's separators,
    without leading VARIABLE=value words or a comment."""
    try:
        words = shlex.split(code, comments=True)
    except ValueError:  # an unbalanced quote in a span of prose: not a command
        return []
    commands, current = [], []
    for word in words:
        if word in SEPARATORS:
            commands.append(current)
            current = []
        elif current or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=\S*", word):
            current.append(word)
    return [command for command in commands + [current] if command]


def printed_scripts(markdown: str, source: str) -> set[str]:
    """The repository's scripts that the page prints as commands."""
    scripts = set()
    for code, fenced in printed_code(markdown):
        for words in command_words(code):
            path = words[0]
            alone = len(words) == 1 and code.strip() == path
            if (
                path.startswith(SCRIPT_FOLDERS)
                and os.path.isfile(os.path.join(source, path))
                and (fenced or not alone)
            ):
                scripts.add(path)
    return scripts


def script_problem(source: str, path: str) -> str | None:
    """Why the script cannot be run by its path, or None."""
    full = os.path.join(source, path)
    with open(full, "rb") as f:
        first = f.readline().decode("utf-8", "replace").strip()
    if not first.startswith("#!"):
        return f"{path}: no #! line"
    interpreter = first[2:].split()
    if interpreter[0] == "/usr/bin/env" and len(interpreter) > 1:
        if shutil.which(interpreter[1]) is None:
            return f"{path}: {interpreter[1]} (from its #! line) is not on PATH"
    elif not os.access(interpreter[0], os.X_OK):
        return f"{path}: its interpreter {interpreter[0]} is missing"
    if not os.access(full, os.X_OK):
        return f"{path}: not executable (mode {os.stat(full).st_mode & 0o777:o})"
    return None


def ctest_selections(markdown: str) -> set[str]:
    """The regular expressions of the page's `ctest ... -R REGEX` commands."""
    chosen = set()
    for code, _ in printed_code(markdown):
        for words in command_words(code):
            if words[0] == "ctest" and "-R" in words[:-1]:
                chosen.add(words[words.index("-R") + 1])
    return chosen


def tests_selected(ctest: str, build: str, regex: str) -> int:
    listed = subprocess.run(
        [ctest, "--test-dir", build, "-N", "-R", regex], capture_output=True, text=True
    )
    found = re.search(r"^Total Tests: (\d+)$", listed.stdout, re.M)
    return int(found.group(1)) if found else 0


def seed_copies(source: str) -> list[str]:
    """Rewrites a copy of the committed seeds as HACKING.md prints it; returns each
    file it added that holds the same bytes as a committed seed, or why it failed."""
    committed = os.path.join(source, "fuzz", "extraction_corpus")
    with tempfile.TemporaryDirectory(prefix="b64extract-seeds-") as scratch:
        folder = os.path.join(scratch, "extraction_corpus")
        shutil.copytree(committed, folder)
        before = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                before[f.read()] = name
        try:
            subprocess.run(
                [os.path.join(source, "tests", "e2e_cases.py"), "--write-seeds", folder],
                check=True,
                stdout=subprocess.DEVNULL,
            )
        except (OSError, subprocess.CalledProcessError) as error:
            return [f"the command failed: {error}"]
        copies = []
        for name in sorted(set(os.listdir(folder)) - set(before.values())):
            with open(os.path.join(folder, name), "rb") as f:
                seed = f.read()
            if seed in before:
                copies.append(f"wrote {name}, a copy of {before[seed]}")
        return copies


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        print(f"usage: {argv[0]} SOURCE_DIR BUILD_DIR CTEST", file=sys.stderr)
        return 2
    source, build, ctest = argv[1:]
    with open(os.path.join(source, "HACKING.md"), encoding="utf-8") as f:
        hacking = f.read()
    problems = []
    scripts = printed_scripts(hacking, source)
    for path in sorted(scripts):
        problem = script_problem(source, path)
        if problem is not None:
            problems.append(problem)
    selections = ctest_selections(hacking)
    for regex in sorted(selections):
        if tests_selected(ctest, build, regex) == 0:
            problems.append(f"ctest -R {regex}: selects no test")
    for copy in seed_copies(source):
        problems.append(f"--write-seeds on the committed seeds: {copy}")
    for problem in problems:
        print(f"FAIL {problem}")
    print(
        f"{len(scripts)} scripts, {len(selections)} ctest selections and the seeds checked: "
        + ("all passed" if not problems else f"{len(problems)} problems")
    )
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
