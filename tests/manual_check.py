#!/usr/bin/env python3
"""Checks of the manual pages and of the installation.

Usage: manual_check.py CHECK SOURCE_DIR BUILD_DIR CMAKE [EMULATOR [ARGUMENT ...]]

CHECK is one of the names in CHECKS at the end. A program built for another
processor runs through EMULATOR with its arguments. Each check prints what it found
wrong and exits 1, or exits 0 when all is well, or prints why and exits 77
(skipped) when a tool it needs is not installed.
"""

from __future__ import annotations

import codecs
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import support

# The pages, under the source folder as written and under the build folder as
# installed: with the version and the maintainer filled in. The program's page
# comes first; the other is b64extract-check's.
PAGE = Path("doc/b64extract.1")
CHECK_PAGE = Path("doc/b64extract-check.1")
PAGES = [PAGE, CHECK_PAGE]
CHANGELOG = Path("package/changelog")

# What an install into an empty prefix must create: nothing else.
INSTALLED = {"bin/b64extract", "bin/b64extract-check", "share/man/man1/b64extract.1",
             "share/man/man1/b64extract-check.1"}

# The program's page's sections, in order, as man prints their headings.
SECTIONS = [
    "NAME",
    "SYNOPSIS",
    "DESCRIPTION",
    "EXIT STATUS",
    "DIAGNOSTICS",
    "ENVIRONMENT",
    "FILES",
    "EXAMPLES",
    "BUGS AND LIMITS",
    "SECURITY",
    "WINDOWS",
    "REPORTING BUGS",
    "AUTHORS",
    "SEE ALSO",
]
CHECK_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                  "EXAMPLES", "SEE ALSO"]
PAGE_WIDTH = 80  # man's line width for the rendering check

# The program's messages are found as every string literal of its sources that
# holds two words. Each must be the first argument of one of these routines,
# which print it with what they add: the perror forms add ": " and the system's
# description of errno. A message passed to any other routine, or a routine here
# that the sources no longer call, fails the check, so that a renamed or new
# printing routine cannot drop its messages from it unseen.
SOURCE_DIRS = ["driver", "base64", "platform"]
PRINTING_CALLS = {
    "printf": "",
    "fputs": "",
    "fatal_error": "",
    "fatal_with_name": "",
    "print_with_name": "",
    "perror": ": %s",
    "fatal_system_error": ": %s",
    "fatal_system_error_with_name": ": %s",
}
# Comments, string literals and character literals, in the order they start.
TOKEN = re.compile(r"""//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'""", re.S)
MESSAGE_LIKE = re.compile(r"[A-Za-z]{2,} +[A-Za-z%]")
# The call whose first argument starts where this text ends.
CALL_BEFORE = re.compile(r"\b(\w+)\s*\(\s*$")
CONVERSION = re.compile(r"%[-+ #0-9.]*[a-z]")
EMULATOR: list[str] = []  # the command the built program runs through, if any


class Skip(Exception):
    pass


def need(tool: str) -> str:
    path = shutil.which(tool)
    if path is None:
        raise Skip(f"{tool} is not installed")
    return path


def run(argv: list, **options) -> subprocess.CompletedProcess:
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **options)


def tool_output_problems(result: subprocess.CompletedProcess, what: str) -> list[str]:
    """A lint passes only with status 0 and nothing printed."""
    problems = []
    if result.returncode != 0:
        problems.append(f"{what} exited with status {result.returncode}")
    for line in (result.stdout + result.stderr).splitlines():
        problems.append(f"{what}: {line}")
    return problems


def check_groff_lint(source: Path, build: Path, cmake: str) -> list[str]:
    groff = need("groff")
    return [problem for page in PAGES for problem in tool_output_problems(
        run([groff, "-ww", "-man", "-z", build / page]), f"groff -ww {page.name}")]


def check_mandoc_lint(source: Path, build: Path, cmake: str) -> list[str]:
    mandoc = need("mandoc")
    return [problem for page in PAGES for problem in tool_output_problems(
        run([mandoc, "-T", "lint", build / page]), f"mandoc -T lint {page.name}")]


def check_man_renders(source: Path, build: Path, cmake: str) -> list[str]:
    man = need("man")
    problems = page_render_problems(man, source, build, PAGE, SECTIONS)
    return problems + page_render_problems(man, source, build, CHECK_PAGE, CHECK_SECTIONS)


def page_render_problems(man: str, source: Path, build: Path, page: Path,
                         sections: list[str]) -> list[str]:
    """The page renders with man, in its sections and width, with the changelog's
    version in its footer; the program's page also names the maintainer."""
    title = page.stem.upper() + "(1)"
    # man-db's sandbox cannot start in some containers; the page is our own.
    environment = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH=str(PAGE_WIDTH),
                       MAN_DISABLE_SECCOMP="1", LC_ALL="C.UTF-8")
    result = run([man, "-l", build / page], env=environment)
    problems = [f"man -l {page.name}: {line}" for line in result.stderr.splitlines()]
    if result.returncode != 0:
        return problems + [f"man -l {page.name} exited with status {result.returncode}"]
    lines = result.stdout.splitlines()
    if not lines or not lines[0].startswith(title):
        problems.append(f"first line is not the {title} title: {lines[:1]}")
    headings = [line for line in lines if re.fullmatch(r"[A-Z][A-Z ]*", line)]
    if headings != sections:
        problems.append(f"{page.name}: sections {headings}, expected {sections}")
    for number, line in enumerate(lines, 1):
        if len(line) > PAGE_WIDTH:
            problems.append(f"{page.name}: line {number} is wider than {PAGE_WIDTH} columns: "
                            f"{line!r}")
    # The footer and REPORTING BUGS carry the top entry of the changelog.
    version, maintainer = changelog_top(source)
    if not lines or not re.match(rf"b64extract {re.escape(version)}\s", lines[-1]):
        problems.append(f"{page.name}: the footer {lines[-1:]} does not begin with "
                        f"b64extract {version}")
    if re.search(r"@\w+@", "\n".join(lines)):
        problems.append(f"a placeholder is left in {page.name}")
    if page != PAGE:
        return problems
    reporting = " ".join(" ".join(section(lines, lambda l: re.fullmatch(r"[A-Z][A-Z ]*", l),
                                          "REPORTING BUGS")).split())
    if maintainer not in reporting:
        problems.append(f"REPORTING BUGS does not name {maintainer!r}: {reporting!r}")
    return problems


def changelog_top(source: Path) -> tuple[str, str]:
    """The version and the maintainer of the changelog's top entry."""
    text = (source / CHANGELOG).read_text()
    version = re.match(r"b64extract \(([^)]+)\)", text).group(1)
    maintainer = re.search(r"^ -- (.+ <[^>]+>)  ", text, re.M).group(1)
    return version, maintainer


def check_install(source: Path, build: Path, cmake: str) -> list[str]:
    with support.scratch("install") as prefix:
        result = run([cmake, "--install", build, "--prefix", prefix])
        if result.returncode != 0:
            return [f"cmake --install failed: {result.stdout}{result.stderr}"]
        root = Path(prefix)
        found = {str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir()}
        # A build without GMime (a cross build) has no b64extract-check to install,
        # nor its page.
        has_check = (build / "b64extract-check").exists()
        pages = PAGES if has_check else [PAGE]
        expected = INSTALLED if has_check else {
            name for name in INSTALLED if "b64extract-check" not in name}
        problems = [f"installed but not expected: {name}" for name in sorted(found - expected)]
        problems += [f"not installed: {name}" for name in sorted(expected - found)]
        if problems:
            return problems
        for built in pages:
            if (root / "share/man/man1" / built.name).read_bytes() != (build / built).read_bytes():
                problems.append(f"the installed {built.name} differs from {build / built}")
        program, check = root / "bin/b64extract", root / "bin/b64extract-check"
        for command in (program, check) if check.exists() else (program,):
            if not os.access(command, os.X_OK):
                problems.append(f"{command.relative_to(root)} is not executable")
        if problems:
            return problems
        # The sample's quoted-printable agenda.pdf is the one attachment not written.
        checked = run([check, source / "examples/sample.eml"]) if check.exists() else None
        if checked is not None and (checked.returncode != 1 or checked.stderr or checked.stdout != (
                f"{source / 'examples/sample.eml'}: agenda.pdf: not written: its encoding is "
                "quoted-printable, not base64 (line 61)\n")):
            problems.append(f"the installed b64extract-check on the sample: status "
                            f"{checked.returncode}, output {checked.stdout!r}{checked.stderr!r}")
        with support.scratch("run") as work:
            ran = run([*support.program_command(program, EMULATOR), source / "examples/sample.eml"],
                      cwd=work)
            if ran.returncode != 0 or "File complete" not in ran.stdout:
                problems.append(
                    f"the installed program on the sample: status {ran.returncode}, "
                    f"output {ran.stdout!r}{ran.stderr!r}"
                )
        man = shutil.which("man")
        if man is not None:  # `man b64extract` finds the page under the prefix
            environment = dict(
                os.environ, MANPATH=str(root / "share/man"), MAN_DISABLE_SECCOMP="1"
            )
            for built in pages:
                where = run([man, "-w", built.stem], env=environment)
                if where.stdout.strip() != str(root / "share/man/man1" / built.name):
                    problems.append(f"man -w {built.stem} gave {where.stdout!r}{where.stderr!r}")
        return problems


def literals(code: str):
    """(text, start, end) of each string literal, adjacent ones joined, comments skipped."""
    found = []
    for token in TOKEN.finditer(code):
        if not token.group().startswith('"'):
            continue
        text = codecs.decode(token.group()[1:-1], "unicode_escape")
        if found and not code[found[-1][2] : token.start()].strip():
            found[-1] = (found[-1][0] + text, found[-1][1], token.end())
        else:
            found.append((text, token.start(), token.end()))
    return found


def program_messages(source: Path) -> tuple[set[str], list[str]]:
    """The texts the program prints, conversions kept, trailing white space dropped;
    and the problems found on the way."""
    messages, problems, called = set(), [], set()
    for directory in SOURCE_DIRS:
        for path in sorted((source / directory).glob("*.[ch]*")):
            if path.name.endswith("_test.cc"):
                continue
            code = path.read_text()
            # Comments and literals blanked, so that a call is found before its text.
            plain = TOKEN.sub(lambda token: " " * len(token.group()), code)
            called.update(name for name in PRINTING_CALLS if re.search(rf"\b{name}\s*\(", plain))
            for text, start, _ in literals(code):
                if not MESSAGE_LIKE.search(text):
                    continue
                call = CALL_BEFORE.search(plain, 0, start)
                routine = call.group(1) if call else None
                if routine not in PRINTING_CALLS:
                    line = code.count("\n", 0, start) + 1
                    problems.append(f"{path.relative_to(source)}:{line}: the message {text!r} is "
                                    f"given to {routine or 'no call'}, not to a known printing "
                                    f"routine ({', '.join(PRINTING_CALLS)})")
                    continue
                messages.add((text + PRINTING_CALLS[routine]).rstrip())
    problems += [f"the sources no longer call {name}: its messages would not be checked"
                 for name in sorted(set(PRINTING_CALLS) - called)]
    return messages, problems


def section(lines: list[str], is_heading, name: str) -> list[str]:
    start = next(i for i, line in enumerate(lines) if is_heading(line) and name in line)
    end = next((i for i in range(start + 1, len(lines)) if is_heading(lines[i])), len(lines))
    return lines[start + 1 : end]


def check_diagnostics(source: Path, build: Path, cmake: str) -> list[str]:
    groff = need("groff")
    messages, problems = program_messages(source)
    if not messages:
        return problems + [f"no messages found in the sources under {SOURCE_DIRS}"]
    rendered = run([groff, "-man", "-Tutf8", "-P-cbou", build / PAGE]).stdout.splitlines()
    is_heading = lambda line: re.match(r"[A-Z]", line)  # headings start in column 1
    entries = [line.strip() for line in section(rendered, is_heading, "DIAGNOSTICS")]
    for message in sorted(messages):
        # A conversion stands for one word of the page, such as "name".
        pattern = "".join(
            r"\S+" if CONVERSION.fullmatch(piece) else re.escape(piece)
            for piece in re.split(f"({CONVERSION.pattern})", message)
        )
        if not any(re.fullmatch(pattern, entry) for entry in entries):
            problems.append(f"DIAGNOSTICS has no entry for {message!r}")
    # One entry per message, so the page lists none that the program does not print.
    roff = (source / PAGE).read_text().splitlines()
    tagged = section(roff, lambda l: l.startswith(".SH"), "DIAGNOSTICS").count(".TP")
    if tagged != len(messages):
        problems.append(
            f"DIAGNOSTICS has {tagged} entries, the program prints {len(messages)} messages"
        )
    return problems


CHECKS = {
    "groff_lint": check_groff_lint,
    "mandoc_lint": check_mandoc_lint,
    "man_renders": check_man_renders,
    "install": check_install,
    "diagnostics": check_diagnostics,
}


def main(argv: list[str]) -> int:
    if len(argv) < 5 or argv[1] not in CHECKS:
        choices = "|".join(CHECKS)
        print(f"usage: {argv[0]} {choices} SOURCE_DIR BUILD_DIR CMAKE [EMULATOR [ARGUMENT ...]]",
              file=sys.stderr)
        return 2
    name, source, build, cmake = argv[1], Path(argv[2]).resolve(), Path(argv[3]).resolve(), argv[4]
    EMULATOR[:] = argv[5:]
    try:
        problems = CHECKS[name](source, build, cmake)
    except Skip as reason:
        return support.skip(f"{name}: {reason}")
    for problem in problems:
        print(f"FAIL {name}: {problem}")
    print(f"{name}: {'passed' if not problems else f'{len(problems)} problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
