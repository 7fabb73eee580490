"""What the test runners share: the program's limits, how to run the program
(directly, or through an emulator when it was built for another processor),
scratch folders, skipping, the README's shell blocks, and b64extract-check, the
accounting of every attachment.

The runners in tests/ import it by name (Python puts a script's own folder first
on its path); anything else puts tests/ on PYTHONPATH.
"""

from __future__ import annotations

import contextlib
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

# The exit status by which a runner tells ctest that it was skipped
# (SKIP_RETURN_CODE); the runner prints the reason first.
SKIPPED = 77

LINE_LIMIT = 1021  # characters of a line before its line feed
BUFFER_SIZE = 65536  # bytes of the program's input buffer

# How many runs of a Windows program a runner makes at a time under Wine, where
# each takes a good part of a second to start.
WINE_JOBS = 6

# How the runners are called by the build: the program first, then the
# emulator command (CMAKE_CROSSCOMPILING_EMULATOR) with its arguments, if any.
PROGRAM_ARGUMENTS = "PATH-TO-b64extract [EMULATOR [ARGUMENT ...]]"


def skip(reason: str) -> int:
    """Prints why the runner does not run and returns its exit status."""
    print(f"skipped: {reason}")
    return SKIPPED


def program_command(program: str | os.PathLike, emulator: list[str] = ()) -> list[str]:
    """The command that runs the program, through the emulator if one is given;
    its arguments go after it. Paths are made absolute, so that the command runs
    from any folder: a runner changes into a fresh one for each run."""
    emulator = [*emulator]
    if emulator and os.sep in emulator[0]:
        emulator[0] = os.path.abspath(emulator[0])
    return [*emulator, os.path.abspath(program)]


def console_output(command: list[str], output: bytes) -> bytes:
    """What a run of the command printed, the lines ended in LF: a Windows program
    (a .exe, the command's last word) writes its console as a text stream, whose
    lines end in CR LF."""
    return output.replace(b"\r\n", b"\n") if command[-1].endswith(".exe") else output


def run_program(command: list[str], cwd: str, **options) -> subprocess.CompletedProcess:
    """subprocess.run of a run of the program in the folder cwd, its standard
    output and error captured unless options say where they go. Every runner runs
    the program through this, so that all of them treat one fault of Wine alike:
    on a loaded machine a Windows program now and then does not start at all:
    status 1, nothing printed, nothing made, where the program itself ends with
    0 or 3 only. Such a run is made once more, and says so on standard error; a
    program that did start is never run twice. The input must be one that can be
    given again: input=, stdin=subprocess.DEVNULL, or a descriptor or file of the
    message, which is read again from its start."""
    if not {"stdout", "stderr", "capture_output"} & options.keys():
        options["capture_output"] = True
    windows = any(str(word).endswith(".exe") for word in command)
    before = sorted(os.listdir(cwd)) if windows else None
    run = subprocess.run(command, cwd=cwd, **options)
    if windows and not_started(run, cwd, before):
        print(f"Wine did not start {shlex.join(map(str, command))} (status 1, nothing "
              "printed, nothing made): run once more", file=sys.stderr)
        stdin = options.get("stdin")
        if isinstance(stdin, int) and stdin >= 0:
            os.lseek(stdin, 0, os.SEEK_SET)
        elif hasattr(stdin, "seek"):
            stdin.seek(0)
        run = subprocess.run(command, cwd=cwd, **options)
    return run


def not_started(run: subprocess.CompletedProcess, cwd: str, before: list[str]) -> bool:
    """Whether the run is one that Wine did not start: status 1, nothing on the
    streams that were captured (a stream given to a descriptor cannot tell), and
    the folder as it was."""
    return (run.returncode == 1 and not run.stdout and not run.stderr
            and sorted(os.listdir(cwd)) == before)


def emulated_program_folder(folder: Path, program: Path, emulator: list[str]) -> Path:
    """A folder to put first on PATH so that `b64extract` runs the program and
    `b64extract-check` the check beside it: the program's own folder, or under an
    emulator a new one in folder with a script that runs the program through the
    emulator and a link to the check."""
    if not emulator:
        return program.parent
    programs = folder / "emulated"
    programs.mkdir()
    script = programs / "b64extract"
    script.write_text(f"#!/bin/sh\nexec {shlex.join(program_command(program, emulator))} \"$@\"\n")
    script.chmod(0o755)
    # A build that has the check runs it natively, from beside the program.
    check = program.parent / "b64extract-check"
    if check.exists():
        (programs / "b64extract-check").symlink_to(check.absolute())
    return programs


@contextlib.contextmanager
def scratch(what: str):
    """A fresh folder (str), removed afterwards with all it holds."""
    # What a case left unremovable (such as a read-only folder) stays behind
    # rather than hide the run's result.
    with tempfile.TemporaryDirectory(prefix=f"b64extract-{what}-",
                                     ignore_cleanup_errors=True) as folder:
        yield folder


def readme_block(readme: Path, section: str, word: str) -> str:
    """The one shell block of the README section (its heading line) that calls `word`."""
    text = readme.read_text(encoding="utf-8")
    start = text.index(section + "\n")
    end = text.find("\n## ", start + len(section))
    body = text[start : end if end >= 0 else len(text)]
    blocks = re.findall(r"^```[a-z]*\n(.*?)^```$", body, re.M | re.S)
    chosen = [block for block in blocks if re.search(rf"\b{word}\b", block)]
    if len(chosen) != 1:
        raise SystemExit(f"expected one block calling {word} in {section}, found {len(chosen)}")
    return chosen[0]


README = Path(__file__).resolve().parent.parent / "README.md"
LIMITS_SECTION = '## What "File complete" does not promise'


def limits_check(program: str | os.PathLike) -> Path | None:
    """b64extract-check, the accounting of each attachment: the build puts it
    beside the program, except where it has no GMime (Windows, cross builds);
    None there."""
    check = Path(os.path.abspath(program)).parent / "b64extract-check"
    return check if check.exists() else None


def run_check_json(check: Path, message: Path) -> bytes:
    """b64extract-check --json on the message, in a fresh folder; its status must
    be 0, 1 or 2 (with a reason on standard error only for 2)."""
    with scratch("check") as folder:
        result = subprocess.run([check, "--json", os.path.abspath(message)], cwd=folder,
                                capture_output=True)
        if result.returncode not in (0, 1) or result.stderr:
            raise SystemExit(f"{check} --json {message}: status {result.returncode}, "
                             f"standard error {result.stderr!r}")
        return result.stdout


def run_limits_check(check: Path, messages: list[Path], names: list[str] = ()) -> bytes:
    """The check's output for the messages, run in a fresh folder in which each is
    linked under its own file name: those of names, else message.eml for the
    first and message-N.eml for the others. Its status must be 1 when it prints
    something and 0 when it does not, with nothing on standard error."""
    with scratch("limits") as folder:
        given = []
        for index, message in enumerate(messages):
            name = (names[index] if index < len(names) else
                    "message.eml" if index == 0 else f"message-{index}.eml")
            os.symlink(os.path.abspath(message), os.path.join(folder, name))
            given.append(name)
        result = subprocess.run([check, *given], cwd=folder, capture_output=True)
        if result.returncode != (1 if result.stdout else 0) or result.stderr:
            raise SystemExit(f"{check} {shlex.join(given)}: status {result.returncode}, "
                             f"standard error {result.stderr!r}")
        return result.stdout
