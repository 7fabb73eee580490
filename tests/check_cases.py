#!/usr/bin/env python3
"""The messages of b64extract-check: a table of messages, each with the status and
reason that the check must give for each attachment, in order.

Usage: check_cases.py PATH-TO-b64extract-check PATH-TO-b64extract

For every message, beside the statuses: the program itself runs on it in an empty
folder, and the files it leaves must be exactly those the check reports as
whole, differs or extra, each with the size and SHA-256 the check gives as the
program's; a whole one must also have the reader's. Then the exit statuses, an
unreadable path among good ones, standard input, and the default output.
"""

import base64
import binascii
import hashlib
import json
import os
import random
import re
import subprocess
import sys

import support

B64 = b"Content-Transfer-Encoding: base64"


def lines_of(data, width=76):
    text = base64.b64encode(data)
    return b"\n".join(text[at:at + width] for at in range(0, len(text), width))


def part(headers, body):
    return b"\n".join(headers) + b"\n\n" + body + b"\n"


def mixed(*parts, end=b"--b--\n"):
    """A multipart/mixed message of these parts (each its headers and body)."""
    out = b"From: a@example.invalid\nMessage-ID: <case@example.invalid>\nMIME-Version: 1.0\n"
    out += b'Content-Type: multipart/mixed; boundary="b"\n\n'
    for one in parts:
        out += b"--b\n" + one
    return out + end


def attachment(name, data, width=76, extra=()):
    return part([b'Content-Type: application/octet-stream; name="%s"' % name, B64, *extra],
                lines_of(data, width))


DATA = random.Random(20270104).randbytes(768)
SMALL = b"hello, world\n"
TEXT = part([b"Content-Type: text/plain"], b"Some text.")

# Each case: its label, the message, and for each attachment and extra file in
# order, its status and a pattern that its reason must match (re.search).
CASES = [
    ("a clean attachment", mixed(TEXT, attachment(b"a.bin", DATA)), [("whole", "^$")]),
    ("lines of 75 characters", mixed(attachment(b"a.bin", DATA, 75)),
     [("differs", r"^from byte 57, 764 bytes for the reader's 768: 13 lines of a length not a "
                  r"multiple of 4, from line 10$")]),
    ("a folded header after the encoding",
     mixed(attachment(b"a.bin", SMALL, extra=[b"Content-Disposition: attachment;",
                                              b" filename=a.bin", b"Content-ID: <x>"])),
     [("differs", r"the header block ends at line 10, and lines from 11 on are decoded")]),
    ("a character outside the alphabet",
     mixed(part([b"Content-Type: image/png; name=a.png", B64],
                lines_of(DATA)[:10] + b"*" + lines_of(DATA)[11:])),
     [("differs", r"^from byte 8, .*1 line with characters outside the alphabet, from line 10$")]),
    ("a padded line before the last",
     mixed(part([b"Content-Type: image/png; name=a.png", B64],
                lines_of(b"ab") + b"\n" + lines_of(SMALL))),
     # GMime's decoder, too, ends the body at the padding.
     [("whole", "^$")]),
    ("an unpadded last group",
     mixed(part([b"Content-Type: image/png; name=a.png", B64], b"aGVsbG8")),
     [("differs", r"its body ends at line 10 in a group of fewer than 4 characters without padding")]),
    ("a body cut short by the end of the message",
     mixed(attachment(b"a.bin", DATA, 75), end=b""),
     [("differs", r"no padded line or boundary ends its body before the message ends")]),
    ("a body cut by an over-long line",
     mixed(part([b"Content-Type: image/png; name=a.png", B64], b"QUJD\n" + b"A" * 1100)),
     [("differs", r'the program stopped at line 11: "Too many characters per line in input"')]),
    ("types that contain excluded words",
     mixed(part([b'Content-Type: text/plain; name="notes.txt"', B64], lines_of(SMALL)),
           part([b"Content-Type: application/vnd.oasis.opendocument.text; name=a.odt", B64],
                lines_of(SMALL))),
     [("not written", r'^its type text/plain contains "text"$'),
      ("not written", r'^its type application/vnd.oasis.opendocument.text contains "text"$')]),
    # The program reads the type up to a blank: a parameter joined to it by ";"
    # alone is part of the word it tests.
    ("an excluded word in a parameter joined to the type",
     mixed(part([b"Content-Type: application/pdf;name=context.pdf", B64], lines_of(SMALL))),
     [("not written", r'^its type application/pdf contains "text" '
                      r'\(in "application/pdf;name=context.pdf", the word the program reads\)$')]),
    ("encodings other than base64",
     mixed(part([b"Content-Type: application/pdf; name=a.pdf",
                 b"Content-Transfer-Encoding: quoted-printable"], b"%PDF=0A"),
           part([b"Content-Type: application/pdf; name=b.pdf",
                 b"Content-Transfer-Encoding: 7bit"], b"%PDF"),
           part([b"Content-Type: application/octet-stream; name=c.bin",
                 b"Content-Transfer-Encoding: x-uuencode"], b"begin 644 c.bin\n`\nend")),
     [("not written", r"^its encoding is quoted-printable, not base64$"),
      ("not written", r"^its encoding is 7bit, not base64$"),
      ("not written", r"^its encoding is (x-)?uuencode, not base64$")]),
    ("a folded Content-Type",
     mixed(part([b"Content-Type: application/pdf;", b' name="a.pdf"', B64], lines_of(SMALL)),
           part([b"Content-Type:", b' application/pdf; name="b.pdf"', B64], lines_of(SMALL))),
     [("not written", r"^its Content-Type is folded, so the part is abandoned$"),
      ("not written", r"^its Content-Type is folded: the type is on a continuation line$")]),
    ("the name in a later parameter, and a second nameless part",
     mixed(part([b'Content-Type: image/png; charset=x; name="a.png"', B64], lines_of(SMALL)),
           part([b"Content-Type: image/png", B64], lines_of(SMALL))),
     [("whole", "^$"),
      ("not written", r'^a second nameless part stopped the program: "File noname already exists"$')]),
    ("a name taken by an earlier part", mixed(attachment(b"a.bin", SMALL), attachment(b"a.bin", DATA)),
     [("whole", "^$"),
      ("not written", r'^an earlier file has its name, which stopped the program: "File a.bin '
                      r'already exists"$')]),
    ("the program stopped before the part",
     mixed(part([b"Content-Type: text/plain"], b"x" * 1100), attachment(b"a.bin", SMALL)),
     [("not written", r'^the program stopped before this part, at line 9: "Too many characters '
                      r'per line in input"$')]),
    ("a NUL byte in a line",
     mixed(part([b"Content-Type: text/plain"], b"a\0b"), attachment(b"a.bin", SMALL)),
     [("not written", r'^the program stopped before this part, at line 9: "Too many characters')]),
    ("a name too long for this system", mixed(attachment(b"n" * 300, SMALL)),
     [("not written", r'^the name is refused here \(File name too long\): "Can\'t open '
                      r'destination n{300}"$')]),
    ("the encoding before the type",
     mixed(part([B64, b"Content-Type: application/pdf; name=a.pdf"], lines_of(SMALL))),
     [("not written", r"^its Content-Transfer-Encoding comes before its Content-Type")]),
    ("a Content-Type header spelled otherwise",
     mixed(part([b"Content-type: application/pdf; name=a.pdf", B64], lines_of(SMALL))),
     [("not written", r'^its Content-Type line is spelled "Content-type:"$')]),
    ("no Content-Type line",
     mixed(part([b"Content-Disposition: attachment; filename=a.bin", B64], lines_of(SMALL))),
     [("not written", r"^it has no Content-Type line \(its type is text/plain\)$")]),
    ("a file the reader does not show",
     mixed(part([b"Content-Type: text/plain"], b"Forwarded:\n" + attachment(b"f.bin", SMALL))),
     [("extra", r"^its Content-Type line is not the header of a part for the reader$")]),
    ("encoded names",
     mixed(part([b'Content-Type: image/png; name="=?UTF-8?B?Y2Fmw6kucG5n?="', B64],
                lines_of(SMALL)),
           part([b"Content-Type: image/png; name*=UTF-8''na%C3%AFve.png", B64], lines_of(SMALL)),
           part([b'Content-Type: image/png; name="=?UTF-8?B?/w==?="', B64], lines_of(SMALL)),
           part([b'Content-Type: image/png; name="caf\xe9.png"', B64], lines_of(SMALL))),
     [("whole", "^$"), ("whole", "^$"), ("whole", "^$"), ("whole", "^$")]),
    ("a file uuencoded inside a text part",
     mixed(part([b"Content-Type: text/plain"],
                b"Here:\nbegin 644 hello.txt\n" + binascii.b2a_uu(SMALL) + b"`\nend")),
     [("not written", r"^it is uuencoded inside a text part, which the program passes over$")]),
    ("10,000 parts", mixed(*(attachment(b"f%d.bin" % index, SMALL) for index in range(10000))),
     [("whole", "^$")] * 10000),
    ("1,000 levels of nesting",
     b"From: a@example.invalid\nMessage-ID: <case@example.invalid>\n"
     + b"".join(b'Content-Type: multipart/mixed; boundary="b%d"\n\n--b%d\n' % (level, level)
                for level in range(1000))
     + attachment(b"deep.bin", SMALL)
     + b"".join(b"--b%d--\n" % level for level in reversed(range(1000))),
     [("whole", "^$")]),
]

# Reader names where the program's differs, by case and position.
READER_NAMES = {("encoded names", 0): "café.png", ("encoded names", 1): "naïve.png"}


def run_check(check, arguments, cwd, **options):
    return subprocess.run([check, *arguments], cwd=cwd, capture_output=True, **options)


def program_files(program, message_path):
    """The files the program leaves for the message: name (bytes) -> contents."""
    with support.scratch("check-program") as folder:
        subprocess.run([*program, message_path], cwd=folder, capture_output=True)
        files = {}
        for name in os.listdir(os.fsencode(folder)):
            with open(os.path.join(os.fsencode(folder), name), "rb") as handle:
                files[name] = handle.read()
        return files


def check_case(check, program, folder, label, message, wanted):
    problems = []
    path = os.path.join(folder, "message.eml")
    with open(path, "wb") as handle:
        handle.write(message)
    run = run_check(check, ["--json", "message.eml"], folder)
    try:
        entries = [json.loads(line) for line in run.stdout.splitlines()]
    except ValueError as error:
        return [f"{label}: --json prints what is not JSON ({error}): {run.stdout!r}"]
    entries = [entry for entry in entries if entry["status"] != "byte 26"]
    got = [(entry["status"], entry["reason"]) for entry in entries]
    if len(got) != len(wanted) or any(
            status != want_status or not re.search(pattern, reason)
            for (status, reason), (want_status, pattern) in zip(got, wanted)):
        problems.append(f"{label}: the check reports {got}, expected {wanted}")
    named = any(status != "whole" for status, _ in got)
    if run.returncode != (1 if named else 0) or run.stderr:
        problems.append(f"{label}: status {run.returncode}, standard error {run.stderr!r}")
    for index, entry in enumerate(entries):
        if entry["message"] != "message.eml" or entry["message_id"] != "case@example.invalid":
            problems.append(f"{label}: entry {index} names its message {entry['message']!r} "
                            f"{entry['message_id']!r}")
        reader = READER_NAMES.get((label, index))
        if reader is not None and entry.get("reader_name") != reader:
            problems.append(f"{label}: entry {index} has the reader's name "
                            f"{entry.get('reader_name')!r}, expected {reader!r}")
    # The program's own files are those the check says it writes, byte for byte.
    files = program_files(program, path)
    written = {}
    for entry in entries:
        if entry["status"] in ("whole", "differs", "extra"):
            name = (bytes.fromhex(entry["name_hex"]) if "name_hex" in entry
                    else entry["name"].encode())
            written[name] = entry
    if set(files) != set(written):
        problems.append(f"{label}: the program leaves {sorted(files)}, the check reports "
                        f"{sorted(written)}")
    for name in set(files) & set(written):
        entry, data = written[name], files[name]
        if (entry["program_size"], entry["program_sha256"]) != (
                len(data), hashlib.sha256(data).hexdigest()):
            problems.append(f"{label}: {name!r}: the check's size and hash of the program's "
                            "bytes are not those of the file it writes")
        if (entry["status"] == "whole") != (entry.get("sha256") == entry["program_sha256"]):
            problems.append(f"{label}: {name!r} is {entry['status']}, but the hashes say otherwise")
    return problems


def check_others(check, folder):
    """Exit statuses, unreadable paths, standard input, the default output."""
    problems = []
    good = os.path.join(folder, "good.eml")
    bad = os.path.join(folder, "bad.eml")
    with open(good, "wb") as handle:
        handle.write(mixed(TEXT, attachment(b"a.bin", DATA)))
    with open(bad, "wb") as handle:
        handle.write(mixed(attachment(b"a.bin", DATA, 75)) + b"\x1a\n")
    wanted_bad = (b"bad.eml: a.bin: differs: from byte 57, 764 bytes for the reader's 768: "
                  b"13 lines of a length not a multiple of 4, from line 10 (line 7)\n"
                  b"bad.eml: line 25: a byte 26 (Ctrl-Z): read from a pipe, the message ends here\n")
    table = [
        (["good.eml"], 0, b"", False),
        (["--all", "good.eml"], 0, b"good.eml: a.bin: whole (line 11)\n", False),
        (["good.eml", "bad.eml"], 1, wanted_bad, False),
        # An unreadable path, or a folder, among good ones: the others are still
        # checked, and the status says that one could not be read.
        (["missing.eml", "bad.eml", "."], 2, wanted_bad, True),
        ([], 2, b"", True),
        (["--bogus", "good.eml"], 2, b"", True),
    ]
    for arguments, status, stdout, stderr in table:
        run = run_check(check, arguments, folder)
        if (run.returncode, run.stdout, bool(run.stderr)) != (status, stdout, stderr):
            problems.append(f"arguments {arguments}: status {run.returncode}, output "
                            f"{run.stdout!r} {run.stderr!r}; expected {status}, {stdout!r}")
    # Standard input, from a pipe: read as the file is.
    with open(bad, "rb") as handle:
        piped = subprocess.run(f"cat bad.eml | {check} -", shell=True, cwd=folder,
                               capture_output=True)
    if piped.stdout != wanted_bad.replace(b"bad.eml:", b"-:") or piped.returncode != 1:
        problems.append(f"standard input: status {piped.returncode}, output {piped.stdout!r} "
                        f"{piped.stderr!r}")
    return problems


def main():
    if len(sys.argv) < 3:
        print("usage: check_cases.py PATH-TO-b64extract-check " + support.PROGRAM_ARGUMENTS)
        return 2
    check = os.path.abspath(sys.argv[1])
    program = support.program_command(sys.argv[2], sys.argv[3:])
    problems = []
    for label, message, wanted in CASES:
        with support.scratch("check") as folder:
            problems += check_case(check, program, folder, label, message, wanted)
    with support.scratch("check") as folder:
        problems += check_others(check, folder)
    print(f"b64extract-check: {len(CASES)} messages, their program runs, and the other uses")
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
