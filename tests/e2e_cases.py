#!/usr/bin/env python3
"""End-to-end cases for b64extract.

Usage: e2e_cases.py [-k PATTERN ...] PATH-TO-B64EXTRACT [EMULATOR [ARGUMENT ...]]
       e2e_cases.py --write-seeds FOLDER   (seed inputs for fuzz/extraction_fuzzer)

-k PATTERN runs only the runs whose label, "CASE NAME [MODE]", PATTERN (a Python
regular expression, any case) is found in; several -k run what any of them
selects. Without -k, $B64EXTRACT_E2E_CASES is the pattern if set, so that
`B64EXTRACT_E2E_CASES=unpadded ctest --preset dev -R e2e_cases` runs a few
cases through ctest. Each failing run is followed by the command that runs it
alone.

A program built for another processor runs through EMULATOR with its arguments,
such as "qemu-aarch64 -L /usr/aarch64-linux-gnu".

Each case is one message and what the program must do with it: the exact
standard output, standard error and exit status, and every entry it must leave
in its working directory (no other entry may appear, and entries that were
there before must be left as they were). Each case runs once per input mode,
each run in a fresh empty directory "work", with the message kept beside it in
"input" and a third folder "outside" that the program must leave exactly as it
was (cases put files there for links to point at); no other entry may appear
beside them:

  file       the message's path as the argument
  stdin      standard input redirected from the message file
  pipe       standard input from a pipe
  fifo       a named FIFO as the argument
  dev-stdin  "/dev/stdin" as the argument, standard input from a pipe

The first two read a regular file and the last three a device, which matters
for byte 26 (Ctrl-Z). A case may make the working directory read-only; when
the runner is root, who ignores permissions, such a run drops to the user
nobody, and it is skipped with a note where that does not make the directory
read-only. Prints one line per failing or skipped run (for the rows that do not
run on Windows, one line per reason, with their count) and a summary line; exits
0 when every run passed.
"""

from __future__ import annotations

import atexit
import base64
import collections
import contextlib
import concurrent.futures
import dataclasses
import errno
import os
import pty
import pwd
import random
import re
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import tty
import unicodedata
from dataclasses import dataclass, field

import support

DISK = ("file", "stdin")
DEVICE = ("pipe", "fifo", "dev-stdin")
STREAMS = ("file", "stdin", "pipe")  # the modes of most cases
ALL_MODES = DISK + DEVICE

RUN_TIMEOUT = 20  # seconds per run; a hang is reported as a failure
EMULATOR: list[str] = []  # the command the program runs through, if any
# Set when the program is a Windows build (its name ends in .exe), run under Wine:
# only the modes Windows has run (a named file, standard input from a file, a
# pipe), each case as its Windows form (see Case.on_windows), and the console is
# compared with its CR LF line ends read as LF.
WINDOWS = False


def program_command(binary: str, *arguments: str) -> list[str]:
    return [*support.program_command(binary, EMULATOR), *arguments]


LOCALE_VARIABLES = ("LC_ALL", "LC_CTYPE", "LANG")


# --- Directory entries -----------------------------------------------------


@dataclass(frozen=True)
class Link:
    """A symbolic link (never followed when the directory is examined)."""

    target: str


class DirectoryInput:
    """Marks a case whose input path names an (empty) directory."""


# Entry names and link targets are handled as raw bytes and shown as latin-1
# text, so that a name holds any byte the program may write into it.
def snapshot(path: str | bytes) -> dict:
    """Every entry under path: bytes for a file, a dict for a directory, Link for a link."""
    entries = {}
    for raw_name in os.listdir(os.fsencode(path)):
        full = os.path.join(os.fsencode(path), raw_name)
        name = raw_name.decode("latin-1")
        mode = os.lstat(full).st_mode
        if stat.S_ISLNK(mode):
            entries[name] = Link(os.readlink(full).decode("latin-1"))
        elif stat.S_ISDIR(mode):
            entries[name] = snapshot(full)
        elif stat.S_ISREG(mode):
            with open(full, "rb") as f:
                entries[name] = f.read()
        else:
            entries[name] = f"<neither file, directory nor link: mode {mode:o}>"
    return entries


def populate(path: str | bytes, entries: dict) -> None:
    for name, entry in entries.items():
        full = os.path.join(os.fsencode(path), name.encode("latin-1"))
        if isinstance(entry, Link):
            os.symlink(entry.target.encode("latin-1"), full)
        elif isinstance(entry, dict):
            os.mkdir(full)
            populate(full, entry)
        else:
            with open(full, "wb") as f:
                f.write(entry)


# --- Cases -----------------------------------------------------------------


def as_bytes(value: str | bytes) -> bytes:
    return value if isinstance(value, bytes) else value.encode("latin-1")


@dataclass
class Case:
    name: str
    input: bytes | DirectoryInput
    stdout: str | bytes = b""
    status: int = 0
    files: dict = field(default_factory=dict)  # entries the run creates and leaves
    stderr: str | bytes = b""
    setup: dict = field(default_factory=dict)  # entries present before; must stay unchanged
    modes: tuple = STREAMS
    # Passed instead of the message's path in "file" mode; in "stdin" and "pipe"
    # mode, passed with the message on standard input.
    argument: str | None = None
    extra_args: tuple = ()
    # RLIMIT_FSIZE of the run, with SIGXFSZ at its default action (ending the
    # process), as a shell's ulimit -f leaves it: the program must ignore it itself.
    file_size_limit: int | None = None
    outside: dict = field(default_factory=dict)  # entries beside "work"; must stay unchanged
    read_only: bool = False  # the working directory refuses new entries
    # Where standard output goes: "pipe" (captured), "terminal" (a pseudo-terminal,
    # raw, whose screen is captured), "file" (a file beside the working directory,
    # read back; under file_size_limit like every file), "full" (/dev/full,
    # nothing to capture) or "closed" (a pipe whose reader has closed it).
    console: str = "pipe"
    # The locale variables of the run (LC_ALL, LC_CTYPE, LANG; those not given are
    # unset), which tell whether a terminal shows UTF-8. None: LANG=C.UTF-8 alone
    # on a terminal; elsewhere the runner's own environment. Under Wine the
    # runner's own always: the Windows program reads none of them, and Wine
    # converts file names by the locale they name.
    locale: dict | None = None
    # Standard descriptors (0, 1, 2) closed when the program starts; nothing it
    # writes to a closed one can be captured.
    closed: tuple = ()
    # The program starts where /dev/null does not exist (a mount namespace of its
    # own with an empty /dev); skipped with a note where none can be made.
    no_null_device: bool = False
    # The working directory is a read-only bind mount of itself, in a mount
    # namespace of the program's own; skipped with a note where none can be made.
    read_only_mount: bool = False
    # The message is copied to "../outside/message.eml", on a fresh tmpfs mounted
    # over "outside" in a mount namespace of the program's own, into a file whose
    # inode number is that of /dev/null; skipped with a note where none can be made.
    input_with_null_inode: bool = False
    # Why the case cannot run here, found when the table is made; None: it can.
    unavailable: str | None = None
    # On Windows: why the case does not run there (it rests on what POSIX alone
    # has), or None; and the fields that differ there, as Case arguments (a name
    # that Windows cannot hold, say).
    not_on_windows: str | None = None
    on_windows: dict = field(default_factory=dict)

    def __post_init__(self):
        self.stdout = as_bytes(self.stdout)
        self.stderr = as_bytes(self.stderr)
        if self.argument is not None:
            assert set(self.modes) <= {"file", "stdin", "pipe"}, self.name
        assert self.console in ("pipe", "terminal", "file", "full", "closed"), self.name
        assert self.locale is None or set(self.locale) <= set(LOCALE_VARIABLES), self.name
        assert self.console not in ("full", "closed") or not self.stdout, \
            f"{self.name}: nothing to capture"
        assert set(self.closed) <= {0, 1, 2}, self.name
        assert 1 not in self.closed or not self.stdout, f"{self.name}: nothing to capture"
        assert 2 not in self.closed or not self.stderr, f"{self.name}: nothing to capture"
        overlap = set(self.files) & set(self.setup)
        assert not overlap, f"{self.name}: {overlap} both created and pre-existing"

    def expected_entries(self) -> dict:
        return {**self.setup, **self.files}


def text(*lines: str, eol: str = "\n", final_eol: bool = True) -> bytes:
    """A message from its lines (latin-1, so any byte can be written as \\xNN)."""
    return as_bytes(eol.join(lines) + (eol if final_eol else ""))


def blob(size: int) -> bytes:
    """Fixed pseudo-random bytes; the size is the seed, so each size is stable."""
    return random.Random(size).randbytes(size)


def b64_lines(data: bytes, width: int = 76) -> list[str]:
    encoded = base64.b64encode(data).decode("ascii")
    return [encoded[i : i + width] for i in range(0, len(encoded), width)]


ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def junk_decoded(token: str) -> bytes:
    """What a body token that is not base64 (a header, say) decodes to: characters
    outside the alphabet take the value 0, and a single leftover character yields
    nothing. Only for unpadded tokens."""
    assert not token.endswith("=")
    values = "".join(c if c in ALPHABET else "A" for c in token)
    values = values[: len(values) - (len(values) % 4 == 1)]
    return base64.b64decode(values + "=" * (-len(values) % 4))


CTE = "Content-Transfer-Encoding: base64"


def attachment(*body: str, name: str = "a.bin", headers: tuple = (CTE,)) -> list[str]:
    """The lines of one attachment: its Content-Type line, headers, a blank line, body."""
    return [f"Content-Type: application/octet-stream; name={name}", *headers, "", *body]


def writing(name: str) -> str:
    return f"Writing file {name} -- "


def abandoning(name: str) -> str:
    return f"Abandoning file {name} -- not BASE64/MIME\n"


def already_exists(name: str) -> str:
    return f"File {name} already exists\n"


COMPLETE = "File complete\n"
TOO_LONG = "Too many characters per line in input\n"


def windows_entry(name: str) -> str:
    """The entry that the Windows build makes of name under Wine, as snapshot()
    shows it: a name of valid UTF-8 is the same; other bytes are read in the ANSI
    code page (1252, that of Wine's default English locale; a byte it leaves
    undefined stays its own code point), and Wine stores the UTF-16 name in UTF-8."""
    raw = as_bytes(name)
    try:
        raw.decode("utf-8")
        return name
    except UnicodeDecodeError:
        pass
    wide = "".join(bytes([byte]).decode("cp1252", errors="ignore") or chr(byte) for byte in raw)
    return wide.encode("utf-8").decode("latin-1")


def system_error(prefix: str, code: int) -> bytes:
    """A failure report on standard error: the text, ": " and the C library's description."""
    return as_bytes(f"{prefix}: {os.strerror(code)}\n")


# Input and line source: how the message is read, split into lines and tokens.
def line_source_cases() -> list[Case]:
    report = blob(100)
    report_message = text(
        "From: sender@example.org",
        "Subject: report",
        "MIME-Version: 1.0",
        'Content-Type: multipart/mixed; boundary="b"',
        "",
        "--b",
        "Content-Type: text/plain",
        "",
        "See attached.",
        "--b",
        "Content-Type: application/octet-stream; name=report.zip",
        CTE,
        "",
        *b64_lines(report),
        "--b--",
    )

    # A body line of exactly n characters: 1020 characters of data and the rest "=".
    data765 = blob(765)
    b1020 = b64_lines(data765, width=1020)[0]
    assert len(b1020) == 1020

    def long_line(length: int, eol: str = "\n", final_eol: bool = True) -> bytes:
        return text(*attachment(b1020 + "=" * (length - 1020)), eol=eol, final_eol=final_eol)

    accepted = dict(stdout=writing("a.bin") + COMPLETE, files={"a.bin": data765})
    rejected = dict(stdout=writing("a.bin") + TOO_LONG, status=3, files={"a.bin": b""})

    crlf_one, crlf_two = blob(300), blob(301)
    crlf_message = text(
        'Content-Type: multipart/mixed; boundary="b"',
        "",
        "--b",
        *attachment(*b64_lines(crlf_one), name="one.bin"),
        "--b",
        *attachment(*b64_lines(crlf_two), name="two.bin"),
        "--b--",
        eol="\r\n",
    )

    # A large CRLF message whose pair CR LF falls across the first refill of the
    # 65,536-byte input buffer: a first (ignored) line of filler moves one CR to
    # offset 65,535. The body lines have 1021 characters (1020 of data and one
    # leftover "A" that yields nothing), so a CR kept there makes the line too long.
    split_data = blob(765 * 90 + 100)
    split_lines = [line + "A" for line in b64_lines(split_data[:-100], width=1020)]
    split_lines += b64_lines(split_data[-100:])
    rest = text(*attachment(*split_lines, name="big.bin"), eol="\r\n")
    last_cr = rest.rindex(b"A\r", 0, 65_536 - 3) + 1
    assert 65_533 - last_cr <= 1021
    split_message = b"x" * (65_533 - last_cr) + b"\r\n" + rest
    assert split_message[65_535:65_537] == b"\r\n"

    ctrl_z_inside = text(*attachment("QQ==", name="z\x1a.gif"))

    return [
        Case("empty input", b"", modes=ALL_MODES),
        Case(
            "one attachment in a multipart message",
            report_message,
            stdout=writing("report.zip") + COMPLETE,
            files={"report.zip": report},
            modes=ALL_MODES,
        ),
        Case(
            "source file missing",
            b"",
            stdout="Can't open source file missing.eml\n",
            status=3,
            argument="missing.eml",
            modes=("file",),
        ),
        Case(
            "directory as input: read error",
            DirectoryInput(),
            stderr=system_error("Error reading from input file", errno.EISDIR),
            status=3,
            modes=DISK,
            # Windows opens no folder for reading, and no shell redirects one.
            on_windows=dict(
                argument="../input/message.eml",
                stdout="Can't open source file ../input/message.eml\n",
                stderr=b"",
                modes=("file",),
            ),
        ),
        # A name outside the ANSI code page: Windows's narrow arguments would
        # name no file (a "?" in the place of each such character). The entry's
        # key is the name's UTF-8 bytes, the argument the name itself.
        Case(
            "source file named outside the ANSI code page",
            b"",
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": b"A"},
            setup={"m\xd0\xb6\xe2\x82\xac.eml": text(*attachment("QQ=="))},
            argument="m\u0436\u20ac.eml",
            modes=("file",),
        ),
        # A missing source is named as it was typed, in UTF-8 on a pipe: not as
        # Windows's narrow arguments have it, with a look-alike ("Omega.eml",
        # which exists here and must not be read) or "?" for each character
        # outside the ANSI code page.
        *[
            Case(
                f"missing source named outside the ANSI code page: {label}",
                b"",
                stdout=b"Can't open source file " + argument.encode() + b"\n",
                status=3,
                setup={"Omega.eml": text(*attachment("QQ=="))},
                argument=argument,
                modes=("file",),
            )
            for label, argument in [
                ("a look-alike in it", "\u03a9mega.eml"),
                ("none in it", "\u65e5\u672c.eml"),
                ("one in it", "caf\u00e9-\u0416.eml"),
            ]
        ],
        Case(
            "arguments after the first are ignored",
            text(*attachment("QQ==")),
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": b"A"},
            extra_args=("other.eml", "-h"),
            modes=("file",),
        ),
        # Line lengths: at most 1021 characters before the line feed.
        Case("line of 1021 + LF accepted", long_line(1021), **accepted),
        Case("line of 1022 + LF rejected", long_line(1022), **rejected),
        Case("line of 1021 + CR LF accepted", long_line(1021, "\r\n"), **accepted),
        Case("line of 1022 + CR LF rejected", long_line(1022, "\r\n"), **rejected),
        Case("last line of 1021 without LF accepted", long_line(1021, final_eol=False), **accepted),
        Case("last line of 1022 without LF rejected", long_line(1022, final_eol=False), **rejected),
        Case(
            "short last line without LF processed",
            text(*attachment("QUJD", "QQ=="), final_eol=False),
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": b"ABCA"},
        ),
        # A line is taken up to its first NUL: it no longer ends in a line feed.
        Case(
            "NUL byte in a line rejected",
            text(*attachment("QQ==", name="a\x00b.bin")),
            stdout=TOO_LONG,
            status=3,
        ),
        Case(
            "NUL byte in a last line without LF cuts the line",
            text("Content-Type: image/gif; name=n.gif\x00junk", final_eol=False),
            stdout=writing("n.gif"),
            files={"n.gif": b""},
        ),
        # Byte 26: dropped at the end of a file, data inside it, end of input on a device.
        Case(
            "Ctrl-Z as the last byte is dropped",
            text("Content-Type: image/gif; name=z.gif") + b"\x1a",
            stdout=writing("z.gif"),
            files={"z.gif": b""},
            modes=ALL_MODES,
        ),
        Case(
            "Ctrl-Z inside a file is data",
            ctrl_z_inside,
            stdout=writing("z\x1a.gif") + COMPLETE,
            files={"z\x1a.gif": b"A"},
            modes=DISK,
            # Windows refuses a byte 26 in a name; the input is still read past it.
            on_windows=dict(stdout="Can't open destination z\x1a.gif\n", status=3, files={}),
        ),
        Case(
            "Ctrl-Z on a device ends the input",
            ctrl_z_inside,
            stdout=writing("z"),
            files={"z": b""},
            modes=DEVICE,
        ),
        # Tokens: blank, tab, CR and LF separate them; only delimiters make an empty token.
        Case(
            "lone CR separates tokens",
            text(
                "Content-Type: image/gif; name=a\rb",
                CTE,
                "",
                "QUJD\rQUJD",
                "QQ==",
            ),
            stdout=writing("a") + COMPLETE,
            files={"a": b"ABCA"},
        ),
        Case(
            "leading blanks and tabs, whitespace-only line",
            text(
                " \t Content-Type:\timage/gif;\tname=t.gif",
                "\tContent-Transfer-Encoding:  base64",
                " \t \r",  # ends the header block
                "\t QUJD",
                "   ",
                "  QQ==",
            ),
            stdout=writing("t.gif") + COMPLETE,
            files={"t.gif": b"ABCA"},
        ),
        Case(
            "CRLF message with two attachments",
            crlf_message,
            stdout=writing("one.bin") + COMPLETE + writing("two.bin") + COMPLETE,
            files={"one.bin": crlf_one, "two.bin": crlf_two},
        ),
        Case(
            "CRLF pair split across input buffer refills",
            split_message,
            stdout=writing("big.bin") + COMPLETE,
            files={"big.bin": split_data},
        ),
    ]


# Recognising an attachment by its Content-Type line.
def content_type_cases() -> list[Case]:
    def message(content_type: str) -> bytes:
        return text(content_type, CTE, "", "QQ==")

    excluded = [
        "multipart/related",
        "application/x-mixed",
        "text/html",
        "application/plain",
        "application/x-textfile",
        "TEXT/PLAIN",
        "Multipart/Mixed",
    ]
    accepted = ["image/gif", "application/octet-stream", "Image/GIF"]
    cases = [
        Case(f"type {type_} ignored", message(f"Content-Type: {type_}; name=a.bin"))
        for type_ in excluded
    ]
    cases += [
        Case(
            f"type {type_} extracted",
            message(f"Content-Type: {type_}; name=a.bin"),
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": b"A"},
        )
        for type_ in accepted
    ]
    cases += [
        Case("lower-case content-type: ignored", message("content-type: image/gif; name=a.bin")),
        Case(
            "X-Content-Type: accepted",
            message("X-Content-Type: image/gif; name=x.gif"),
            stdout=writing("x.gif") + COMPLETE,
            files={"x.gif": b"A"},
        ),
        # The type is the token after the one holding "Content-Type:".
        Case(
            "Content-Type: without a blank takes the next token as type",
            message("Content-Type:text/plain; name=a.zip"),
            stdout=writing("noname") + COMPLETE,
            files={"noname": b"A"},
        ),
        Case(
            "Content-Type: without a type token ignored",
            text("Content-Type:", "Content-Type:image/gif", CTE, "", "QQ=="),
        ),
        Case(
            "Content-Type while a destination is open is an ordinary header",
            text(
                "Content-Type: image/gif; name=a.gif",
                "Content-Type: image/png; name=b.png",
                CTE,
                "",
                "QQ==",
            ),
            stdout=writing("a.gif") + COMPLETE,
            files={"a.gif": b"A"},
        ),
    ]
    return cases


# The destination's name, from the third token of the Content-Type line.
def name_cases() -> list[Case]:
    names = [
        ("name=Pic.GIF", "Pic.GIF"),
        ("name=caf\xe9.bin", "caf\xe9.bin"),
        ("name=100%d%s.bin", "100%d%s.bin"),
        ('name="pic.gif"', "pic.gif"),
        ('name="pic.gif";', "pic.gif"),
        ("name=pic.gif;", "pic.gif;"),
        ('name="my file.zip"', "my"),
        ('name=a"b', "a"),
        ("filename=a.zip", "a.zip"),
        ("NAME=a.zip", "noname"),
        ("name=../x/a", "a"),
        ("name=..\\sys\\a.cmd", "a.cmd"),
        ("name=/tmp/a", "a"),
        ("name=C:a", "a"),
        ("name=", "noname"),
        ('name=""', "noname"),
        ("name=dir/", "noname"),
        ("charset=x; name=a.zip", "noname"),
        ("", "noname"),
    ]
    cases = [
        Case(
            f"name from {parameter or 'no parameter'!r}",
            text(f"Content-Type: application/octet-stream; {parameter}", CTE, "", "QQ=="),
            stdout=writing(name) + COMPLETE,
            files={name: b"A"},
            on_windows=dict(files={windows_entry(name): b"A"}),
        )
        for parameter, name in names
    ]
    cases += [
        Case(
            "name .. is an existing entry",
            text(*attachment("QQ==", name="x/..")),
            stdout=already_exists(".."),
            status=3,
        ),
        Case(
            "name too long to create",
            text(*attachment("QQ==", name="n" * 300)),
            stdout=f"Can't open destination {'n' * 300}\n",
            status=3,
        ),
    ]
    return cases


# The part's header block: the base64 header, and where the block ends.
def header_block_cases() -> list[Case]:
    done = dict(stdout=writing("a.bin") + COMPLETE, files={"a.bin": b"A"})
    abandoned = dict(stdout=writing("a.bin") + abandoning("a.bin"))
    base64_headers = [
        "Content-Transfer-Encoding: BASE64",
        "Content-Transfer-Encoding: Base64",
        "X-Note: Base64",
        "X-Base64-Flag: no",
        "X-Encodings: 7bit quoted-printable xbase64y",
    ]
    cases = [
        Case(f"base64 header {header!r}", text(*attachment("QQ==", headers=(header,))), **done)
        for header in base64_headers
    ]
    cases += [
        Case(
            "other headers before the encoding header",
            text(*attachment("QQ==", headers=("Content-Disposition: attachment", CTE))),
            **done,
        ),
        Case(
            "headers after the encoding header skipped",
            text(*attachment("QQ==", headers=(CTE, "Content-ID: <QUJD>", "X-Long:QUJDQUJD"))),
            **done,
        ),
        Case(
            "7bit part abandoned and its file deleted",
            text(*attachment("hello", headers=("Content-Transfer-Encoding: 7bit",))),
            **abandoned,
        ),
        Case(
            "abandoned name free for a later attachment",
            text(
                *attachment("hello", headers=("Content-Transfer-Encoding: 7bit",)),
                *attachment("QQ=="),
            ),
            stdout=writing("a.bin") + abandoning("a.bin") + writing("a.bin") + COMPLETE,
            files={"a.bin": b"A"},
        ),
        # The name on the continuation line is never seen, and the line has no colon.
        Case(
            "folded line after Content-Type abandons",
            text("Content-Type: application/octet-stream;", '\tname="a.zip"', CTE, "", "QQ=="),
            stdout=writing("noname") + abandoning("noname"),
        ),
        Case(
            "whitespace-only line before the encoding header abandons",
            text(
                "Content-Type: application/octet-stream; name=a.bin",
                "Content-Disposition: attachment",
                " \t ",
                CTE,
                "",
                "QQ==",
            ),
            **abandoned,
        ),
        Case(
            "base64 on a line without a colon abandons",
            text(*attachment("QQ==", headers=("base64",))),
            **abandoned,
        ),
        Case(
            "Content-Description before the encoding header abandons",
            text(*attachment("QQ==", headers=("Content-Description: data", CTE))),
            **abandoned,
        ),
        Case(
            "lower-case content-description: is an ordinary header",
            text(*attachment("QQ==", headers=("content-description: data", CTE))),
            **done,
        ),
        # The Content-Description line ends the block; the next line is body data.
        Case(
            "Content-Description after the encoding header starts the body",
            text(
                "Content-Type: application/octet-stream; name=a.bin",
                CTE,
                "Content-Description: data",
                "Content-Disposition: attachment",
                "",
                "QQ==",
            ),
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": junk_decoded("Content-Disposition:") + b"A"},
        ),
        Case(
            "base64 line right after the headers is not decoded",
            text("Content-Type: application/octet-stream; name=a.bin", CTE, "QUJD", "QQ=="),
            **done,
        ),
        # A destination still open at the end of the input stays, empty, its line unfinished.
        Case(
            "input ends while seeking the encoding",
            text("Content-Type: application/octet-stream; name=a.bin", "X-Other: 1"),
            stdout=writing("a.bin"),
            files={"a.bin": b""},
        ),
        Case(
            "input ends while skipping headers",
            text("Content-Type: application/octet-stream; name=a.bin", CTE),
            stdout=writing("a.bin"),
            files={"a.bin": b""},
        ),
        Case(
            "input ends before the first body line",
            text(*attachment()),
            stdout=writing("a.bin"),
            files={"a.bin": b""},
        ),
    ]
    return cases


# Body lines: the first token decoded, up to a padded line or a boundary line.
def body_cases() -> list[Case]:
    bodies = [
        # (case, body lines, file contents, completed)
        ("QUJD goes on", ["QUJD"], b"ABC", False),
        ("QUI= completes", ["QUI="], b"AB", True),
        ("QQ== completes", ["QQ=="], b"A", True),
        ("all-= token completes empty", ["===="], b"", True),
        ("single = completes after data", ["QUJD", "="], b"ABC", True),
        ("QUJDR: a single leftover character yields nothing", ["QUJDR", "QQ=="], b"ABCA", True),
        ("QU-D: characters outside the alphabet are 0", ["QU-D", "QQ=="], b"A@\x03A", True),
        ("QQ==QUJD: inner = is 0, does not complete", ["QQ==QUJD", "QQ=="], b"A\0\0ABCA", True),
        ("only the first token decoded", ["QUJD QUJD", "QUJD\tQQ==", "QQ=="], b"ABCABCA", True),
        ("unpadded body ended by a boundary", ["QUJD", "--b", "QQ=="], b"ABC", True),
        ("empty body ended by a boundary", ["--b"], b"", True),
        ("one dash or an inner -- is data", ["-QUJ", "QU--", "QQ=="], b"\x01\x05\x09A@\x00A", True),
        (
            "unpadded body runs over a later header",
            ["QUJD", "Content-Type: image/gif; name=b.gif", "QQ=="],
            b"ABC" + junk_decoded("Content-Type:") + b"A",
            True,
        ),
    ]
    cases = [
        Case(
            f"body {name}",
            text(*attachment(*lines)),
            stdout=writing("a.bin") + (COMPLETE if completed else ""),
            files={"a.bin": contents},
        )
        for name, lines, contents, completed in bodies
    ]

    one, two = blob(171), blob(100)  # 171 is a multiple of 3: no padding
    assert not b64_lines(one)[-1].endswith("=")
    two_parts = text(
        "MIME-Version: 1.0",
        'Content-Type: multipart/mixed; boundary="XYZ"',
        "",
        "--XYZ",
        "Content-Type: text/plain; charset=us-ascii",
        "",
        "Two files.",
        "--XYZ",
        'Content-Type: image/png; name="one.png"',
        CTE,
        'Content-Disposition: attachment; filename="one.png"',
        "",
        *b64_lines(one),
        "--XYZ",
        'Content-Type: application/pdf; name="two.pdf"',
        CTE,
        "",
        *b64_lines(two),
        "--XYZ--",
    )
    # Groups of three body lines, separated by empty and by whitespace-only lines.
    split = blob(1000)
    split_lines = b64_lines(split)
    split_body = []
    for start in range(0, len(split_lines), 3):
        split_body += split_lines[start : start + 3] + ["", " \t "]
    large = blob(200_002)  # not a multiple of 3: padded

    cases += [
        Case(
            "two attachments, the first ended by its boundary",
            two_parts,
            stdout=writing("one.png") + COMPLETE + writing("two.pdf") + COMPLETE,
            files={"one.png": one, "two.pdf": two},
        ),
        Case(
            "attachment split by blank lines",
            text(*attachment(*split_body)),
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": split},
        ),
        Case(
            "large body across the output buffer",
            text(*attachment(*b64_lines(large))),
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": large},
        ),
    ]
    return cases


# Existing entries: never overwritten, followed or appended to.
def existing_entry_cases() -> list[Case]:
    message = text(*attachment("QQ=="))
    return [
        Case(
            "existing file kept",
            message,
            stdout=already_exists("a.bin"),
            status=3,
            setup={"a.bin": b"keep me\n"},
        ),
        Case(
            "existing directory kept",
            message,
            stdout=already_exists("a.bin"),
            status=3,
            setup={"a.bin": {"inside": b"x"}},
        ),
        Case(
            "dangling symbolic link not followed",
            message,
            stdout=already_exists("a.bin"),
            status=3,
            setup={"a.bin": Link("target.bin")},
        ),
        Case(
            "second unnamed attachment: noname exists",
            text(
                "Content-Type: image/gif", CTE, "", "QQ==",
                "Content-Type: image/png", CTE, "", "QUI=",
            ),
            stdout=writing("noname") + COMPLETE + already_exists("noname"),
            status=3,
            files={"noname": b"A"},
        ),
    ]


# Names that Windows does not create as given, which POSIX takes as they are: the
# devices, in any case, with an extension (after blanks or dots too), whose create
# would open the device (a console, a port, the null device) instead of a file;
# names that Windows would cut (a last dot); characters that Windows refuses in a
# name. Windows says a device exists, and refuses the rest: nothing is written.
DEVICE_NAMES = [
    "cOn.txt", "Prn.pdf", "aUx.bin", "nUl.txt", "CONin$.log", "conOUT$.x",
    *(f"{port}{digit}.dat" for port in ("cOm", "Lpt") for digit in "0123456789"),
    *(f"{port}{digit}.txt" for port in ("Com", "lPt") for digit in ("\xc2\xb9", "\xc2\xb2", "\xc2\xb3")),
    "con..tar.gz", "AUX", "com\xb9.txt",
]


def windows_name_cases() -> list[Case]:
    def created_here(name: str, **on_windows) -> Case:
        return Case(
            f"name {name!r} is no file on Windows",
            text(*attachment("QQ==", name=name)),
            stdout=writing(name) + COMPLETE,
            files={name: b"A"},
            modes=("file",),
            on_windows=dict(status=3, files={}, **on_windows),
        )

    cases = [created_here(name, stdout=already_exists(name)) for name in DEVICE_NAMES]
    cases += [
        created_here(name, stdout=f"Can't open destination {name}\n")
        for name in ["a.", "a.txt.", "a<b", "a>b", "a|b", "a?b", "a*b", "a\x01b", "a\x1fb"]
    ]
    return cases


# Hostile names and entries that must not be followed: nothing outside the working
# directory is created or changed, and no existing entry is opened.
def hostile_name_cases() -> list[Case]:
    secret = {"secret": b"outside bytes\n"}
    message = text(*attachment("QQ=="))
    cases = [
        Case(
            f"name from {parameter!r} is the existing entry {name!r}",
            text(*attachment("QQ==", name=parameter)),
            stdout=already_exists(name),
            status=3,
        )
        for parameter, name in [(".", "."), ("x/.", "."), ("..", "..")]
    ]
    cases += [
        Case(
            f"name of separators only {parameter!r} gives noname",
            text(*attachment("QQ==", name=parameter)),
            stdout=writing("noname") + COMPLETE,
            files={"noname": b"A"},
        )
        for parameter in ["/", "///", "\\", ":", "/\\:/"]
    ]
    cases += [
        Case(
            "name climbing to the outside folder is created inside",
            text(*attachment("QQ==", name="../outside/secret")),
            stdout=writing("secret") + COMPLETE,
            files={"secret": b"A"},
            outside=secret,
        ),
        Case(
            "link to a file outside not followed",
            message,
            stdout=already_exists("a.bin"),
            status=3,
            setup={"a.bin": Link("../outside/secret")},
            outside=secret,
        ),
        Case(
            "dangling link into the outside folder not followed",
            message,
            stdout=already_exists("a.bin"),
            status=3,
            setup={"a.bin": Link("../outside/new.bin")},
            outside=secret,
        ),
        Case(
            "link to the outside folder not followed",
            message,
            stdout=already_exists("a.bin"),
            status=3,
            setup={"a.bin": Link("../outside")},
            outside=secret,
        ),
    ]
    return cases


# Names holding a character that sets the direction of the text after it (an
# embedding, override or isolate, or their pop), which listings and file managers
# would show reordered: "invoice" U+202E "fdp.exe" as "invoiceexe.pdf". They are
# refused before anything is created, as a name the system cannot hold is; the
# marks, which only weigh on the text beside them, are created (console_cases).
OVERRIDE = "\xe2\x80\xae"  # U+202E, right-to-left override, in UTF-8


def direction_override_cases() -> list[Case]:
    disguised = f"invoice{OVERRIDE}fdp.exe"
    refused = f"Can't open destination {disguised}\n"
    cases = [
        Case(
            "name with a right-to-left override refused after a completed file",
            text(*attachment("QUI=", name="first.bin"), *attachment("QQ==", name=disguised)),
            stdout=writing("first.bin") + COMPLETE + refused,
            status=3,
            files={"first.bin": b"AB"},
            modes=ALL_MODES,
        ),
        Case(
            "name with a right-to-left override shown with ? on a terminal",
            text(*attachment("QQ==", name=disguised)),
            stdout="Can't open destination invoice?fdp.exe\n",
            status=3,
            console="terminal",
            not_on_windows=NO_CONSOLE,
        ),
        # Refused before the create, which is also the test of an existing entry.
        Case(
            "name with a right-to-left override refused where it exists",
            text(*attachment("QQ==", name=disguised)),
            stdout=refused,
            status=3,
            setup={disguised: b"kept\n"},
            modes=("file",),
        ),
        # Only the name that would be created counts, not a dropped directory part.
        Case(
            "right-to-left override in a dropped directory part",
            text(*attachment("QQ==", name=f"{OVERRIDE}/a.bin")),
            stdout=writing("a.bin") + COMPLETE,
            files={"a.bin": b"A"},
            modes=("file",),
        ),
    ]
    # The first and last of the embeddings and overrides, and of the isolates;
    # U+202C and U+2069 are the pops, which undo what an earlier one set.
    cases += [
        Case(
            f"name with {what} refused",
            text(*attachment("QQ==", name=f"a{character}b.bin")),
            stdout=f"Can't open destination a{character}b.bin\n",
            status=3,
            modes=("file",),
        )
        for what, character in [
            ("U+202A, left-to-right embedding", "\xe2\x80\xaa"),
            ("U+202C, pop directional formatting", "\xe2\x80\xac"),
            ("U+2066, left-to-right isolate", "\xe2\x81\xa6"),
            ("U+2069, pop directional isolate", "\xe2\x81\xa9"),
        ]
    ]
    return cases


# Destinations that cannot be created: the run stops, files made before it stay.
def destination_failure_cases() -> list[Case]:
    name_max = os.pathconf(tempfile.gettempdir(), "PC_NAME_MAX")
    longest, too_long = "n" * name_max, "n" * (name_max + 1)
    return [
        Case(
            "name of NAME_MAX bytes created",
            text(*attachment("QQ==", name=longest)),
            stdout=writing(longest) + COMPLETE,
            files={longest: b"A"},
        ),
        Case(
            "name over NAME_MAX after a completed file",
            text(*attachment("QUI=", name="first.bin"), *attachment("QQ==", name=too_long)),
            stdout=writing("first.bin") + COMPLETE + f"Can't open destination {too_long}\n",
            status=3,
            files={"first.bin": b"AB"},
        ),
        # An abandoned part's file could not be deleted either; the first creation
        # already fails, so nothing is ever left half made. On a read-only file
        # system the create that fails is also the one test of an existing entry,
        # which must still be reported as such.
        *(
            Case(
                f"read-only {where}{', name of an existing file' if existing else ''}",
                text(*attachment("QQ==")),
                stdout=already_exists("a.bin") if existing else "Can't open destination a.bin\n",
                status=3,
                setup={"a.bin" if existing else "earlier.bin": b"kept\n"},
                read_only=where == "working directory",
                read_only_mount=where == "file system",
                not_on_windows=MOUNT_NAMESPACES if where == "file system" else NOT_AS_NOBODY,
            )
            for where in ("working directory", "file system")
            for existing in (False, True)
        ),
    ]


# Writes that fail under a file-size limit, as ulimit -f sets it: while the output
# buffer is emptied during a write, or only when the destination is closed. The
# write fails and is reported; the limit's signal does not end the run. In every
# mode, since the input is read the same way whatever it is.
def write_failure_cases() -> list[Case]:
    write_error = system_error("Error in write!", errno.EFBIG)

    def failing(name: str, data: bytes, limit: int, *after: str) -> Case:
        assert len(data) > limit
        return Case(
            name,
            text(*attachment(*b64_lines(data), *after, name="big.bin")),
            stdout=writing("big.bin"),
            stderr=write_error,
            status=3,
            files={"big.bin": data[:limit]},
            file_size_limit=limit,
            modes=ALL_MODES,
            not_on_windows=NO_ULIMIT,
        )

    padded, unpadded = blob(70_000), blob(69_999)
    assert len(padded) % 3 and not len(unpadded) % 3
    return [
        # More than one buffer beyond the limit: a write fails, not only the close.
        failing("write fails while the buffer is emptied", blob(300_001), 100_000),
        # One buffer fits, the rest fails when the padded last line closes the file.
        failing("close fails after the padded last line", padded, 66_000),
        failing("close fails at a boundary", unpadded, 66_000, "--b"),
        failing("close fails at the end of the input", unpadded, 66_000),
    ]


# Why rows that rest on what POSIX alone has do not run on Windows.
NO_CONSOLE = "Wine gives a program on a pseudo-terminal no Windows console"
CLOSED_HANDLES = "Wine does not start a program with closed standard handles as Windows does"
NO_ULIMIT = "Windows has no file size limit (ulimit -f)"
MOUNT_NAMESPACES = "Wine's server works outside the run's mount namespace"
DEVICE_PATHS = "/dev and /proc are POSIX paths"
NOT_AS_NOBODY = "Wine runs a program only as its prefix's owner, not as nobody"


# Standard output that fails, and names that would drive a terminal. Standard
# output is flushed after each "Writing file" text, so a device that refuses every
# write stops the run at the first file, which stays empty.
def console_cases() -> list[Case]:
    no_space = system_error("Error writing standard output", errno.ENOSPC)
    body = b64_lines(blob(3000))
    two_files = text(*attachment("QUI=", name="a.bin"), *attachment("QQ==", name="b.bin"))
    hostile = "a\x1b]0;owned\x07b\x08c\x7fd\x1b[2K.bin"
    shown = "a?]0;owned?b?c?d?[2K.bin"
    hostile_message = text(
        *attachment("QQ==", name=hostile),
        *attachment("QUI=", name="\x1b[1A\x1b[2Kplain.bin", headers=("X-Encoding: 7bit",)),
        *attachment("QQ==", name=hostile),
    )
    cases = [
        Case(
            "standard output on a full device",
            two_files,
            stderr=no_space,
            status=3,
            files={"a.bin": b""},
            console="full",
        ),
        Case(
            "standard output on a full device after an over-long line",
            text("x" * 1100, *attachment("QQ==")),
            stderr=no_space,
            status=3,
            console="full",
        ),
        # The first write to a pipe whose reader has gone ends the program by
        # SIGPIPE on POSIX, as it ends any filter; Windows has no such signal,
        # and reports the failure as any other of standard output.
        Case(
            "standard output on a pipe closed by its reader",
            two_files,
            status=-signal.SIGPIPE,
            files={"a.bin": b""},
            console="closed",
            on_windows=dict(
                stderr=system_error("Error writing standard output", errno.EPIPE), status=3
            ),
        ),
        # The list reaches a file until the size limit, here inside the second
        # "Writing file" line: the completed file stays.
        Case(
            "standard output file that fills up after the first file",
            two_files,
            stdout=(writing("a.bin") + COMPLETE + writing("b.bin"))[:50],
            stderr=system_error("Error writing standard output", errno.EFBIG),
            status=3,
            files={"a.bin": b"AB", "b.bin": b""},
            file_size_limit=50,
            console="file",
            modes=ALL_MODES,
            not_on_windows=NO_ULIMIT,
        ),
        # Everything but the last "File complete" fits: only the flush at the end of
        # the input fails.
        Case(
            "standard output file that fills up at the last line",
            text(*attachment("QUI=")),
            stdout=writing("a.bin"),
            stderr=system_error("Error writing standard output", errno.EFBIG),
            status=3,
            files={"a.bin": b"AB"},
            file_size_limit=len(writing("a.bin")),
            console="file",
            modes=ALL_MODES,
            not_on_windows=NO_ULIMIT,
        ),
        # The decoded bytes still in the output buffer reach the file at the fatal exit.
        Case(
            "over-long line while decoded bytes are buffered",
            text(*attachment(*body, "x" * 1100, "QQ==")),
            stdout=writing("a.bin") + TOO_LONG,
            status=3,
            files={"a.bin": blob(3000)},
        ),
        Case(
            "control bytes of names shown as ? on a terminal",
            hostile_message,
            stdout=writing(shown) + COMPLETE + writing("?[1A?[2Kplain.bin")
            + abandoning("?[1A?[2Kplain.bin") + already_exists(shown),
            status=3,
            files={hostile: b"A"},
            console="terminal",
            not_on_windows=NO_CONSOLE,
        ),
        Case(
            "control bytes of names printed as they are on a pipe",
            hostile_message,
            stdout=writing(hostile) + COMPLETE + writing("\x1b[1A\x1b[2Kplain.bin")
            + abandoning("\x1b[1A\x1b[2Kplain.bin") + already_exists(hostile),
            status=3,
            files={hostile: b"A"},
            # Windows refuses the bytes 1 to 31 in a name.
            on_windows=dict(stdout=f"Can't open destination {hostile}\n", files={}),
        ),
        Case(
            "control bytes of an uncreatable name shown as ? on a terminal",
            text(*attachment("QQ==", name="\x1b[31m" + "n" * 300)),
            stdout=f"Can't open destination ?[31m{'n' * 300}\n",
            status=3,
            console="terminal",
            not_on_windows=NO_CONSOLE,
        ),
    ]
    # A blank is printable: a sanitiser that replaced it would show "no?such.eml".
    cases += [
        Case(
            label,
            b"",
            argument=path,
            modes=("file",),
            stdout=f"Can't open source file {shown}\n",
            status=3,
            console="terminal",
            not_on_windows=NO_CONSOLE,
        )
        for label, path, shown in [
            (
                "control bytes of a source path shown as ? on a terminal",
                "missing\x1b[31m.eml",
                "missing?[31m.eml",
            ),
            ("blank of a source path printed as it is on a terminal", "no such.eml", "no such.eml"),
        ]
    ]
    # On a terminal only printable ASCII and valid UTF-8 of code points from U+00A0
    # up are printed as they are; every other byte shows as one "?": C1 controls,
    # whether in UTF-8 or bare, which terminals may act on as ESC, and bytes of no
    # valid sequence. A character that reorders or breaks the text after it (a
    # bidirectional control, the line or paragraph separator) shows as one "?",
    # whatever its length, so that a name cannot pass for another. This changed:
    # bytes from 0x80 up were all printed as they were, so the first row showed
    # "?~?\x80\x9b\xc3\xa9\xff.bin". On a pipe the names stay byte for byte.
    utf8 = "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80.bin"  # U+00A0, é, €, U+1F600
    # U+061C, U+200E, U+200F, U+2028 and U+2029 in UTF-8: the characters that
    # reorder the text and that a name may hold (see direction_override_cases).
    reordering = ["\xd8\x9c", "\xe2\x80\x8e", "\xe2\x80\x8f", "\xe2\x80\xa8", "\xe2\x80\xa9"]
    names = [
        ("C0, DEL, C1 and stray bytes", "\x1f~\x7f\x80\x9b\xc3\xa9\xff.bin", "?~???\xc3\xa9?.bin"),
        ("C1 controls in UTF-8 and bare", "a\xc2\x9b2Jb\x9b2K.bin", "a??2Jb?2K.bin"),
        ("UTF-8 of two, three and four bytes", utf8, utf8),
        # Overlong "/" in two and three bytes, a surrogate, a sequence cut by the end.
        ("invalid UTF-8", "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80x\xe2\x82", "????????x??"),
        ("a lead byte after a lead byte", "\xc3\xc3x.bin", "??x.bin"),
        ("lead bytes 0xF8 to 0xFF before continuation bytes", "\xf8\x90\x80\x80x\xff\x80.bin",
         "????x??.bin"),
        ("the bidirectional marks and both separators", "-".join(reordering) + ".bin",
         "-".join("?" * len(reordering)) + ".bin"),
    ]
    for what, name, shown in names:
        consoles = [("on a terminal", "terminal", shown), ("on a pipe, byte for byte", "pipe", name)]
        # Windows refuses the bytes 1 to 31 in a name, and makes UTF-16 of the rest.
        on_windows = dict(files={windows_entry(name): b"A"})
        if any(ord(c) < 32 for c in name):
            on_windows = dict(stdout=f"Can't open destination {name}\n", status=3, files={})
        cases += [
            Case(
                f"name with {what} {where}",
                text(*attachment("QQ==", name=name)),
                stdout=writing(printed) + COMPLETE,
                files={name: b"A"},
                console=console,
                not_on_windows=NO_CONSOLE if console == "terminal" else None,
                on_windows=on_windows,
            )
            for where, console, printed in consoles
        ]
    return cases


# A terminal whose locale is not UTF-8 is sent the printable ASCII of a name alone,
# and "?" for every other byte, as ls shows names there: it may take the bytes of
# UTF-8 for characters of their own (0x9B, in U+00DB, as CSI). The locale is the
# first of LC_ALL, LC_CTYPE and LANG that is set and not empty, the C locale when
# none is; a pipe gets the bytes whatever it is.
def terminal_locale_cases() -> list[Case]:
    # é and U+00DB (C3 9B), the C1 control U+009B and a right-to-left mark, all in
    # UTF-8.
    name = "\xc3\xa9\xc3\x9b-\xc2\x9b-\xe2\x80\x8f.bin"
    in_utf8 = "\xc3\xa9\xc3\x9b-??-?.bin"
    in_ascii = "????-??-???.bin"
    utf8 = [
        ("LANG en_US.UTF-8", {"LANG": "en_US.UTF-8"}),
        ("LC_CTYPE C.utf8 before LANG C", {"LC_CTYPE": "C.utf8", "LANG": "C"}),
        ("LC_ALL empty, LANG en_US.UTF-8", {"LC_ALL": "", "LANG": "en_US.UTF-8"}),
    ]
    single_byte = [
        ("no locale variable", {}),
        ("LANG en_US.ISO-8859-1", {"LANG": "en_US.ISO-8859-1"}),
        ("LC_ALL C before LANG en_US.UTF-8", {"LC_ALL": "C", "LANG": "en_US.UTF-8"}),
        ("LC_CTYPE POSIX before LANG C.UTF-8", {"LC_CTYPE": "POSIX", "LANG": "C.UTF-8"}),
    ]
    cases = [
        Case(
            f"name on a terminal under {what}",
            text(*attachment("QQ==", name=name)),
            stdout=writing(shown) + COMPLETE,
            files={name: b"A"},
            console="terminal",
            locale=locale,
            not_on_windows=NO_CONSOLE,
        )
        for locales, shown in ((utf8, in_utf8), (single_byte, in_ascii))
        for what, locale in locales
    ]
    cases += [
        Case(
            "name on a pipe under no locale variable, byte for byte",
            text(*attachment("QQ==", name=name)),
            stdout=writing(name) + COMPLETE,
            files={name: b"A"},
            locale={},
            on_windows=dict(files={windows_entry(name): b"A"}),
        ),
        # Every message that prints a name prints it the same way.
        Case(
            "source path on a terminal under no locale variable",
            b"",
            argument="m\u00e9l.eml",  # its bytes in UTF-8
            modes=("file",),
            stdout="Can't open source file m??l.eml\n",
            status=3,
            console="terminal",
            locale={},
            not_on_windows=NO_CONSOLE,
        ),
        Case(
            "refused name on a terminal under no locale variable",
            text(*attachment("QQ==", name=f"invoice{OVERRIDE}fdp.exe")),
            stdout="Can't open destination invoice???fdp.exe\n",
            status=3,
            console="terminal",
            locale={},
            not_on_windows=NO_CONSOLE,
        ),
    ]
    return cases


# Standard descriptors closed when the program starts. Each is filled so that no
# file opened later takes its number: console text never reaches an attachment,
# a closed standard output fails at the first console line and a closed standard
# error loses only the report.
def closed_descriptor_cases() -> list[Case]:
    two_files = text(*attachment("QUJD", "QUI=", name="a.bin"), *attachment("QQ==", name="b.bin"))
    listed = dict(
        stdout=writing("a.bin") + COMPLETE + writing("b.bin") + COMPLETE,
        files={"a.bin": b"ABCAB", "b.bin": b"A"},
    )
    stopped = dict(status=3, files={"a.bin": b""})
    cases = [
        Case(
            "standard output closed",
            two_files,
            stderr=system_error("Error writing standard output", errno.EBADF),
            closed=(1,),
            modes=ALL_MODES,
            **stopped,
        ),
        Case("standard error closed", two_files, closed=(2,), modes=ALL_MODES, **listed),
        Case(
            "standard error closed, standard output on a full device",
            two_files,
            closed=(2,),
            console="full",
            modes=ALL_MODES,
            **stopped,
        ),
        Case(
            "all three closed, message by path",
            two_files,
            closed=(0, 1, 2),
            modes=("file", "fifo"),
            not_on_windows=CLOSED_HANDLES,
            **stopped,
        ),
        Case(
            "standard input closed, no argument",
            two_files,
            stderr=system_error("Error reading from input file", errno.EBADF),
            status=3,
            closed=(0,),
            modes=("stdin",),
            not_on_windows=CLOSED_HANDLES,
        ),
        # Nothing is read or created.
        Case(
            "standard input closed, no /dev/null",
            two_files,
            stderr=system_error("Error opening /dev/null", errno.ENOENT),
            status=3,
            closed=(0,),
            no_null_device=True,
            modes=("file",),
            not_on_windows=MOUNT_NAMESPACES,
        ),
    ]
    # A path that leads to a slot closed at start (/dev/stdin, /proc/self/fd/0 and
    # /dev/stderr are links to it) reaches the /dev/null put there: it is refused as
    # it was before the slot was filled, and read as usual when the slot is open.
    # The file is told by its identity, so /dev/null itself is refused then too.
    cases += [
        Case(
            f"source {path} with {slot} closed refused",
            two_files,
            stdout=f"Can't open source file {path}\n",
            status=3,
            argument=path,
            closed=(descriptor,),
            modes=("file",),
            not_on_windows=DEVICE_PATHS,
        )
        for path, slot, descriptor in [
            ("/dev/stdin", "standard input", 0),
            ("/proc/self/fd/0", "standard input", 0),
            ("/dev/stderr", "standard error", 2),
            ("/dev/null", "standard input", 0),  # the very file put in the slot
        ]
    ]
    # Device and inode number together tell the file: another file on /dev/null's
    # device, and a file with its inode number on another file system, are read.
    null, zero = os.stat("/dev/null"), os.stat("/dev/zero")
    cases += [
        Case(
            "source /dev/zero, on the device of /dev/null, with standard input closed read",
            b"",
            stdout=TOO_LONG,  # a line of NUL bytes
            status=3,
            argument="/dev/zero",
            closed=(0,),
            modes=("file",),
            not_on_windows=DEVICE_PATHS,
            unavailable=None if zero.st_dev == null.st_dev and zero.st_ino != null.st_ino
            else "/dev/zero is not another file on the device of /dev/null here",
        ),
        Case(
            "source with the inode number of /dev/null on another file system, "
            "standard input closed, read",
            two_files,
            argument="../outside/message.eml",
            closed=(0,),
            input_with_null_inode=True,
            modes=("file",),
            not_on_windows=MOUNT_NAMESPACES,
            **listed,
        ),
    ]
    return cases + [
        Case(
            f"source {path} with standard input open",
            two_files,
            argument=path,
            modes=("stdin", "pipe"),
            not_on_windows=DEVICE_PATHS,
            **listed,
        )
        for path in ("/dev/stdin", "/proc/self/fd/0")
    ]


CASES = [
    *line_source_cases(),
    *content_type_cases(),
    *name_cases(),
    *header_block_cases(),
    *body_cases(),
    *existing_entry_cases(),
    *hostile_name_cases(),
    *windows_name_cases(),
    *direction_override_cases(),
    *destination_failure_cases(),
    *write_failure_cases(),
    *console_cases(),
    *terminal_locale_cases(),
    *closed_descriptor_cases(),
]


# --- Running ---------------------------------------------------------------


def drop_to_nobody() -> None:
    """Makes the child the user nobody, for whom directory permissions count."""
    nobody = pwd.getpwnam("nobody")
    os.setgroups([])
    os.setgid(nobody.pw_gid)
    os.setuid(nobody.pw_uid)


_program_copies: dict = {}  # binary -> its copy that the user nobody can run


def runnable_by_nobody(binary: str) -> str:
    """A copy of binary in a folder anyone may enter: its build folder may not be."""
    if binary not in _program_copies:
        folder = tempfile.mkdtemp(prefix="b64extract-e2e-program-")
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        _program_copies[binary] = shutil.copy2(binary, os.path.join(folder, "b64extract"))
    return _program_copies[binary]


_read_only_problem: list = []  # cached answer of read_only_problem()


def read_only_problem(binary: str) -> str | None:
    """Why a read-only working directory cannot be made real here, or None. Tried once:
    as the program's user, the binary must run there and fail to create a file."""
    if _read_only_problem:
        return _read_only_problem[0]
    base = tempfile.mkdtemp(prefix="b64extract-e2e-probe-")
    work = os.path.join(base, "work")
    os.mkdir(work)
    os.chmod(base, 0o755)
    os.chmod(work, 0o555)
    options = dict(timeout=RUN_TIMEOUT)
    if os.geteuid() == 0:
        options["preexec_fn"] = drop_to_nobody
        binary = runnable_by_nobody(binary)
    # The program itself tries: an attachment line creates the file when it can.
    probe = b"Content-Type: image/gif; name=probe\n"
    try:
        ran = support.run_program(program_command(binary), work, input=probe, **options)
        if os.path.lexists(os.path.join(work, "probe")):
            problem = "a file could still be created there"
        elif ran.returncode != 3 or ran.stderr:
            problem = f"the program does not run as that user: {ran.stderr[:200]!r}"
        else:
            problem = None
    except (KeyError, OSError, subprocess.SubprocessError) as error:
        problem = f"cannot run as the user nobody: {error}"
    finally:
        os.chmod(work, 0o755)
        shutil.rmtree(base, ignore_errors=True)
    _read_only_problem.append(problem)
    return problem


def limit_file_size(limit: int):
    def apply():  # runs in the child, before exec
        # The limit alone: a write beyond it raises SIGXFSZ, which ends the process
        # unless the program ignores it and reports the failed write (EFBIG).
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return apply


def feed_fifo(path: str, data: bytes) -> None:
    """Writes data into the FIFO once a reader opens it; stops when the reader leaves."""
    try:
        descriptor = os.open(path, os.O_WRONLY)
    except OSError:
        return
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(descriptor, view) :]
    except BrokenPipeError:
        pass
    finally:
        os.close(descriptor)


def release_fifo_writer(path: str, writer: threading.Thread) -> None:
    """Unblocks a writer still waiting for a reader (the program never opened the FIFO)."""
    while writer.is_alive():
        try:
            os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
        except OSError:
            pass
        writer.join(0.05)


# --- Closed descriptors and a missing /dev/null ------------------------------


def unshare_command() -> list[str]:
    """Starts a command in a mount namespace of its own; for a user other than root,
    in a user namespace too, in which that user may mount."""
    return ["unshare", "--mount", *([] if os.geteuid() == 0 else ["--map-root-user"])]


EMPTY_DEV = "mount -t tmpfs tmpfs /dev && "
# The shell then enters the mount, which covers the folder it started in.
READ_ONLY_WORK = 'mount --bind "$PWD" "$PWD" && mount -o remount,bind,ro "$PWD" && cd "$PWD" && '
# A fresh tmpfs numbers its inodes from 1 up: files are made until one has the
# inode number of /dev/null, then the message goes into it under a fixed name.
NULL_INODE_INPUT = (
    "mount -t tmpfs tmpfs ../outside && null=$(stat -c %i /dev/null) && i=1 && "
    'while [ "$(stat -c %i "../outside/$i" 2>/dev/null)" != "$null" ]; do '
    '[ "$i" -lt 1000 ] || exit 1; i=$((i + 1)); : >"../outside/$i"; done && '
    'cat ../input/message.eml >"../outside/$i" && mv "../outside/$i" ../outside/message.eml && '
)
# Each kind of mount: the case's field, the commands, the shell test that they
# worked (run in "work", beside "input" and "outside") and what they make.
MOUNTS = [
    ("no_null_device", EMPTY_DEV, "! test -e /dev/null", "an empty /dev"),
    ("read_only_mount", READ_ONLY_WORK, "! touch probe 2>/dev/null", "a read-only mount"),
    (
        "input_with_null_inode",
        NULL_INODE_INPUT,
        'test "$(stat -c %i ../outside/message.eml)" = "$(stat -c %i /dev/null)" && '
        'test "$(stat -c %d ../outside/message.eml)" != "$(stat -c %d /dev/null)"',
        "a file with the inode number of /dev/null on a fresh tmpfs",
    ),
]


def mounts_of(case: Case) -> str:
    """The shell commands that make the case's mounts, in a namespace of its own."""
    return "".join(commands for field, commands, _, _ in MOUNTS if getattr(case, field))


def started_by_shell(case: Case, command: list[str]) -> list[str]:
    """command, started by a shell that closes the case's descriptors for it and
    first makes the case's mounts (an empty /dev, a read-only working directory) in
    a namespace of its own. Closed there, no descriptor is reused before the
    program starts."""
    mounts = mounts_of(case)
    if not case.closed and not mounts:
        return command
    script = 'exec "$@"' + "".join(f" {descriptor}>&-" for descriptor in case.closed)
    if not mounts:
        return ["sh", "-c", script, "sh", *command]
    return [*unshare_command(), "sh", "-c", mounts + script, "sh", *command]


_mount_problems: dict = {}  # mounts -> why they cannot be made here, or None


def mount_problem(mounts: str) -> str | None:
    """Why the mounts cannot be made here, or None. Tried once each, in an empty
    "work" folder beside "input" (holding an empty message) and "outside", and
    each kind's test run then."""
    if mounts not in _mount_problems:
        made = [(test, what) for _, commands, test, what in MOUNTS if commands in mounts]
        check = " && ".join(test for test, _ in made)
        folder = tempfile.mkdtemp(prefix="b64extract-e2e-probe-")
        work = os.path.join(folder, "work")
        for name in ("work", "input", "outside"):
            os.mkdir(os.path.join(folder, name))
        open(os.path.join(folder, "input", "message.eml"), "wb").close()
        probe = [*unshare_command(), "sh", "-c", mounts + check]
        try:
            ran = subprocess.run(probe, cwd=work, capture_output=True, timeout=RUN_TIMEOUT)
            problem = None
            if ran.returncode != 0 or os.path.lexists(os.path.join(work, "probe")):
                what = " and ".join(what for _, what in made)
                problem = f"cannot make {what} in a namespace: {ran.stderr[:200]!r}"
        except (OSError, subprocess.SubprocessError) as error:
            problem = f"cannot run unshare: {error}"
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        _mount_problems[mounts] = problem
    return _mount_problems[mounts]


def skip_reason(binary: str, case: Case) -> str | None:
    """Why the case cannot run here, or None."""
    if case.unavailable is not None:
        return case.unavailable
    if case.read_only and read_only_problem(binary) is not None:
        return read_only_problem(binary)
    return mount_problem(mounts_of(case)) if mounts_of(case) else None


def run_once(binary: str, case: Case, mode: str, work: str, inputs: str):
    """Runs the program once; returns (status, stdout, stderr)."""
    message = os.path.join(inputs, "message.eml")
    if isinstance(case.input, DirectoryInput):
        os.mkdir(message)
    else:
        with open(message, "wb") as f:
            f.write(case.input)
    options = dict(stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    console = open_console(case.console, inputs)
    if console is not None:
        options["stdout"] = console.child_end
    locale = case.locale
    if locale is None and case.console == "terminal":
        locale = {"LANG": "C.UTF-8"}
    if locale is not None and not WINDOWS:
        options["env"] = {
            **{name: value for name, value in os.environ.items() if name not in LOCALE_VARIABLES},
            **locale,
        }
    steps = []  # run in the child, before exec
    if case.file_size_limit is not None:
        steps.append(limit_file_size(case.file_size_limit))
    if case.read_only and os.geteuid() == 0:
        steps.append(drop_to_nobody)
        binary = runnable_by_nobody(binary)
    if steps:
        options["preexec_fn"] = lambda: [step() for step in steps]
    extra = list(case.extra_args)

    def command(*arguments: str) -> list[str]:
        return started_by_shell(case, program_command(binary, *arguments))

    if mode == "file":
        argument = case.argument if case.argument is not None else message
        result = support.run_program(
            command(argument, *extra), work, stdin=subprocess.DEVNULL, **options
        )
    elif mode == "stdin":
        arguments = [] if case.argument is None else [case.argument]
        descriptor = os.open(message, os.O_RDONLY)
        try:
            result = support.run_program(command(*arguments, *extra), work, stdin=descriptor,
                                         **options)
        finally:
            os.close(descriptor)
    elif mode in ("pipe", "dev-stdin"):
        arguments = ["/dev/stdin"] if mode == "dev-stdin" else []
        if case.argument is not None:
            arguments = [case.argument]
        result = support.run_program(
            command(*arguments, *extra), work, input=case.input, **options
        )
    elif mode == "fifo":
        fifo = os.path.join(inputs, "message.fifo")
        os.mkfifo(fifo)
        writer = threading.Thread(target=feed_fifo, args=(fifo, case.input), daemon=True)
        writer.start()
        try:
            result = subprocess.run(
                command(fifo, *extra), cwd=work, stdin=subprocess.DEVNULL, **options
            )
        finally:
            release_fifo_writer(fifo, writer)
    else:
        raise ValueError(mode)
    stdout = result.stdout if console is None else console.read()
    return result.returncode, stdout, result.stderr


class Console:
    """Standard output of a run that is not a plain pipe: the descriptor the child
    writes to, and what it wrote."""

    def __init__(self, kind: str, inputs: str):
        self.kind = kind
        self.master = -1
        self.path = None
        if kind == "terminal":
            self.master, self.child_end = pty.openpty()
            tty.setraw(self.child_end)  # the bytes as sent: no CR before LF, no echo
        elif kind == "file":
            self.path = os.path.join(inputs, "console.txt")
            self.child_end = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        elif kind == "closed":
            reader, self.child_end = os.pipe()
            os.close(reader)
        else:
            self.child_end = os.open("/dev/full", os.O_WRONLY)

    def read(self) -> bytes:
        """Closes the parent's copy of the child's end and returns what was written.
        The outputs are small, so the terminal never holds the child back."""
        os.close(self.child_end)
        if self.kind == "file":
            with open(self.path, "rb") as f:
                data = f.read()
            os.unlink(self.path)
            return data
        if self.kind != "terminal":
            return b""
        screen = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: the child's end is closed
                break
            if not chunk:
                break
            screen += chunk
        os.close(self.master)
        return screen


def open_console(kind: str, inputs: str) -> Console | None:
    return None if kind == "pipe" else Console(kind, inputs)


def show(data: bytes, at: int, width: int = 16) -> str:
    start = max(0, at - width // 2)
    piece = data[start : start + width]
    return ("..." if start else "") + repr(piece) + ("..." if start + width < len(data) else "")


def bytes_diff(expected: bytes, actual: bytes) -> str:
    at = next(
        (i for i, (e, a) in enumerate(zip(expected, actual)) if e != a),
        min(len(expected), len(actual)),
    )
    if len(expected) + len(actual) <= 120:
        return f"expected {expected!r}, got {actual!r}"
    return (
        f"{len(expected)} bytes expected, {len(actual)} got, first difference at {at}: "
        f"expected {show(expected, at)}, got {show(actual, at)}"
    )


def entries_diff(expected: dict, actual: dict, prefix: str = "") -> list[str]:
    problems = []
    for name in sorted(set(expected) | set(actual), key=repr):
        label = repr(prefix + name)
        if name not in actual:
            problems.append(f"{label} missing")
        elif name not in expected:
            problems.append(f"unexpected {label}")
        elif isinstance(expected[name], dict) and isinstance(actual[name], dict):
            problems += entries_diff(expected[name], actual[name], prefix + name + "/")
        elif type(expected[name]) is not type(actual[name]):
            problems.append(f"{label}: expected {kind(expected[name])}, got {kind(actual[name])}")
        elif expected[name] != actual[name]:
            if isinstance(expected[name], bytes):
                problems.append(f"{label}: {bytes_diff(expected[name], actual[name])}")
            else:
                problems.append(f"{label}: expected {expected[name]!r}, got {actual[name]!r}")
    return problems


def kind(entry) -> str:
    if isinstance(entry, Link):
        return f"a link to {entry.target!r}"
    if isinstance(entry, dict):
        return "a directory"
    if isinstance(entry, bytes):
        return f"a file of {len(entry)} bytes"
    return str(entry)


SCRATCH_FOLDERS = ("work", "input", "outside")


def check(binary: str, case: Case, mode: str) -> list[str]:
    """Runs one case in one mode; returns what differed (empty when it passed)."""
    with support.scratch("e2e") as base:
        return check_in(base, binary, case, mode)


def check_in(base: str, binary: str, case: Case, mode: str) -> list[str]:
    work, inputs, outside = (os.path.join(base, folder) for folder in SCRATCH_FOLDERS)
    for folder in (work, inputs, outside):
        os.mkdir(folder)
    populate(work, case.setup)
    populate(outside, case.outside)
    if case.read_only:
        os.chmod(base, 0o755)  # a child running as nobody reaches the message
        os.chmod(work, 0o555)
    try:
        status, stdout, stderr = run_once(binary, case, mode, work, inputs)
    except subprocess.TimeoutExpired:
        return [f"no exit within {RUN_TIMEOUT} s"]
    finally:
        os.chmod(work, 0o755)
    problems = []
    if WINDOWS:
        # A Windows text stream ends every line in CR LF; a bare LF would be a
        # console stream left in binary mode.
        for name, stream in (("stdout", stdout), ("stderr", stderr)):
            if stream.count(b"\n") != stream.count(b"\r\n"):
                problems.append(f"{name}: a line ends in LF alone: {stream!r}")
        stdout, stderr = stdout.replace(b"\r\n", b"\n"), stderr.replace(b"\r\n", b"\n")
    if status != case.status:
        problems.append(f"status: expected {case.status}, got {status}")
    if stdout != case.stdout:
        problems.append(f"stdout: {bytes_diff(case.stdout, stdout)}")
    if stderr != case.stderr:
        problems.append(f"stderr: {bytes_diff(case.stderr, stderr)}")
    problems += [f"entries: {p}" for p in entries_diff(case.expected_entries(), snapshot(work))]
    problems += [f"outside: {p}" for p in entries_diff(case.outside, snapshot(outside))]
    beside = sorted(set(os.listdir(base)) - set(SCRATCH_FOLDERS))
    problems += [f"beside the working directory: unexpected {name!r}" for name in beside]
    return problems


# The whole-program fuzzer reads byte 0 as the input mode and the rest as the message.
SEED_MODE_BYTES = {"file": 0, "stdin": 1, "pipe": 2, "fifo": 3, "dev-stdin": 3}
SEED_SIZE_LIMIT = 4096  # longer messages are cut at a line end: seeds stay small
# Kept whole, so that the seeds cross a refill of the input buffer: an attachment
# across its edge, with a CR LF split there.
WHOLE_SEED = "CRLF pair split across input buffer refills"


def seed_file_name(case_name: str) -> str:
    """The seed's file name: the case's name in ASCII letters and digits, lower
    case, each other run of characters one "_". A name whose characters stand for
    the bytes of a UTF-8 name (a byte a character, as the Windows name rows write
    them) is read as UTF-8 first, and every other letter is written as the ASCII
    one it is made from (¹ as 1, é as e), so that the names read the same in every
    locale and on every file system."""
    with contextlib.suppress(UnicodeError):
        case_name = case_name.encode("latin-1").decode("utf-8")
    case_name = unicodedata.normalize("NFKD", case_name).encode("ascii", "ignore").decode()
    slug = "".join(c if c.isalnum() else "_" for c in case_name.lower())
    return "_".join(part for part in slug.split("_") if part)


def write_seeds(folder: str) -> int:
    """Writes every case's message as a fuzzer seed, in the case's first mode. Many
    cases share a message and differ only in what surrounds the run (entries made
    before, a read-only folder, an argument), so each seed is written once, named
    after the first case that gives it; a seed the folder already holds, under any
    name, is left as it is, so that rewriting the folder makes no copies."""
    os.makedirs(folder, exist_ok=True)
    assert len(next(case.input for case in CASES if case.name == WHOLE_SEED)) > support.BUFFER_SIZE
    present = set()
    for entry in os.scandir(folder):
        if entry.is_file():
            with open(entry.path, "rb") as f:
                present.add(f.read())
    names, seeds, kept = set(), set(), 0
    for case in CASES:
        if isinstance(case.input, DirectoryInput):
            continue
        message = case.input
        if len(message) > SEED_SIZE_LIMIT and case.name != WHOLE_SEED:
            message = message[: message.rfind(b"\n", 0, SEED_SIZE_LIMIT) + 1]
        seed = bytes([SEED_MODE_BYTES[case.modes[0]]]) + message
        if seed in seeds:
            continue
        seeds.add(seed)
        if seed in present:
            kept += 1
            continue
        name = base = seed_file_name(case.name)
        number = 1
        while name in names:  # names that differ only in case or punctuation
            number += 1
            name = f"{base}_{number}"
        names.add(name)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)
    print(f"{len(seeds)} seeds in {folder}: {len(seeds) - kept} written, {kept} there already")
    return 0


USAGE = "[-k PATTERN ...] " + support.PROGRAM_ARGUMENTS


def label(case: Case, mode: str) -> str:
    return f"{case.name} [{mode}]"


def reproduce_command(script: str, binary: str, case: Case, mode: str) -> str:
    """The command that runs just this run of this case."""
    pattern = "^" + re.sub(r"([\\.^$*+?{}()\[\]|])", r"\\\1", label(case, mode)) + "$"
    return shlex.join(["python3", script, "-k", pattern, binary, *EMULATOR])


def main(argv: list[str]) -> int:
    if len(argv) == 3 and argv[1] == "--write-seeds":
        return write_seeds(argv[2])
    arguments, patterns = argv[1:], []
    while len(arguments) >= 2 and arguments[0] == "-k":
        patterns.append(arguments[1])
        arguments = arguments[2:]
    if not arguments or arguments[0].startswith("-"):
        print(f"usage: {argv[0]} {USAGE}", file=sys.stderr)
        return 2
    if not patterns and os.environ.get("B64EXTRACT_E2E_CASES"):
        patterns.append(os.environ["B64EXTRACT_E2E_CASES"])
    try:
        chosen = [re.compile(pattern, re.I) for pattern in patterns]
    except re.error as error:
        print(f"{argv[0]}: -k: {error}", file=sys.stderr)
        return 2
    binary = os.path.abspath(arguments[0])
    EMULATOR[:] = arguments[1:]
    global WINDOWS
    WINDOWS = binary.endswith(".exe")
    if not os.access(binary, os.X_OK):
        print(f"{arguments[0]}: not an executable", file=sys.stderr)
        return 2
    names = [case.name for case in CASES]
    assert len(names) == len(set(names)), "case names must be unique"
    cases = CASES
    if WINDOWS:
        cases = [dataclasses.replace(case, **case.on_windows) for case in CASES]
    selected = [
        (case, mode)
        for case in cases
        for mode in case.modes
        if not WINDOWS or mode in STREAMS
        if not chosen or any(pattern.search(label(case, mode)) for pattern in chosen)
    ]
    if not selected:
        print(f"no run matches {' or '.join(map(repr, patterns))}", file=sys.stderr)
        return 2

    def outcome(run: tuple) -> tuple:
        case, mode = run
        reason = skip_reason(binary, case)
        return reason, [] if reason is not None else check(binary, case, mode)

    runs = failed = skipped = 0
    if WINDOWS:
        not_here = collections.Counter(
            case.not_on_windows for case, _ in selected if case.not_on_windows is not None)
        for reason, count in not_here.items():
            print(f"skipped: on Windows, {count} runs: {reason}")
        skipped += sum(not_here.values())
    to_run = [(case, mode) for case, mode in selected if not WINDOWS or case.not_on_windows is None]
    # A Windows program under Wine takes a good part of a second to start: there
    # the runs go several at a time (their reports still in order). Elsewhere one
    # at a time, since a run that sets a file size limit or drops to nobody does so
    # in the child before exec, which threads make unsafe.
    jobs = support.WINE_JOBS if WINDOWS else 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        outcomes = list(pool.map(outcome, to_run))
    for (case, mode), (reason, problems) in zip(to_run, outcomes):
        if reason is not None:
            skipped += 1
            print(f"SKIP {label(case, mode)}: {reason}")
            continue
        runs += 1
        if problems:
            failed += 1
            print(f"FAIL {label(case, mode)}: " + "; ".join(problems))
            print(f"  alone: {reproduce_command(argv[0], binary, case, mode)}")
    outcome = "all passed" if failed == 0 else f"{failed} failed"
    if skipped:
        outcome += f", {skipped} skipped"
    cases = len({case.name for case, _ in selected})
    print(f"{cases} cases, {runs} runs, {outcome}")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
