#!/usr/bin/env python3
"""Whole files past 2 GiB.

Usage: large_file.py PATH-TO-b64extract [EMULATOR [ARGUMENT ...]]

One message of about 2.9 GB holding one attachment of 2,200,000,000 bytes, past
the 2 GiB that a 32-bit file offset reaches, is extracted twice in a fresh
folder: from the named file, and from standard input through a pipe that the
message is written into as it is made. Each run must end with status 0, nothing
on standard error, the one console line "Writing file large.bin -- File
complete", and exactly that file, whose size and SHA-256 must be the
attachment's. Nothing is held in memory whole: the message is made a chunk at a
time, hashed as it is made, and the extracted file is hashed as it is read.

It is meant for a 32-bit build run natively (the i386 build through its
target's loader, as EMULATOR), where a program without 64-bit file offsets
cannot open the message by name and stops writing the file at 2 GiB less one
byte; qemu-user makes every file call 64-bit and so hides that. It needs about
5.5 GB of temporary space (TMPDIR) for a minute or less, and is skipped, saying
why, when there is less or when EMULATOR is not there: the skip prints a
"skipped:" line and exits with status 0, as it is run on its own, not by ctest.

A Windows program (a .exe, run under Wine as EMULATOR) gets an attachment of
4,400,000,000 bytes instead, past the 4 GiB where a 32-bit count of the Windows
layer would wrap, through the pipe only: the message is never on disk, and the
run needs about 4.7 GB. Its console lines end in CR LF, read as LF.
"""

import base64
import hashlib
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import support

NAME = "large.bin"
# Past 2**31 bytes, and for Windows past 2**32; neither a multiple of 3, so the
# last line is padded and ends the body there.
ATTACHMENT_BYTES = 2_200_000_000
WINDOWS_ATTACHMENT_BYTES = 4_400_000_000
LINE_BYTES = 57  # decoded bytes of a 76-character line
CHUNK_LINES = 16384
CHUNK_BYTES = LINE_BYTES * CHUNK_LINES
RUN_TIMEOUT_SECONDS = 600

HEAD = (
    "From: Large Sender <large@example.org>\n"
    "Subject: One attachment past 2 GiB\n"
    "MIME-Version: 1.0\n"
    'Content-Type: multipart/mixed; boundary="large-boundary"\n'
    "\n"
    "--large-boundary\n"
    f"Content-Type: application/octet-stream; name={NAME}\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
).encode()
TAIL = b"--large-boundary--\n"
CONSOLE = f"Writing file {NAME} -- File complete\n"


def encoded_lines(data: bytes) -> bytes:
    """data in base64 lines of 76 characters, each ended by LF."""
    return base64.encodebytes(data)


def message_chunks(digest, attachment_bytes: int):
    """Yields the message a chunk at a time and feeds the attachment's bytes to
    digest. Each chunk of the attachment is one random block (fixed seed) whose
    first 8 bytes are the chunk's number, so that a chunk lost, repeated or moved
    changes the hash; only the first line of a chunk is encoded anew."""
    block = bytearray(random.Random(20261225).randbytes(CHUNK_BYTES))
    rest = encoded_lines(bytes(block[LINE_BYTES:]))
    yield HEAD
    done = 0
    number = 0
    while done < attachment_bytes:
        block[:8] = number.to_bytes(8, "big")
        count = min(CHUNK_BYTES, attachment_bytes - done)
        if count == CHUNK_BYTES:
            digest.update(block)
            yield encoded_lines(bytes(block[:LINE_BYTES])) + rest
        else:
            digest.update(block[:count])
            yield encoded_lines(bytes(block[:count]))
        done += count
        number += 1
    yield TAIL


def message_size(attachment_bytes: int) -> int:
    lines = -(-attachment_bytes // LINE_BYTES)
    characters = -(-attachment_bytes // 3) * 4
    return len(HEAD) + characters + lines + len(TAIL)


def file_digest(path: Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        while chunk := source.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def check_run(label: str, folder: Path, status: int, out: bytes, err: bytes,
              expected_digest: str, attachment_bytes: int) -> list[str]:
    """What is wrong with one run's status, console and files."""
    faults = []
    if status != 0:
        faults.append(f"status {status}, expected 0")
    if out.decode(errors="replace") != CONSOLE:
        faults.append(f"standard output {out!r}, expected {CONSOLE!r}")
    if err:
        faults.append(f"standard error {err!r}, expected nothing")
    files = sorted(entry.name for entry in folder.iterdir())
    if files != [NAME]:
        faults.append(f"files {files}, expected [{NAME!r}]")
    path = folder / NAME
    if path.is_file():
        size = path.stat().st_size
        if size != attachment_bytes:
            faults.append(f"{NAME} has {size:,} bytes, expected {attachment_bytes:,}")
        elif file_digest(path) != expected_digest:
            faults.append(f"{NAME} has the right size but not the attachment's SHA-256")
    return [f"{label}: {fault}" for fault in faults]


def main() -> int:
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} {support.PROGRAM_ARGUMENTS}", file=sys.stderr)
        return 2
    program = Path(sys.argv[1])
    emulator = sys.argv[2:]
    if emulator and shutil.which(emulator[0]) is None:
        print(f"skipped: large_file: {emulator[0]} is not there")
        return 0
    windows = program.name.endswith(".exe")
    attachment_bytes = WINDOWS_ATTACHMENT_BYTES if windows else ATTACHMENT_BYTES
    needed = attachment_bytes + (256 << 20) + (0 if windows else message_size(attachment_bytes))
    free = shutil.disk_usage(tempfile.gettempdir()).free
    if free < needed:
        print(f"skipped: large_file: needs {needed / 1e9:.1f} GB free in "
              f"{tempfile.gettempdir()}, has {free / 1e9:.1f} GB")
        return 0
    command = support.program_command(program, emulator)
    faults = []
    with support.scratch("large") as scratch:
        out_folder = Path(scratch) / "out"
        if not windows:
            message = Path(scratch) / "message.eml"
            started = time.monotonic()
            digest = hashlib.sha256()
            with open(message, "wb") as sink:
                for chunk in message_chunks(digest, attachment_bytes):
                    sink.write(chunk)
            expected = digest.hexdigest()
            print(f"large_file: a message of {message.stat().st_size:,} bytes holding "
                  f"{attachment_bytes:,}, made in {time.monotonic() - started:.1f} s")

            started = time.monotonic()
            out_folder.mkdir()
            run = subprocess.run([*command, str(message)], cwd=out_folder, capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT_SECONDS)
            message.unlink()
            faults += check_run("by path", out_folder, run.returncode, run.stdout, run.stderr,
                                expected, attachment_bytes)
            print(f"large_file: by path, {time.monotonic() - started:.1f} s")
            shutil.rmtree(out_folder)

        started = time.monotonic()
        out_folder.mkdir()
        digest = hashlib.sha256()
        with subprocess.Popen(command, cwd=out_folder, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
            try:
                for chunk in message_chunks(digest, attachment_bytes):
                    process.stdin.write(chunk)
            except BrokenPipeError:
                pass  # the program stopped reading: its status and output say why
            out, err = process.communicate(timeout=RUN_TIMEOUT_SECONDS)
        faults += check_run("through a pipe", out_folder, process.returncode,
                            support.console_output(command, out), err, digest.hexdigest(),
                            attachment_bytes)
        print(f"large_file: through a pipe, {message_size(attachment_bytes):,} bytes holding "
              f"{attachment_bytes:,}, {time.monotonic() - started:.1f} s")

    for fault in faults:
        print(f"FAIL {fault}")
    if not faults:
        print("large_file: " + ("the run" if windows else "both runs") + " extracted the whole file")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
