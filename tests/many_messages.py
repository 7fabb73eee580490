#!/usr/bin/env python3
"""Runs the commands of the README's "Many messages" section as they stand there.

Usage: many_messages.py CASE PATH-TO-b64extract README [EMULATOR [ARGUMENT ...]]

CASE is maildir, mbox or parallel; each picks the one shell block of the section
that calls xargs, formail or parallel, and runs it with bash in a fresh home
folder (its path holds a blank), with the program's folder first on PATH. A
program built for another processor is run through EMULATOR with its arguments:
PATH then leads to a b64extract script that does so.

The messages are generated: attachments of random bytes (fixed seed) with names
that begin with dashes or hold blanks (which the program cuts at), some messages
with CR LF line ends, some with no attachment at all, some with a quoted-printable
attachment or a forwarded message (both abandoned; `formail -d` would also split
the mbox at a forwarded message), some with a named base64 part of a text type
(passed over, with no console line), some that end inside an attachment (its
line stays unfinished), one with a byte 26 in its text part before its
attachments (read from a pipe, the message would end there), and Maildir file
names that begin with dashes and hold blanks; in the Maildir of the xargs
command, one message is in both cur and new under the same file name, and each
must get its own folder and log (cur/NAME, new/NAME). The mbox holds each kind of message start that formail -m 1 splits
at (a message that begins with a blank line, one that begins with a
continuation line, one whose first header formail does not know) and each
that the README says it does not (a "From " line with no date, one with no
blank line before it, a Content-Length header longer than its body): the
message after such a start is extracted into the folder of the one before.
Each block runs three times, each in a new home (an mbox five times):

  good  every message extracts: status 0, nothing on standard error, and
        ~/attachments holds exactly one folder per message with exactly its
        attachments, byte for byte, and beside it NAME.log with exactly the
        program's lines for that message (for an mbox, msgN is message N, as
        the README counts them, msgN.from holds its "From " line and msgN.eml
        the rest of it; the README's check of the mailbox counts its From lines
        and messages and lists the From lines at which formail found no
        message, each in the .eml file that took it, at its line there);
  bad   three messages also repeat an attachment name, so the program stops at
        them with status 3: the other messages must still be extracted as
        above, each bad one's folder must hold the files written before the
        repeat, its path or number must be reported on standard error with the
        program's line, and the status must not be 0.
  many  as bad, with most messages stopping, on all cores at once: standard
        error must be made of whole reports, each a failing message's path or
        number and then its log, with nothing of another report inside it.
  split (mbox) as good, on the copy of the mailbox that the README's remedy for
        a message without a final line feed writes: formail must then also
        split at the From line with no blank line before it.
  python (mbox) as good, on a mailbox written by Python's mailbox module, whose
        From lines are all the same (the one it writes for a message without
        one, at one time), two messages of which formail takes into the message
        before, by a Content-Length header longer than that one's body: the
        README's check must list those two From lines apart.

The manual page's EXAMPLES must show the same block (and for the mbox, the
same remedy). Exits 77 (skipped) with
the reason when the block's tool is not installed.
"""

from __future__ import annotations

import base64
import mailbox
import os
import random
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

import support

RUN_TIMEOUT_SECONDS = 120
SECTION = "## Many messages"
# case -> (the words that pick its block, the tool it needs, its Debian package);
# the check of the mailbox calls formail too, with other options.
CASES = {
    "maildir": ("xargs", "xargs", "findutils"),
    "mbox": ("formail -m 1 -n", "formail", "procmail"),
    "parallel": ("parallel", "parallel", "parallel"),
}
BOUNDARY = "=_many_messages"
# The words that pick the README's remedy for a message without a final line feed
# (the check of the mailbox calls awk too).
REMEDY = "LC_ALL=C awk"
DUPLICATED = 21  # in a Maildir, this message's file name is also used in the other folder
# Messages that stop the program, in the bad run.
BAD = (3, 10, 100)
# A message with a byte 26 in its text part, before its attachments: a pipe
# would end it there.
CTRL_Z = 30
# Mbox messages that begin otherwise than with a header line formail knows; they
# still start messages of their own.
ODD_STARTS = {12: b"\n", 13: b"  continued from nowhere\n", 14: b"Chat-Version: 1.0\n"}
# Mbox messages that formail takes into the message before: a "From " line with no
# date, one with no blank line before it, and one after a message whose
# Content-Length header reaches past its body. Each has an attachment name of its
# own, so that it adds files to the folder of the message before.
NO_DATE, NO_BLANK_LINE, AFTER_CONTENT_LENGTH = 40, 62, 80
MERGED = (NO_DATE, NO_BLANK_LINE, AFTER_CONTENT_LENGTH)
# The From line of every message of the mailbox that Python's mailbox module
# writes: the line it writes for a message that has none, at a fixed time. Python
# writes a blank line before each From line and a date in it, so formail takes a
# message into the one before only by a Content-Length header: those are the
# messages of PYTHON_MERGED.
PYTHON_POSTMARK = b"From MAILER-DAEMON Tue Dec 22 07:00:00 2026\n"
PYTHON_MERGED = (NO_DATE, AFTER_CONTENT_LENGTH)

# Attachment names as they stand in the Content-Type line, and the file each
# gives: directory parts dropped, the name cut at its first blank.
NAMES = [
    ("report.pdf", "report.pdf"),
    ("-rf", "-rf"),
    ("--help", "--help"),
    ("-n 1 notes.txt", "-n"),
    ("my file.zip", "my"),
    ("dir/-x.bin", "-x.bin"),
    ("C:\\Temp\\-- two.dat", "--"),
    ("café.png", "café.png"),
    ("a;b,c.tar.gz", "a;b,c.tar.gz"),
]
# Maildir file names: the folder of each message takes its name.
MESSAGE_NAMES = [
    "1700000000.M1P1.host:2,S",
    "-rf",
    "--",
    "-n 5",
    "with blanks  in it:2,RS",
    " leading blank",
    "-x y z:2,",
    "naïve message",
]


@dataclass
class Message:
    name: str  # the Maildir file name
    text: bytes
    files: dict[str, bytes] = field(default_factory=dict)  # what it must yield
    repeated: str = ""  # the file name that stops the program, if any
    log: bytes = b""  # the program's console lines for it


@dataclass
class Folder:
    """What one folder of ~/attachments and the entries beside it must hold."""
    name: str
    shown: str  # how the command names it on standard error
    files: dict[str, bytes]
    log: bytes
    repeated: str  # the file name that stops the program there, if any
    beside: dict[str, bytes] = field(default_factory=dict)  # other entries: name -> bytes


def make_message(rng: random.Random, index: int, name: str, attachments: int,
                 repeat_name: bool, names: list[tuple[str, str]] = NAMES) -> Message:
    """A multipart message with a text part and `attachments` base64 parts; with
    repeat_name, one more part of the first part's name follows, which stops the
    program with "File NAME already exists". By its index, a message also holds
    a quoted-printable attachment or a forwarded message, which the program
    abandons, or ends inside its last attachment, which leaves that line
    unfinished."""
    newline = "\r\n" if index % 3 == 2 else "\n"
    lines = [
        f"From: sender{index}@example.invalid",
        "To: someone@example.invalid",
        f"Subject: message {index}",
        "MIME-Version: 1.0",
        f'Content-Type: multipart/mixed; boundary="{BOUNDARY}"',
        "",
        f"--{BOUNDARY}",
        "Content-Type: text/plain; charset=utf-8",
        "",
        "From here on\x1a, the attachments." if index == CTRL_Z else "From here on, the attachments.",
        "",
    ]
    message = Message(name, b"")
    log = []
    if index % 5 == 2:
        # A named base64 part of a text type: passed over, with no console line.
        lines += [f"--{BOUNDARY}", 'Content-Type: text/plain; name="notes.txt"',
                  "Content-Transfer-Encoding: base64", "", "SGVsbG8sIHdvcmxkLgo=", ""]
    if index % 5 == 1:
        lines += [f"--{BOUNDARY}", 'Content-Type: application/pdf; name="agenda.pdf"',
                  "Content-Transfer-Encoding: quoted-printable", "", "%PDF-1.4=0A", ""]
        log.append("Writing file agenda.pdf -- Abandoning file agenda.pdf -- not BASE64/MIME\n")
    if index % 5 == 3:
        lines += [f"--{BOUNDARY}", "Content-Type: message/rfc822", "",
                  "From: someone@example.invalid", "Subject: forwarded", "", "Hello.", ""]
        log.append("Writing file noname -- Abandoning file noname -- not BASE64/MIME\n")
    parts = [names[(index + k) % len(names)] for k in range(attachments)]
    if repeat_name:
        parts.append(parts[0])
        message.repeated = parts[0][1]
    unfinished = index % 11 == 4 and parts and not repeat_name
    for number, (header_name, file_name) in enumerate(parts, 1):
        if unfinished and number == len(parts):
            # No padding and no boundary: the body runs to the end of the message.
            data = rng.randbytes(3 * rng.randrange(1, 2000))
        else:
            data = rng.randbytes(rng.choice([0, 1, 2, 3, 57, 58, rng.randrange(4, 6000)]))
        lines += [
            f"--{BOUNDARY}",
            f'Content-Type: application/octet-stream; name="{header_name}"',
            "Content-Transfer-Encoding: base64",
            "",
            *base64.encodebytes(data).decode("ascii").splitlines(),
            "",
        ]
        # A repeated name stops the program before anything of the repeat is written.
        if file_name in message.files:
            log.append(f"File {file_name} already exists\n")
            break
        message.files[file_name] = data
        log.append(f"Writing file {file_name} -- " + ("" if unfinished and number == len(parts)
                                                      else "File complete\n"))
    if not unfinished:
        lines.append(f"--{BOUNDARY}--")
    message.text = newline.join(lines).encode("utf-8") + newline.encode()
    message.log = "".join(log).encode("utf-8")
    return message


def make_messages(run: str) -> list[Message]:
    """The messages of a run (good, bad or many)."""
    rng = random.Random(20261222)
    messages = []
    # More messages than the Maildir command hands to one shell (64).
    for index in range(150):
        name = (MESSAGE_NAMES[index] if index < len(MESSAGE_NAMES)
                else f"{1700000100 + index}.M{index}P7.host:2,S")
        attachments = 0 if index % 7 == 6 else 1 + index % 3
        joined = index in MERGED or index + 1 in MERGED
        failing = (index in BAD if run == "bad" else
                   run == "many" and attachments > 0 and index % 4 != 3 and not joined)
        own_names = ([(f"merged-{index}-{k}.bin",) * 2 for k in range(3)] if index in MERGED
                     else NAMES)
        messages.append(make_message(rng, index, name, attachments, failing, own_names))
    return messages


def write_maildir(home: Path, messages: list[Message], flat: bool = True) -> list[Folder]:
    """One file per message; each gets a folder named like its file, in cur or new
    as the message is, unless flat. Unless flat, the message DUPLICATED is also in
    the other folder (cur or new), under the same name."""
    for folder in ("cur", "new", "tmp"):
        (home / "Maildir" / folder).mkdir(parents=True)
    folders = []
    for index, message in enumerate(messages):
        places = ["new" if index % 4 == 0 else "cur"]
        if index == DUPLICATED and not flat:
            places.append("cur" if places[0] == "new" else "new")
        for place in places:
            path = home / "Maildir" / place / message.name
            path.write_bytes(message.text)
            folders.append(Folder(message.name if flat else f"{place}/{message.name}",
                                  str(path), message.files, message.log, message.repeated))
    return folders


def write_mbox(home: Path, messages: list[Message], merged: tuple[int, ...] = MERGED,
               python: bool = False) -> tuple[list[Folder], list[tuple[str, int, bytes]]]:
    """An mbox with ">From" quoting, holding the message starts of ODD_STARTS and
    MERGED; with python, one that Python's mailbox module writes, every From line
    PYTHON_POSTMARK and a Content-Length header before each message of merged.
    Returns its folders as the README describes them when formail finds no
    message at the starts of merged (formail numbers the messages it finds from
    msg000, and a message it does not find is extracted into the folder of the
    message before, after that one's files) and the "From " lines at which it
    finds none, each with the folder whose .eml holds it and its line there.
    Beside each folder, msgN.eml holds the message without its "From " line, as
    it stands in the mailbox with the blank line after it; where formail changes
    it (an odd start, a Content-Length header, CR LF line ends, a message joined
    to it), only its presence is checked."""
    folders: list[Folder] = []
    unsplit = []
    stored = []  # each message as the mailbox holds it, from its From line on
    eml_lines = 0  # the lines of the last folder's .eml so far
    for index, message in enumerate(messages):
        quoted = b"".join(b">" + line if line.startswith(b"From ") else line
                          for line in (ODD_STARTS.get(index, b"") + message.text)
                          .splitlines(keepends=True))
        postmark = f"From sender{index}@example.invalid Tue Dec 22 07:00:00 2026\n".encode()
        if python:
            postmark = PYTHON_POSTMARK
        elif index == NO_DATE:
            postmark = b"From sender@example.invalid\n"
        counted = index + 1 in merged if python else index + 1 == AFTER_CONTENT_LENGTH
        if counted:
            # Its body, the blank line after it and the first bytes of the
            # next message's "From " line.
            header_end = quoted.index(b"\n\n") + 2
            length = len(quoted) - header_end + len(b"\nFrom ")
            quoted = (quoted[:header_end - 1] + b"Content-Length: %d\n" % length
                      + quoted[header_end - 1:])
        separator = b"" if index + 1 == NO_BLANK_LINE and not python else b"\n"
        stored.append(postmark + quoted + separator)
        if index in merged:
            # formail passes the From line on as it stands, after the lines of the
            # message before, which end in LF and so keep their count.
            before = folders[-1]
            unsplit.append((before.name, eml_lines + 1, postmark))
            eml_lines += 1 + quoted.count(b"\n") + separator.count(b"\n")
            before.files.update(message.files)
            before.log += message.log
            before.beside[before.name + ".eml"] = None
            continue
        eml_lines = quoted.count(b"\n") + separator.count(b"\n")
        name = f"msg{len(folders):03d}"
        # formail ends a header of CR LF lines with a blank line of its own.
        changed = index in ODD_STARTS or counted or message.text.endswith(b"\r\n")
        folders.append(Folder(name, name, dict(message.files), message.log,
                              message.repeated,
                              {name + ".from": postmark,
                               name + ".eml": None if changed else quoted + b"\n"}))
    if python:
        # mailbox writes a message given as bytes that begin with a From line
        # with that line, then the rest (with any "From " line quoted, here
        # none) and a blank line.
        box = mailbox.mbox(home / "mbox")
        for message in stored:
            box.add(message[:-1])
        box.close()
    else:
        (home / "mbox").write_bytes(b"".join(stored))
    return folders, unsplit


def the_block(readme: Path, word: str) -> str:
    """The one shell block of the section that calls `word`."""
    return support.readme_block(readme, SECTION, word)


def the_grep(readme: Path, case: str) -> str:
    """The section's command that lists what was not extracted whole, with the
    logs where the case's command writes them: in cur and new for a Maildir."""
    text = readme.read_text(encoding="utf-8")
    section = text[text.index(SECTION + "\n"):]
    command = re.search(r"`(grep [^`]*~/attachments/\*\.log)`", section).group(1)
    if case != "maildir":
        return command
    logs = re.search(r"\(after the Maildir command, .*?`(~/attachments/\*/\*\.log)`\)",
                     " ".join(section.split())).group(1)
    return command.replace("~/attachments/*.log", logs)


def check_line(readme: Path, case: str) -> str:
    """The README's b64extract-check command for the messages of a Maildir or for
    the files that the mbox command writes."""
    block = support.readme_block(readme, support.LIMITS_SECTION, "b64extract-check")
    start = "find ~/attachments" if case == "mbox" else "find ~/Maildir"
    return next(line for line in block.splitlines() if line.startswith(start))


def manual_block(page: Path, word: str) -> str:
    """The one example of the manual page's EXAMPLES that calls `word`, as text."""
    roff = page.read_text(encoding="utf-8")
    examples = roff[roff.index("\n.SH EXAMPLES\n"):]
    examples = examples[:examples.index("\n.SH ", 1)]
    texts = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", examples, re.M | re.S):
        text = re.sub(r"^\\&", "", block, flags=re.M)
        for escape, character in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\")):
            text = text.replace(escape, character)
        texts.append(text)
    chosen = [text for text in texts if re.search(rf"\b{word}\b", text)]
    if len(chosen) != 1:
        raise SystemExit(f"expected one example calling {word} in {page}, found {len(chosen)}")
    return chosen[0]


def folder_contents(folder: Path) -> dict[str, object]:
    """Name -> bytes for files, a nested dict for folders, a note for others."""
    contents: dict[str, object] = {}
    for entry in sorted(os.listdir(folder)):
        path = folder / entry
        if path.is_symlink() or not (path.is_file() or path.is_dir()):
            contents[entry] = "(not a file or folder)"
        elif path.is_dir():
            contents[entry] = folder_contents(path)
        else:
            contents[entry] = path.read_bytes()
    return contents


FOLDER = "(a folder)"


def flattened(contents: dict[str, object], prefix: str = "") -> dict[str, object]:
    """What folder_contents gives, as path -> bytes for files, FOLDER for folders
    (their paths end in "/"), a note for others."""
    flat: dict[str, object] = {}
    for name, entry in contents.items():
        if isinstance(entry, dict):
            flat[prefix + name + "/"] = FOLDER
            flat.update(flattened(entry, prefix + name + "/"))
        else:
            flat[prefix + name] = entry
    return flat


def whole_reports(stderr: bytes, folders: list[Folder]) -> list[str]:
    """Problems unless standard error is made of the failing folders' reports,
    each once and whole: the folder's path or number, a colon, and its log."""
    reports = {folder.shown: folder.log for folder in folders if folder.repeated}
    seen: set[str] = set()
    position = 0
    while position < len(stderr):
        line_end = stderr.find(b"\n", position)
        head = stderr[position:line_end if line_end >= 0 else len(stderr)]
        shown = head[:-1].decode("utf-8", "replace")
        if not head.endswith(b":") or shown not in reports or shown in seen:
            return [f"standard error at byte {position} is not the start of a report: "
                    f"{stderr[position:position + 300]!r}"]
        if not stderr.startswith(reports[shown], line_end + 1):
            return [f"the report of {shown!r} is not whole: "
                    f"{stderr[position:position + 300]!r}, expected its log {reports[shown]!r}"]
        seen.add(shown)
        position = line_end + 1 + len(reports[shown])
    return [f"no report of {shown!r}" for shown in sorted(set(reports) - seen)]


def run_block(case: str, readme: Path, block: str, grep: str, program: Path,
              emulator: list[str], run: str) -> list[str]:
    """Runs the block on the messages of the run (good, bad or many); returns the
    problems found."""
    problems = []
    with support.scratch("many") as scratch:
        home = Path(scratch) / "home dir"
        home.mkdir()
        programs = support.emulated_program_folder(Path(scratch), program, emulator)
        messages = make_messages("good" if run in ("split", "python") else run)
        check = the_block(readme, "grep") if case == "mbox" else ""
        if run == "split":
            # The README's remedy for a message without a final line feed: formail
            # then splits at the From line after it too.
            folders, unsplit = write_mbox(home, messages, tuple(
                index for index in MERGED if index != NO_BLANK_LINE))
            block = block.replace("< ~/mbox", "< ~/mbox.split")
            check = check.replace("~/mbox", "~/mbox.split")
        elif run == "python":
            folders, unsplit = write_mbox(home, messages, PYTHON_MERGED, python=True)
        elif case == "mbox":
            folders, unsplit = write_mbox(home, messages)
        else:
            folders, unsplit = write_maildir(home, messages, flat=case == "parallel"), []
        if case == "parallel":
            (home / "nodes").write_text(":\n")
        environment = dict(os.environ, HOME=str(home),
                           PATH=f"{programs}{os.pathsep}{os.environ.get('PATH', '')}")
        # GNU parallel asks for a citation once per user, and keeps its state under ~/.parallel.
        (home / ".parallel").mkdir()
        (home / ".parallel" / "will-cite").touch()
        if run == "split":
            remedy = subprocess.run(["bash", "-c", the_block(readme, REMEDY)], cwd=home,
                                    env=environment, capture_output=True)
            if remedy.returncode or remedy.stdout or remedy.stderr:
                problems.append(f"mbox (split): the remedy exits {remedy.returncode}, "
                                f"printing {remedy.stdout!r} {remedy.stderr!r}")
        result = subprocess.run(["bash", "-c", block], cwd=home, env=environment,
                                capture_output=True, timeout=RUN_TIMEOUT_SECONDS)
        label = f"{case} ({run})"
        stderr = result.stderr.decode("utf-8", "replace")
        if result.stdout:
            problems.append(f"{label}: standard output is not empty: {result.stdout[:300]!r}")
        if run in ("good", "split", "python"):
            if result.returncode != 0 or stderr:
                problems.append(f"{label}: exit status {result.returncode}, "
                                f"standard error {stderr[:500]!r}")
        elif result.returncode == 0:
            problems.append(f"{label}: exit status 0 although messages failed")
        if run == "bad":
            for folder in folders:
                report = (re.escape(folder.shown) + r":\n(?:.*\n)*?File "
                          + re.escape(folder.repeated) + r" already exists\n")
                if folder.repeated and not re.search(report, stderr):
                    problems.append(f"{label}: {folder.name!r} is not reported on standard "
                                    f"error with its program's lines: {stderr[:500]!r}")
        if run == "many":
            problems += [f"{label}: {problem}" for problem in whole_reports(result.stderr, folders)]

        if case == "mbox":
            # The README's check counts the From lines and the messages, and lists
            # the From lines at which no message began, in the mailbox's order,
            # each with the .eml file that took it and its line there.
            checked = subprocess.run(["bash", "-c", check], cwd=home,
                                     env=environment, capture_output=True)
            wanted = b"%d\n%d\n" % (len(messages), len(folders)) + b"".join(
                f"{name}.eml:{line}:".encode() + postmark for name, line, postmark in unsplit)
            if checked.stdout != wanted or checked.stderr:
                problems.append(f"{label}: the README's check of the mailbox prints "
                                f"{checked.stdout!r} {checked.stderr!r}, expected {wanted!r}")
        if run == "good" and case != "parallel" and support.limits_check(program) is not None:
            # b64extract-check, as the README runs it on the messages, names the
            # byte 26 of the one message that holds one, and no other; its other
            # lines account for the parts that the program passes over or
            # abandons (the named text part, the quoted-printable one, and in a
            # mailbox the parts of the messages formail joins).
            command = check_line(readme, case)
            checked = subprocess.run(["bash", "-c", command], cwd=home, env=environment,
                                     capture_output=True)
            text = messages[CTRL_Z].text
            if case == "mbox":
                number = CTRL_Z - sum(1 for index in MERGED if index < CTRL_Z)
                path = f"{home}/attachments/msg{number:03d}.eml"
            else:
                path = next(folder.shown for folder in folders
                            if folder.name.endswith("/" + messages[CTRL_Z].name))
            line = text[:text.index(b"\x1a")].count(b"\n") + 1
            wanted = (f"{path}: line {line}: a byte 26 (Ctrl-Z): read from a pipe, the message "
                      "ends here\n").encode()
            printed = checked.stdout.splitlines(keepends=True)
            ctrl_z = [line for line in printed if b": a byte 26 (Ctrl-Z): " in line]
            others = [line for line in printed if line not in ctrl_z and not re.fullmatch(
                rb".*: (not written|extra|differs): .* \(line \d+\)\n", line)]
            not_written = sum(1 for line in printed if b": not written: " in line)
            if (ctrl_z != [wanted] or others or not not_written or checked.returncode != 1
                    or checked.stderr):
                problems.append(f"{label}: {command} exits {checked.returncode} and prints "
                                f"{ctrl_z!r} and {others!r} {checked.stderr!r}, expected "
                                f"{wanted!r} and attachments' lines")
        # The README's grep lists every line of the logs but the completed files.
        listed = subprocess.run(["bash", "-c", grep], cwd=home, env=environment,
                                capture_output=True).stdout.decode("utf-8", "replace")
        unfinished = {f"{home}/attachments/{folder.name}.log:{line}"
                      for folder in folders
                      for line in folder.log.decode("utf-8").split("\n")
                      if line and not line.endswith("-- File complete")}
        if set(listed.splitlines()) != unfinished:
            problems.append(f"{label}: {grep} lists {sorted(set(listed.splitlines()))[:5]!r}..., "
                            f"expected {sorted(unfinished)[:5]!r}...")
        expected: dict[str, object] = {}
        for folder in folders:
            parent = folder.name.rpartition("/")[0]
            if parent:
                expected[parent + "/"] = FOLDER
            expected[folder.name + "/"] = FOLDER
            expected.update((f"{folder.name}/{name}", data) for name, data in folder.files.items())
            expected[folder.name + ".log"] = folder.log
            expected.update(folder.beside)
        found = (flattened(folder_contents(home / "attachments"))
                 if (home / "attachments").is_dir() else {})
        for name in sorted(set(expected) | set(found)):
            if name not in found:
                problems.append(f"{label}: no {name!r} in ~/attachments")
            elif name not in expected:
                problems.append(f"{label}: unexpected entry {name!r} in ~/attachments")
            elif expected[name] is None:
                if not isinstance(found[name], bytes):
                    problems.append(f"{label}: {name!r} is not a file")
            elif found[name] != expected[name]:
                problems.append(f"{label}: {name!r} holds {found[name]!r:.300}, "
                                f"expected {expected[name]!r:.300}")
    return problems


def main() -> int:
    if len(sys.argv) < 4 or sys.argv[1] not in CASES:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    case, program, readme = sys.argv[1], Path(sys.argv[2]).resolve(), Path(sys.argv[3])
    emulator = sys.argv[4:]
    word, tool, package = CASES[case]
    if shutil.which(tool) is None:
        return support.skip(f"{tool} is not installed (Debian package {package})")
    if case == "parallel" and "GNU parallel" not in subprocess.run(
            [tool, "--version"], capture_output=True, text=True).stdout:
        return support.skip(f"{shutil.which(tool)} is not GNU parallel (Debian package {package})")
    block = the_block(readme, word)
    problems = []
    page = readme.parent / "doc" / "b64extract.1"
    if manual_block(page, word) != block:
        problems.append(f"the example of {page} that calls {word} is not the README's:\n"
                        f"{manual_block(page, word)}")
    if case == "mbox" and manual_block(page, REMEDY) != the_block(readme, REMEDY):
        problems.append(f"the example of {page} that calls {REMEDY} is not the README's:\n"
                        f"{manual_block(page, REMEDY)}")
    grep = the_grep(readme, case)
    for run in ("good", "bad", "many") + (("split", "python") if case == "mbox" else ()):
        problems += run_block(case, readme, block, grep, program, emulator, run)
    for problem in problems:
        print(problem)
    print(f"{case}: {'FAILED' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
