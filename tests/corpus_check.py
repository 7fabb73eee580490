#!/usr/bin/env python3
"""Runs b64extract on the corpora of real mail and news messages written by others.

Usage: corpus_check.py [--notes] [--readme-figures first|second] CORPUS
                       PATH-TO-b64extract [EMULATOR [ARGUMENT ...]]

CORPUS is a folder of messages with either manifest.json, a description of
every message as Python's email package reads it, or manifest.tsv, a list of
the messages with their sha256; for the latter the same description is made
from the messages here and now, by the make_manifest.py that comes with the
first corpus ($B64EXTRACT_CORPUS_DIR). The folders stay where they are, beside
the project (../shared); none of their files is copied into it. Without the
folder, its manifest, or the script that makes one, the check is skipped with
status 77 and says why.

A program built for another processor runs through EMULATOR with its arguments.

Every message is extracted twice, each time in an empty directory of its own:
from the named file, and from standard input through a pipe. For every run the
check requires:
  - status 0 or 3, never a signal, a sanitizer report or a hang;
  - standard output made only of progress lines, and a status 3 explained by one
    of the program's fatal messages; nothing on standard error with status 0;
  - "Too many characters per line in input" exactly where the message has a line
    of more than 1021 characters, and nowhere else (for messages with LF or CRLF
    line ends and no NUL byte, and from a pipe only without a byte 26 before the
    end);
  - "File NAME already exists" only for a name this run wrote before;
  - the files on disk are exactly those whose console line was not abandoned,
    plain files inside the run's directory; nothing is written beside it, nor
    where a name with directories (absolute ones included) points;
  - the pipe run prints, exits and writes exactly as the named-file run, unless
    the message holds a byte 26 (Ctrl-Z) before its last byte: a pipe ends there.

Each extracted file is then compared with the manifest, which records what
Python's email package decodes from every part. A file is compared with the one
base64 leaf whose name= value, cut the way the program cuts names, is the file's
name, and only when that leaf is clean: its body ends in "=" padding, has no
padded line before the last and none of a length that is not a multiple of 4
(the program decodes each line by itself), no bytes outside the alphabet, no
parser defects, no Content-Description header, and the message has no
over-long line. Such a file
must have the leaf's size and sha256.

Leaves that are clean except that their last line has no padding must match as
well: Python ends such a part at a boundary line or at the end of the input, and
the program ends an unpadded body at the same boundary line ("--" first).

b64extract-check, built beside the program where GMime is, must report with
--json every file the program leaves, with that file's SHA-256, as whole exactly
when it is the reader's decoding; give every attachment of the manifest a line;
and name a message at the line of its first byte 26 exactly when that byte
comes before the message's last byte. With --readme-figures, its counts of
whole, differing and not written attachments and of extra files must be those
of the README's table for the first or the second corpus.

The output is the counts of what was checked and every failure. With --notes it
also lists every extracted file with its verdict and, for those not compared,
what they hold in Python's terms; then every base64 leaf whose bytes are in no
extracted file, with the header facts that decide it by the program's line
rules. Those notes never fail.
"""

import base64
import binascii
import collections
import concurrent.futures
import email
import email.policy
import hashlib
import json
import os
import re
import subprocess
import sys
import types

import support
from support import LINE_LIMIT

RUN_TIMEOUT_SECONDS = 60
# Where the corpora are when no folder is configured: beside the repository.
SHARED = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), os.pardir,
                      "shared")
DELIVERIES = ("named file", "pipe")

# Fatal messages on standard output; "%s" is the file name.
FATAL_STDOUT = [
    "Too many characters per line in input\n",
    "File %s already exists\n",
    "Can't open destination %s\n",
    "Unable to set output buffer\n",
    "Unable to set input buffer\n",
    "Can't open source file %s\n",
]
# Failures reported on standard error, followed by ": " and the system's text.
FATAL_STDERR = ["Error reading from input file: ", "Error in write!: "]
LONG_LINE = b"Too many characters per line in input\n"

OUTCOME_NOTES = {
    "unfinished": "console line unfinished: the body ran to the end of the input",
    "fatal": "stopped by the fatal problem while this file was open",
}


def first_corpus():
    return os.environ.get("B64EXTRACT_CORPUS_DIR") or os.path.join(SHARED, "corpus")


def sha256_of(path):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read()).hexdigest()


def load_manifest(folder, failures):
    """The corpus's manifest as a dict, or the reason why there is none (str)."""
    if not os.path.isdir(folder):
        return "corpus folder not found at %s" % folder
    described = os.path.join(folder, "manifest.json")
    if os.path.isfile(described):
        with open(described, encoding="utf-8") as handle:
            return json.load(handle)
    listed = os.path.join(folder, "manifest.tsv")
    if not os.path.isfile(listed):
        return "corpus folder %s has neither manifest.json nor manifest.tsv" % folder
    builder_path = os.path.join(first_corpus(), "make_manifest.py")
    if not os.path.isfile(builder_path):
        return ("%s lists its messages only, and the script that describes them, %s, "
                "is not there" % (folder, builder_path))
    with open(listed, encoding="utf-8") as handle:
        rows = [line.rstrip("\n").split("\t") for line in handle if line.strip()]
    column = rows[0].index("sha256")
    listed_digests = {row[0]: row[column] for row in rows[1:]}
    for name, digest in sorted(listed_digests.items()):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or sha256_of(path) != digest:
            failures.append("%s: missing, or not the message manifest.tsv lists" % name)
    # Run from its source, which leaves no bytecode cache in the corpus folder.
    builder = types.ModuleType("make_manifest")
    with open(builder_path, encoding="utf-8") as handle:
        exec(compile(handle.read(), builder_path, "exec"), builder.__dict__)
    manifest = builder.build(folder)
    unlisted = sorted({entry["file"] for entry in manifest["messages"]} - set(listed_digests))
    if unlisted:
        failures.append("messages not in manifest.tsv: %s" % ", ".join(unlisted))
    return manifest


def program_name(name_raw):
    """The file name (bytes) the program makes of a name= value, or None."""
    if name_raw is None:
        return None
    raw = name_raw.encode("utf-8", "surrogateescape").lstrip(b'"')
    for index, byte in enumerate(raw):
        if byte in b' \t"':
            raw = raw[:index]
            break
    for separator in (b"/", b"\\", b":"):
        raw = raw.rsplit(separator, 1)[-1]
    return raw or b"noname"


def matches_fatal(text, pattern):
    """Whether text (bytes) is the message pattern, with some name for %s."""
    if "%s" not in pattern:
        return text == pattern.encode()
    head, tail = (part.encode() for part in pattern.split("%s"))
    return (len(text) > len(head) + len(tail) and text.startswith(head)
            and text.endswith(tail) and b"\n" not in text[:-1])


class Console:
    """Standard output of one run, cut into its progress records."""

    def __init__(self, out):
        self.records = []  # (name, outcome): complete, abandoned, fatal, unfinished
        self.fatal = None  # the fatal message, if any
        self.errors = []   # whatever does not fit the progress lines
        position = 0
        while position < len(out):
            if out.startswith(b"Writing file ", position):
                start = position + len(b"Writing file ")
                blank = out.find(b" ", start)  # names never hold a blank
                if blank < 0 or not out.startswith(b" -- ", blank):
                    self.errors.append("progress line without ' -- ': %r" % out[position:][:120])
                    return
                name = out[start:blank]
                position = blank + len(b" -- ")
                rest = out[position:]
                abandon = b"Abandoning file " + name + b" -- not BASE64/MIME\n"
                if rest.startswith(b"File complete\n"):
                    self.records.append((name, "complete"))
                    position += len(b"File complete\n")
                    continue
                if rest.startswith(abandon):
                    self.records.append((name, "abandoned"))
                    position += len(abandon)
                    continue
                self.records.append((name, "unfinished" if not rest else "fatal"))
                if not rest:
                    return
            line_end = out.find(b"\n", position)
            message = out[position:] if line_end < 0 else out[position:line_end + 1]
            if any(matches_fatal(message, pattern) for pattern in FATAL_STDOUT):
                self.fatal = message
                if position + len(message) != len(out):
                    self.errors.append("output goes on after the fatal message %r" % message)
            else:
                self.errors.append("unexpected output %r" % out[position:][:120])
            return

    def last_outcomes(self):
        # A name can come back after its file was abandoned (deleted): its last
        # console line says whether the file is there.
        return dict(self.records)


def unclean_reasons(message, leaf, reading):
    """Why the leaf's body is not clean and complete; empty when it is."""
    shape = leaf["base64"]
    reasons = []
    # The program decodes every line by itself, Python the body as one text:
    # they agree only where every line but the last holds whole groups.
    ragged = reading.ragged_lines(leaf)
    if ragged:
        reasons.append("%d lines before the last not a multiple of 4 characters" % ragged)
    if not shape["last_line_padding"]:
        reasons.append("last line unpadded")
    if shape["padded_lines_before_last"]:
        reasons.append("%d padded lines before the last" % shape["padded_lines_before_last"])
    if shape["non_alphabet_bytes"]:
        reasons.append("%d bytes outside the alphabet" % shape["non_alphabet_bytes"])
    if leaf["defects"]:
        reasons.append("defects " + ",".join(leaf["defects"]))
    if any(name.lower() == "content-description" for name in leaf["header_names"]):
        reasons.append("Content-Description header")
    if message["lines_over_1021"]:
        reasons.append("lines over %d characters in the message" % LINE_LIMIT)
    return reasons


class PythonReading:
    """The message as Python's email package reads it, for explaining differences
    only; nothing here is an expectation."""

    def __init__(self, path):
        with open(path, "rb") as handle:
            self.parsed = email.message_from_binary_file(handle, policy=email.policy.compat32)

    def leaf_bytes(self, leaf):
        try:
            data = self.node(leaf).get_payload(decode=True) or b""
        except (IndexError, AttributeError, TypeError):
            return None
        if hashlib.sha256(data).hexdigest() not in (
                leaf["decoded_sha256"], leaf.get("decoded_sha256_normalized")):
            return None
        return data

    def node(self, leaf):
        node = self.parsed
        if leaf["path"] != "0":
            for index in leaf["path"].split("."):
                node = node.get_payload()[int(index) - 1]
        return node

    def ragged_lines(self, leaf):
        """How many body lines before the last have a first word whose length is
        not a multiple of 4."""
        try:
            body = self.node(leaf).get_payload()
        except (IndexError, AttributeError, TypeError):
            return 0
        if not isinstance(body, str):
            return 0
        words = [line.split()[0] for line in body.splitlines() if line.split()]
        return sum(1 for word in words[:-1] if len(word) % 4)

    def base64_messages(self):
        """Bodies of base64-encoded message/rfc822 parts. Python reads such a part
        as a container, so the manifest has no decoded digest for it."""
        found = []
        for part in self.parsed.walk():
            if (part.get_content_type() == "message/rfc822"
                    and str(part.get("Content-Transfer-Encoding", "")).strip().lower() == "base64"
                    and isinstance(part.get_payload(), list)):
                text = part.get_payload()[0].as_bytes()
                try:
                    found.append(base64.b64decode(b"".join(text.split()), validate=True))
                except (binascii.Error, ValueError):
                    pass
        return found


def relation(data, expected):
    """How the file's bytes stand to Python's bytes of the same part."""
    if data == expected:
        return "same bytes"
    if not data:
        return "empty, the part has %d bytes" % len(expected)
    if data.startswith(expected):
        return "the part's bytes followed by %d more" % (len(data) - len(expected))
    if data.endswith(expected):
        return "the part's bytes preceded by %d more" % (len(data) - len(expected))
    if expected.startswith(data):
        return "the first %d of the part's %d bytes" % (len(data), len(expected))
    offset = next((i for i, (a, b) in enumerate(zip(data, expected)) if a != b),
                  min(len(data), len(expected)))
    return "differs from the part's %d bytes at byte %d" % (len(expected), offset)


def headers_after_description(leaf):
    """Headers after a Content-Description header that follows the encoding header:
    the program ends the header block there and decodes those lines as body."""
    names = leaf["header_names"]
    lowered = [name.lower() for name in names]
    if "content-description" not in lowered or "content-transfer-encoding" not in lowered:
        return None
    # The program's test is case-sensitive.
    described = [i for i, name in enumerate(names) if "Content-Description" == name]
    if not described or described[0] < lowered.index("content-transfer-encoding"):
        return None
    return names[described[0] + 1:]


def describe_other(message, leaf, data, reading):
    """For a file that is not compared: what it holds, in Python's terms."""
    digest = hashlib.sha256(data).hexdigest()
    same = ["%s (%s)" % (other["path"], other["content_type"]) for other in message["leaves"]
            if digest in (other["decoded_sha256"], other.get("decoded_sha256_normalized"))]
    if same:
        return "same bytes as leaf " + ", ".join(same)
    if any(body == data for body in reading.base64_messages()):
        return ("same bytes as the base64 body of a message/rfc822 part, which Python "
                "reads as a container (no digest in the manifest)")
    if leaf is None:
        return "bytes equal no leaf's"
    expected = reading.leaf_bytes(leaf)
    if expected is None:
        return "bytes equal no leaf's"
    note = relation(data, expected)
    after = headers_after_description(leaf)
    if after and data.endswith(expected):
        note += ("; the Content-Description header after the encoding header ends the header "
                 "block, so the header lines after it (%s) are decoded as body"
                 % ", ".join(after))
    return note


def why_not_extracted(message, leaf, status):
    """The header facts that keep the program from extracting the leaf's bytes."""
    names = leaf["header_names"]
    lowered = [name.lower() for name in names]
    if "content-type" not in lowered:
        return "no Content-Type header"
    type_header = names[lowered.index("content-type")]
    if type_header != "Content-Type":
        return "header spelled %s:, the program looks for Content-Type:" % type_header
    type_word = (leaf["content_type_header"].split() or [""])[0].lower()
    excluded = [word for word in ("multipart", "mixed", "text", "plain") if word in type_word]
    if excluded:
        return "type %s contains %s: never an attachment" % (type_word, excluded[0])
    if "content-transfer-encoding" not in lowered:
        return "no Content-Transfer-Encoding header"
    start, encoding = lowered.index("content-type"), lowered.index("content-transfer-encoding")
    if encoding < start:
        return "Content-Transfer-Encoding comes before Content-Type: abandoned"
    folded = [names[i] for i in range(start, encoding) if names[i] in leaf["folded_header_names"]]
    if folded:
        return ("%s folded before the encoding header: the continuation line ends the "
                "header block, abandoned" % folded[0])
    if "Content-Description" in names[start:encoding]:
        return "Content-Description before the encoding header: abandoned"
    if status == 3:
        return "the run stopped at its fatal problem"
    return "written with other bytes (see the files above)"


def run_message(program, folder, message, sandbox, delivery, failures):
    """Runs the program (the command that runs it) on one message, delivered as
    DELIVERIES names, and checks what holds for every message. Returns
    (status, console, {name: bytes}, standard output), status None if it did not end."""
    source = os.path.join(folder, message["file"])
    label = "%s (%s)" % (message["file"], delivery)
    work = os.path.join(sandbox, "work")
    os.mkdir(work)
    # Names with directories (absolute ones included) must not reach them.
    with_directories = {os.path.normpath(os.path.join(work, name.strip('"')))
                        for leaf in message["leaves"] for name in [leaf["name_raw"] or ""]
                        if "/" in name or "\\" in name}
    already_there = {path for path in with_directories if os.path.lexists(path)}
    try:
        if delivery == "named file":
            run = support.run_program([*program, source], work, stdin=subprocess.DEVNULL,
                                      timeout=RUN_TIMEOUT_SECONDS)
        else:
            with open(source, "rb") as handle:
                data = handle.read()
            run = support.run_program(program, work, input=data, timeout=RUN_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        failures.append("%s: no end after %d s" % (label, RUN_TIMEOUT_SECONDS))
        return None, None, {}, None
    run.stdout = support.console_output(program, run.stdout)
    run.stderr = support.console_output(program, run.stderr)
    status = run.returncode
    if status not in (0, 3):
        failures.append("%s: %s; standard error: %s" % (
            label, "killed by signal %d" % -status if status < 0 else "status %d" % status,
            run.stderr.decode(errors="replace")[:3000]))

    console = Console(run.stdout)
    for error in console.errors:
        failures.append("%s: %s" % (label, error))
    on_stderr = any(run.stderr.startswith(prefix.encode()) for prefix in FATAL_STDERR)
    if status == 0 and (console.fatal or run.stderr):
        failures.append("%s: status 0 after a fatal report: %r %r"
                        % (label, console.fatal, run.stderr[:300]))
    if status == 3 and not console.fatal and not on_stderr:
        failures.append("%s: status 3 without a known fatal message (output ends %r, error %r)"
                        % (label, run.stdout[-200:], run.stderr[:300]))

    # A lone CR does not end a line for the program, and a NUL ends its text
    # early; the manifest's line lengths then say nothing about the limit, nor
    # do they where a pipe ends the input early.
    plain_lines = not message["cr_only_count"] and not message["has_nul"] and not (
        delivery == "pipe" and cut_by_pipe(message))
    if plain_lines and (message["lines_over_1021"] > 0) != (console.fatal == LONG_LINE):
        failures.append("%s: %d lines over %d characters, but the program reported %r"
                        % (label, message["lines_over_1021"], LINE_LIMIT, console.fatal))
    outcomes = console.last_outcomes()
    if console.fatal and matches_fatal(console.fatal, "File %s already exists\n"):
        # The run began in an empty directory: only a file of this run is in the way.
        name = console.fatal[len(b"File "):-len(b" already exists\n")]
        if outcomes.get(name) in (None, "abandoned"):
            failures.append("%s: %r reported as existing, but this run did not leave it"
                            % (label, name))

    outside = sorted(set(os.listdir(sandbox)) - {"work"})
    outside += sorted(path for path in with_directories - already_there if os.path.lexists(path))
    if outside:
        failures.append("%s: entries written beside the run's directory: %s" % (label, outside))
    files = {}
    for entry in os.scandir(os.fsencode(work)):
        if not entry.is_file(follow_symlinks=False):
            failures.append("%s: %r is not a plain file" % (label, entry.name))
            continue
        with open(entry.path, "rb") as handle:
            files[entry.name] = handle.read()
    kept = sorted(name for name, outcome in outcomes.items() if outcome != "abandoned")
    if sorted(files) != kept:
        failures.append("%s: files on disk %s, console lines say %s" % (label, sorted(files), kept))
    return status, console, files, run.stdout


def compare_files(folder, message, status, console, files, report, leaf_rows, explain,
                  failures):
    """Compares every extracted file with the manifest where that is sound; with
    explain, also says what the files not compared hold."""
    leaves = [leaf for leaf in message["leaves"] if leaf.get("transfer_encoding") == "base64"]
    outcomes = console.last_outcomes()
    digests = {hashlib.sha256(data).hexdigest() for data in files.values()}
    for leaf in leaves:
        found = bool(digests & {leaf["decoded_sha256"], leaf.get("decoded_sha256_normalized")})
        leaf_rows.append({"message": message["file"], "path": leaf["path"],
                          "type": leaf["content_type"], "name": leaf["name_raw"], "found": found,
                          "reason": None if found else why_not_extracted(message, leaf, status)})
    reading = None
    for name in sorted(files):
        data = files[name]
        row = {"message": message["file"], "name": name.decode("latin-1"), "size": len(data)}
        report.append(row)
        notes = [OUTCOME_NOTES[outcomes[name]]] if outcomes[name] in OUTCOME_NOTES else []
        candidates = [leaf for leaf in leaves if program_name(leaf["name_raw"]) == name]
        leaf = candidates[0] if len(candidates) == 1 else None
        if leaf is not None and reading is None:
            reading = PythonReading(os.path.join(folder, message["file"]))
        reasons = unclean_reasons(message, leaf, reading) if leaf else []
        if leaf is None or set(reasons) - {"last line unpadded"}:
            row["verdict"] = "not comparable"
            if not explain:
                continue
            if reading is None:
                reading = PythonReading(os.path.join(folder, message["file"]))
            why = ("no base64 leaf has a name= giving this name" if not candidates
                   else "%d base64 leaves have a name= giving this name" % len(candidates)
                   if leaf is None else "leaf %s not clean: %s" % (leaf["path"], ", ".join(reasons)))
            row["detail"] = "; ".join([why] + notes + [describe_other(message, leaf, data, reading)])
            continue
        kind = "unpadded" if reasons else "padded"
        size = leaf.get("decoded_size_normalized", leaf["decoded_size"])
        digest = leaf.get("decoded_sha256_normalized", leaf["decoded_sha256"])
        if len(data) == size and hashlib.sha256(data).hexdigest() == digest:
            confirmed = leaf.get("expected_by_source", {}).get("same_sha256") or \
                leaf.get("matches_reference_files")
            row["verdict"] = "matched " + kind
            row["detail"] = "; ".join(["leaf %s" % leaf["path"]] + notes
                                      + (["confirmed by a second source"] if confirmed else []))
            continue
        if reading is None:
            reading = PythonReading(os.path.join(folder, message["file"]))
        expected = reading.leaf_bytes(leaf)
        how = relation(data, expected) if expected is not None else "bytes differ"
        row["verdict"] = "mismatch " + kind
        row["detail"] = "; ".join(
            ["leaf %s: %d bytes, manifest %d" % (leaf["path"], len(data), size), how] + notes)
        failures.append("%s: %s differs from the manifest: %s"
                        % (message["file"], row["name"], row["detail"]))


def reader_paths(message):
    """The manifest's leaf paths (Python's: "0" for a message of one part, and a
    level for the message inside a message/rfc822 part) as MIME part numbers,
    which b64extract-check gives: "1" for a message of one part, and the parts
    of an attached multipart message numbered right under its part."""
    containers = {box["path"]: box["content_type"] for box in message["containers"]}
    paths = {}
    for leaf in message["leaves"]:
        path = leaf["path"]
        if path == "0":
            paths[path] = "1"
            continue
        numbers, kept = path.split("."), []
        for index, number in enumerate(numbers):
            parent = ".".join(numbers[:index])
            if (index > 0 and containers.get(parent, "").startswith("message/")
                    and containers.get(".".join(numbers[:index + 1]), "").startswith("multipart/")):
                continue
            kept.append(number)
        paths[path] = ".".join(kept)
    return paths


# Attachments that Python's email package shows and GMime, b64extract-check's
# reader, does not, each with the reason: (message, leaf) -> why.
READERS_APART = {
    ("238-rspamd-fws_fn.eml", "2"):
        "a line of one blank after the message's Content-Type header: Python takes it for the "
        "end of the header, GMime for a continuation, and reads no parts",
}


def is_attachment(leaf):
    """What a mail reader shows as an attachment: a part with a file name, or
    base64 of a type other than text."""
    return bool(leaf.get("filename") or leaf.get("name")) or (
        leaf.get("transfer_encoding") == "base64" and not leaf["content_type"].startswith("text/"))


def compare_with_check(folder, message, files, check, accounts, silent, failures):
    """b64extract-check --json must report every file the program leaves, with the
    size and SHA-256 of the file, as whole exactly when those are the reader's;
    leave none of the manifest's attachments without a line; and name a byte 26
    at the line of the first one exactly when it comes before the last byte."""
    path = os.path.join(folder, message["file"])
    entries = [json.loads(line) for line in support.run_check_json(check, path).splitlines()]
    ctrl_z = [entry["line"] for entry in entries if entry["status"] == "byte 26"]
    entries = [entry for entry in entries if entry["status"] != "byte 26"]
    wanted_ctrl_z = []
    if cut_by_pipe(message):
        with open(path, "rb") as handle:
            wanted_ctrl_z = [handle.read(message["ctrl_z_first_offset"]).count(b"\n") + 1]
    if ctrl_z != wanted_ctrl_z:
        failures.append("%s: b64extract-check names lines %s for a byte 26, expected %s"
                        % (message["file"], ctrl_z, wanted_ctrl_z))
    written = {}
    for entry in entries:
        if entry["status"] in ("whole", "differs", "extra"):
            name = bytes.fromhex(entry["name_hex"]) if "name_hex" in entry else entry["name"].encode()
            written[name] = entry
    if set(written) != set(files):
        failures.append("%s: b64extract-check reports the files %s, the program leaves %s"
                        % (message["file"], sorted(written), sorted(files)))
    for name in set(written) & set(files):
        entry, data = written[name], files[name]
        if entry["program_sha256"] != hashlib.sha256(data).hexdigest():
            failures.append("%s: %s: b64extract-check's hash is not that of the program's file"
                            % (message["file"], name.decode("latin-1")))
        if (entry["status"] == "whole") != (entry.get("sha256") == entry["program_sha256"]):
            failures.append("%s: %s is %s, but the hashes say otherwise"
                            % (message["file"], name.decode("latin-1"), entry["status"]))
    for entry in entries:
        reason = entry["reason"]
        kind = reason[:reason.index(",")] if entry["status"] == "not written" and "," in reason \
            else reason.split(": ")[0] if entry["status"] == "not written" else ""
        accounts[(entry["status"], re.sub(r" [a-z0-9./+-]*/[a-z0-9./+-]*", " TYPE",
                                          re.sub(r"line \d+", "line N", kind)))] += 1
    # Every attachment of the manifest has a line: by its part number, else by
    # the reader's decoding or its name, where GMime and Python part ways.
    paths = reader_paths(message)
    by_path = {entry.get("part") for entry in entries}
    digests = {entry.get("sha256") for entry in entries}
    names = {entry.get("reader_name") for entry in entries} | {entry.get("name") for entry in entries}
    # Where the two readers split a message into other parts (a boundary used
    # twice), an attachment is accounted for by a line of its type.
    types_left = collections.Counter(entry.get("content_type") for entry in entries)
    for leaf in message["leaves"]:
        if not is_attachment(leaf):
            continue
        if (paths[leaf["path"]] in by_path or leaf.get("decoded_sha256") in digests
                or (leaf.get("filename") or leaf.get("name")) in names
                or types_left[leaf["content_type"]] > 0):
            types_left[leaf["content_type"]] -= 1
            continue
        if (message["file"], leaf["path"]) in READERS_APART:
            continue
        silent.append("%s: leaf %s %s %s" % (message["file"], leaf["path"], leaf["content_type"],
                                              leaf.get("filename") or leaf.get("name")))


def print_counts(folder, manifest, statuses, outcomes, report):
    """What was checked: the lines of the default output."""
    verdicts = collections.Counter(row["verdict"] for row in report)
    by_kind = {kind: verdicts["matched " + kind] + verdicts["mismatch " + kind]
               for kind in ("padded", "unpadded")}
    print("corpus %s: %d messages in the manifest, %d runs (%s)"
          % (folder, len(manifest["messages"]), sum(statuses.values()), ", ".join(DELIVERIES)))
    print("status: " + ", ".join("%d: %d runs" % item for item in sorted(statuses.items())))
    print("console lines of all runs: %d (complete %d, abandoned as not base64 %d, unfinished at the end "
          "of the input %d, cut by a fatal problem %d)"
          % (sum(outcomes.values()), outcomes["complete"], outcomes["abandoned"],
             outcomes["unfinished"], outcomes["fatal"]))
    print("files extracted: %d" % len(report))
    print("comparable: %d (clean with padding %d, clean without padding %d)"
          % (sum(by_kind.values()), by_kind["padded"], by_kind["unpadded"]))
    print("matched: %d (padded %d, unpadded %d)"
          % (verdicts["matched padded"] + verdicts["matched unpadded"],
             verdicts["matched padded"], verdicts["matched unpadded"]))
    print("mismatches: %d (padded %d, unpadded %d)"
          % (verdicts["mismatch padded"] + verdicts["mismatch unpadded"],
             verdicts["mismatch padded"], verdicts["mismatch unpadded"]))
    print("not comparable: %d" % verdicts["not comparable"])


def print_notes(fatal_runs, report, leaf_rows):
    """What the program made of each message beside the checks; nothing here fails."""
    for message_file, fatal in fatal_runs:
        print("  status 3 %s: %s" % (message_file, fatal.decode("latin-1").strip()))
    order = ["mismatch padded", "mismatch unpadded", "matched padded", "matched unpadded",
             "not comparable"]
    for row in sorted(report, key=lambda r: (order.index(r["verdict"]), r["message"], r["name"])):
        print("  %-16s %s: %s (%d bytes): %s"
              % (row["verdict"], row["message"], row["name"], row["size"], row["detail"]))
    missed = [row for row in leaf_rows if not row["found"]]
    print("base64 leaves in the manifest: %d; bytes found in an extracted file: %d; "
          "not found: %d, by the header facts that decide it:"
          % (len(leaf_rows), len(leaf_rows) - len(missed), len(missed)))
    for reason, count in collections.Counter(row["reason"] for row in missed).most_common():
        print("  %3d  %s" % (count, reason))
    for row in missed:
        print("  %s leaf %s %s %s: %s" % (row["message"], row["path"], row["type"],
                                          row["name"], row["reason"]))


def cut_by_pipe(message):
    """Whether the message holds a byte 26 before its last byte: the first one ends
    the input read from a pipe, while a file keeps it as data."""
    return message["has_ctrl_z"] and message["ctrl_z_first_offset"] != message["size"] - 1


def same_runs(label, first, second, failures):
    """The pipe run must print, exit and write as the named-file run did."""
    (status, stdout, files), (other_status, other_stdout, other_files) = first, second
    by = "between %s and %s delivery" % DELIVERIES
    if status != other_status:
        failures.append("%s: status differs %s: %r, %r" % (label, by, status, other_status))
    if stdout != other_stdout:
        failures.append("%s: standard output differs %s: %r, %r"
                        % (label, by, stdout[-200:], other_stdout[-200:]))
    differing = sorted(name for name in set(files) | set(other_files)
                       if files.get(name) != other_files.get(name))
    if differing:
        failures.append("%s: files differ %s: %s" % (label, by, differing))


README_ROWS = ("whole", "differs", "not written", "extra")


def readme_figures(which):
    """The README's numbers of attachments whole, differing and not written, and
    of extra files, for the first or the second corpus: the rows of its table of
    b64extract-check's counts. A problem (str) when they are not there."""
    text = support.README.read_text(encoding="utf-8")
    section = text[text.index(support.LIMITS_SECTION + "\n"):]
    column = 1 if which == "first" else 2
    figures = {}
    for row in README_ROWS:
        found = re.search(r"^\| \*?\*?%s\*?\*? \| ([0-9,]+) \| ([0-9,]+) \|" % row, section, re.M)
        if not found:
            return None, "the README's table of b64extract-check's counts has no row %r" % row
        figures[row] = int(found.group(column).replace(",", ""))
    return figures, None


def main():
    arguments = sys.argv[1:]
    notes = figures = False
    while arguments[:1] in (["--notes"], ["--readme-figures"]):
        if arguments[0] == "--notes":
            notes, arguments = True, arguments[1:]
        else:
            figures, arguments = arguments[1], arguments[2:]
    if len(arguments) < 2 or figures not in (False, "first", "second"):
        print("usage: corpus_check.py [--notes] [--readme-figures first|second] CORPUS "
              + support.PROGRAM_ARGUMENTS)
        return 2
    # The runs change into folders of their own: paths are taken from the caller's.
    folder = os.path.abspath(arguments[0])
    program = support.program_command(arguments[1], arguments[2:])
    failures = []
    manifest = load_manifest(folder, failures)
    if isinstance(manifest, str):
        return support.skip(manifest)

    check = support.limits_check(arguments[1])
    accounts = collections.Counter()  # (status, reason's kind) -> lines of the check
    silent = []  # attachments of the manifest without a line
    statuses = collections.Counter()
    fatal_runs = []
    outcomes = collections.Counter()
    report = []
    leaf_rows = []

    def run_deliveries(message):
        """The runs of one message, up to one that did not end, and their failures."""
        runs, run_failures = [], []
        for delivery in DELIVERIES:
            with support.scratch("corpus") as sandbox:
                run = run_message(program, folder, message, sandbox, delivery, run_failures)
            if run[0] is None:
                break
            runs.append(run)
        return runs, run_failures

    # A Windows program under Wine takes a good part of a second to start: there
    # several messages run at a time, their results still taken in order.
    jobs = support.WINE_JOBS if program[-1].endswith(".exe") else 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        all_runs = list(pool.map(run_deliveries, manifest["messages"]))
    for message, (runs, run_failures) in zip(manifest["messages"], all_runs):
        failures += run_failures
        for status, console, _, _ in runs:
            statuses[status] += 1
            outcomes.update(outcome for _, outcome in console.records)
        if len(runs) < len(DELIVERIES):
            continue
        (status, console, files, stdout), second = runs
        if not cut_by_pipe(message):
            same_runs(message["file"], (status, stdout, files), (second[0], second[3], second[2]),
                      failures)
        if console.fatal:
            fatal_runs.append((message["file"], console.fatal))
        compare_files(folder, message, status, console, files, report, leaf_rows, notes,
                      failures)
        if check is not None:
            compare_with_check(folder, message, files, check, accounts, silent, failures)

    print_counts(folder, manifest, statuses, outcomes, report)
    if check is None:
        print("b64extract-check not built here: its accounting is not checked")
    else:
        statuses_counted = collections.Counter()
        for (status, _), count in accounts.items():
            statuses_counted[status] += count
        print("b64extract-check: %s; silent attachments of the manifest: %d"
              % (", ".join("%s %d" % (row, statuses_counted[row]) for row in README_ROWS),
                 len(silent)))
        for (status, kind), count in sorted(accounts.items(), key=lambda item: -item[1]):
            if status == "not written":
                print("  not written %4d  %s" % (count, kind))
        failures += ["attachment without a line of b64extract-check: " + line for line in silent]
        if figures:
            wanted, problem = readme_figures(figures)
            if problem:
                failures.append(problem)
            elif any(statuses_counted[row] != wanted[row] for row in README_ROWS):
                failures.append("b64extract-check counts %s in the %s corpus, the README says %s"
                                % (dict(statuses_counted), figures, wanted))
    if notes:
        print_notes(fatal_runs, report, leaf_rows)
    if failures:
        print("\n%d failures:" % len(failures))
        for failure in failures:
            print("FAIL " + failure)
        return 1
    print("corpus check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
