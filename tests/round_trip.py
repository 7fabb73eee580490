#!/usr/bin/env python3
"""Round trip through Python's own email package.

Usage: round_trip.py PATH-TO-b64extract [EMULATOR [ARGUMENT ...]]

Messages with attachments of random bytes (fixed seed) are written by the email
package, in its LF and its CRLF form, and extracted by b64extract in a fresh
directory three times: from the named file, from standard input redirected from
the file, and from standard input through a pipe. Each run must end with status
0 and nothing on standard error, print one "Writing file NAME -- File complete"
line per attachment in the order of the message, and leave exactly the
attachments' files, byte for byte, and nothing else.

The sizes cover every last-group case (0 to 7 bytes, then each remainder modulo
3 around line lengths, the 65,536-byte stream buffers and beyond 200,000 bytes).
A third of them are multiples of three, whose bodies have no "=" padding and end
only at the boundary line after them. The messages also hold parts the program
must pass over (text parts, base64 text included, nested multiparts) and two
that it takes for files and then abandons, with their console lines: a
message/rfc822 wrapper, and a part written with its encoding header before its
Content-Type line.

Then the parts of the README's "What "File complete" does not promise", written
by hand: for each, the program must write what the README says, and
b64extract-check must name the file as differing with the README's words for
what touches it, or print nothing for a part it writes whole; run on all of
them at once, it must print the same. It must also name files that the program
never completes, and a byte 26 before a message's last byte, whatever the
message's file name.

A program built for another processor runs through EMULATOR with its arguments.
"""

import base64
import email
import email.policy
import os
import random
import re
import subprocess
import sys
from email import encoders
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

import support
from support import BUFFER_SIZE, LINE_LIMIT

RUN_TIMEOUT_SECONDS = 60
PREAMBLE = "This message is in MIME format; the lines below are its parts."

random_bytes = random.Random(20240611).randbytes


class Attachments:
    """What a message should yield: part -> (file name, bytes, console outcome)."""

    def __init__(self):
        self.parts = {}

    def add(self, part, file_name, data, outcome="complete"):
        self.parts[id(part)] = (file_name, data, outcome)
        return part

    def in_order(self, message):
        """The expected attachments in the order the parts stand in the message."""
        return [self.parts[id(part)] for part in message.walk() if id(part) in self.parts]


def classic_part(maintype, subtype, name, data, expected, file_name=None):
    """An attachment as email.mime writes it: name= on the Content-Type line,
    then MIME-Version, then Content-Transfer-Encoding."""
    part = MIMEBase(maintype, subtype, name=name)
    part.set_payload(data)
    encoders.encode_base64(part)
    part.add_header("Content-Disposition", "attachment", filename=name)
    return expected.add(part, file_name or name, data)


def classic_message():
    """email.mime (compat32): small sizes of every remainder and sizes around the
    stream buffer, beside two text parts that are not attachments (one of them
    base64-encoded) and a few other attachment types."""
    expected = Attachments()
    message = MIMEMultipart("mixed", boundary="==classic-boundary==")
    message["Subject"] = "sizes"
    message.preamble = PREAMBLE
    message.attach(MIMEText("Plain text before the attachments.\n"))
    sizes = [0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 228, 456, 457, 458, 684,
             65534, 65535, 65536, 65537]
    for index, size in enumerate(sizes):
        message.attach(classic_part("application", "octet-stream", "a%02d-%d.bin" % (index, size),
                                    random_bytes(size), expected))
    # A UTF-8 text part is base64-encoded by the package; text types are never files.
    message.attach(MIMEText("Gr\u00fc\u00dfe aus dem Textteil.\n" * 20, "plain", "utf-8"))
    data = random_bytes(3000)
    message.attach(expected.add(MIMEApplication(data, "pdf", name="report.pdf"), "report.pdf", data))
    data = random_bytes(1001)
    message.attach(expected.add(MIMEImage(data, "png", name="plot.png"), "plot.png", data))
    return message, expected


def nested_message():
    """email.mime (compat32): attachments inside nested multiparts and inside a
    forwarded message, names with directories, and bodies over 200,000 bytes."""
    expected = Attachments()
    message = MIMEMultipart("mixed", boundary="outer-boundary")
    message["Subject"] = "nested"
    message.preamble = PREAMBLE

    alternative = MIMEMultipart("alternative", boundary="alternative-boundary")
    alternative.attach(MIMEText("See the attached files.\n"))
    alternative.attach(MIMEText("<p>See the attached files.</p>\n", "html"))
    related = MIMEMultipart("related", boundary="related-boundary")
    related.attach(MIMEText("<img src=cid:logo>\n", "html"))
    related.attach(classic_part("image", "gif", "logo.gif", random_bytes(4321), expected))
    alternative.attach(related)
    message.attach(alternative)

    message.attach(classic_part("application", "octet-stream", "big-200001.bin",
                                random_bytes(200001), expected))
    # The directory part of a name is dropped, "/" and "\" alike.
    message.attach(classic_part("application", "octet-stream", "reports/2024/q1.dat",
                                random_bytes(5000), expected, file_name="q1.dat"))
    message.attach(classic_part("application", "octet-stream", "C:\\TEMP\\win.bin",
                                random_bytes(5001), expected, file_name="win.bin"))

    forwarded = MIMEMultipart("mixed", boundary="forwarded-boundary")
    forwarded["Subject"] = "the forwarded message"
    forwarded.attach(MIMEText("Forwarded text.\n"))
    forwarded.attach(classic_part("application", "zip", "inner.zip", random_bytes(999), expected))
    forwarded.attach(classic_part("application", "zip", "inner2.zip", random_bytes(1000), expected))
    # The program takes the message/rfc822 wrapper's Content-Type for a file, and
    # abandons it when its headers end without base64; the forwarded message's own
    # attachments follow.
    message.attach(expected.add(MIMEMessage(forwarded), "noname", None, outcome="abandoned"))

    message.attach(classic_part("application", "octet-stream", "big-200002.bin",
                                random_bytes(200002), expected))
    message.attach(MIMEText("Text after the last attachment.\n"))
    return message, expected


def long_line_message():
    """EmailMessage with a line length of 1021, which gives base64 lines of 1020
    characters, beside a text line of 1021 characters, the longest the program
    takes (1023 bytes with its CR LF)."""
    expected = Attachments()
    line_policy = email.policy.default.clone(max_line_length=LINE_LIMIT)
    message = EmailMessage(policy=line_policy)
    message["Subject"] = "long lines"
    # A text line of exactly 1021 characters: with CRLF the longest line of all.
    longest = ("A line as long as a line may be. " * 31)[:LINE_LIMIT]
    message.set_content("Attachments with long base64 lines follow.\n%s\n" % longest)
    for size in (765, 766, 767, 1530, 70000, 200000):
        name = "long-%d.bin" % size
        data = random_bytes(size)
        message.add_attachment(data, "application", "octet-stream", filename=name,
                               params={"name": name})
    # The package writes Content-Transfer-Encoding before Content-Type; the
    # encoding header has to follow the Content-Type line, so move it there.
    for part in message.iter_attachments():
        del part["Content-Transfer-Encoding"]
        part["Content-Transfer-Encoding"] = "base64"
        expected.add(part, part.get_param("name"), part.get_content())
    # Left as the package writes it, the part is abandoned: its header block ends
    # before a base64 header follows the Content-Type line.
    message.add_attachment(random_bytes(300), "application", "octet-stream",
                           filename="late.bin", params={"name": "late.bin"})
    late = list(message.iter_attachments())[-1]
    expected.add(late, "late.bin", None, outcome="abandoned")
    message.set_boundary("long-line-boundary")
    return message, expected


def render(message, linesep):
    policy = message.policy.clone(linesep=linesep)
    return message.as_bytes(policy=policy)


def with_cr_at_buffer_end(raw):
    """Lengthens the preamble line so that a CR LF pair stands across the end of
    the first 65,536-byte read: byte 65535 is the CR, 65536 the LF."""
    last = BUFFER_SIZE - 1
    cr = raw.rindex(b"\r\n", 0, last + 1)
    shifted = raw.replace(PREAMBLE.encode(), PREAMBLE.encode() + b"." * (last - cr), 1)
    assert shifted[last:last + 2] == b"\r\n", "could not place a CR at the end of the buffer"
    return shifted


def check_generated(label, raw, attachments, at_limit):
    """The test's own premises: the package's reading of what it wrote gives the
    same bytes, and no line is too long for the program."""
    problems = []
    longest = max(len(line) for line in raw.replace(b"\r\n", b"\n").split(b"\n"))
    if longest > LINE_LIMIT or (at_limit and longest != LINE_LIMIT):
        problems.append("%s: the longest line generated has %d characters" % (label, longest))
    decoded = [part.get_payload(decode=True) for part in email.message_from_bytes(raw).walk()
               if part.get_param("name") is not None]
    wanted = [data for _, data, outcome in attachments if outcome == "complete"]
    if [data for data in decoded if data in wanted] != wanted:
        problems.append("%s: the email package reads other bytes back" % label)
    return problems


INPUTS = ("named file", "standard input from the file", "standard input from a pipe")


def run_once(program, label, raw, attachments, how):
    """Extracts raw in a fresh directory, reading it as INPUTS names; program is
    the command that runs b64extract. Returns a list of problems."""
    with support.scratch("round-trip") as sandbox:
        work = os.path.join(sandbox, "work")
        os.mkdir(work)
        source = os.path.join(sandbox, "message.eml")
        with open(source, "wb") as handle:
            handle.write(raw)
        try:
            if how == "named file":
                run = support.run_program([*program, source], work, timeout=RUN_TIMEOUT_SECONDS)
            elif how == "standard input from the file":
                with open(source, "rb") as handle:
                    run = support.run_program(program, work, stdin=handle,
                                              timeout=RUN_TIMEOUT_SECONDS)
            else:
                run = support.run_program(program, work, input=raw, timeout=RUN_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            return ["%s: no end after %d s" % (label, RUN_TIMEOUT_SECONDS)]
        run.stdout = support.console_output(program, run.stdout)
        run.stderr = support.console_output(program, run.stderr)
        problems = []
        if run.returncode != 0:
            problems.append("%s: status %d" % (label, run.returncode))
        if run.stderr:
            problems.append("%s: standard error: %s"
                            % (label, run.stderr.decode(errors="replace")[:3000]))
        console = b"".join(
            b"Writing file %s -- File complete\n" % name.encode() if outcome == "complete"
            else b"Writing file %s -- Abandoning file %s -- not BASE64/MIME\n"
            % (name.encode(), name.encode())
            for name, _, outcome in attachments)
        if run.stdout != console:
            problems.append("%s: standard output differs\n  expected: %r\n  got:      %r"
                            % (label, console, run.stdout))
        wanted = {name: data for name, data, outcome in attachments if outcome == "complete"}
        present = sorted(os.listdir(work))
        if present != sorted(wanted):
            problems.append("%s: files %s, expected %s" % (label, present, sorted(wanted)))
        for name in sorted(set(present) & set(wanted)):
            with open(os.path.join(work, name), "rb") as handle:
                data = handle.read()
            if data != wanted[name]:
                offset = next((i for i, (a, b) in enumerate(zip(data, wanted[name])) if a != b),
                              min(len(data), len(wanted[name])))
                problems.append("%s: %s has %d bytes, expected %d, first difference at byte %d"
                                % (label, name, len(data), len(wanted[name]), offset))
        leftovers = sorted(set(os.listdir(sandbox)) - {"work", "message.eml"})
        if leftovers:
            problems.append("%s: written beside the run's directory: %s" % (label, leftovers))
        return problems


# What "File complete" does not promise: parts written by hand the way some mail
# programs write them. Each case: its label, the part's headers after the
# Content-Type line, its body words, what the program writes into data.bin, and
# what touches it in the line that b64extract-check prints for it.
ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
ENCODING = b"Content-Transfer-Encoding: base64"


def decoded_by_line(words):
    """What the program writes for these body words: each decoded on its own,
    without its "=" padding, a character outside the alphabet as the value 0."""
    out = b""
    for word in words:
        significant = word.rstrip(b"=")
        values = [max(ALPHABET.find(bytes([c])), 0) for c in significant]
        values += [0] * (-len(values) % 4)
        chunk = b"".join(bytes([(a << 2 | b >> 4) & 255, (b << 4 | c >> 2) & 255, (c << 6 | d) & 255])
                         for a, b, c, d in zip(*[iter(values)] * 4))
        out += chunk[:len(significant) * 3 // 4]
    return out


def in_lines(data, width):
    text = base64.b64encode(data)
    return [text[at:at + width] for at in range(0, len(text), width)]


def limit_cases():
    rng = random.Random(20261225)
    data = rng.randbytes(768)
    lines = in_lines(data, 76)
    starred = [lines[0], b"*" + lines[1][1:], *lines[2:]]
    first, second = rng.randbytes(10), rng.randbytes(30)
    joined = in_lines(first, 76) + in_lines(second, 76)
    # Line 6 is the first header after the Content-Type line.
    return [
        ("clean", [ENCODING], lines, data, []),
        ("75-character lines", [ENCODING], in_lines(data, 75), decoded_by_line(in_lines(data, 75)),
         ["13 lines of a length not a multiple of 4, from line 8"]),
        ("folded header last", [ENCODING, b"Content-Disposition: attachment;",
                                b"  filename=data.bin"], lines, data, []),
        ("folded header before another",
         [ENCODING, b"Content-Disposition: attachment;", b"  filename=data.bin",
          b"Content-ID: <chart@example.invalid>"], lines,
         decoded_by_line([b"Content-ID:"]) + data,
         ["the header block ends at line 8, and lines from 9 on are decoded",
          "1 line of a length not a multiple of 4, from line 9",
          "1 line with characters outside the alphabet, from line 9"]),
        ("Content-Description before another header",
         [ENCODING, b"Content-Description: a chart", b"Content-Disposition: inline"], lines,
         decoded_by_line([b"Content-Disposition:"]) + data,
         ["the header block ends at line 7, and lines from 8 on are decoded",
          "1 line with characters outside the alphabet, from line 8"]),
        ("Content-Description last", [ENCODING, b"Content-Description: a chart"], lines, data,
         []),
        ("character outside the alphabet", [ENCODING], starred, decoded_by_line(starred),
         ["1 line with characters outside the alphabet, from line 9"]),
        # GMime, the check's reader, ends the body at the padding too.
        ("padded line before the last", [ENCODING], joined, first, []),
    ]


def limits_message(headers, words):
    """A message of one attachment, data.bin, with these headers and body words."""
    return b"\n".join([b"MIME-Version: 1.0", b'Content-Type: multipart/mixed; boundary="b"', b"",
                       b"--b", b'Content-Type: application/octet-stream; name="data.bin"',
                       *headers, b"", *words, b"--b--", b""])


# What b64extract-check names beside those limits, and what it must leave out:
# each case is its label, the message's file name, its bytes, the program's
# console output for it (None: not run), and the lines the check prints.
CTRL_Z = b"read from a pipe, the message ends here"
# The start of the check's line for a file that differs, as a pattern.
DIFFERS = rb"message\.eml: data\.bin: differs: from byte \d+, \d+ bytes for the reader's \d+: "


def check_cases():
    ragged = in_lines(random.Random(20270102).randbytes(300), 75)
    unfinished = limits_message([ENCODING], ragged)[:-len(b"--b--\n")]
    over_long = limits_message([ENCODING], [*ragged, b"A" * 1100])
    with_ctrl_z = limits_message([ENCODING], in_lines(b"data", 76)).replace(
        b"\n\n--b\n", b"\nA byte 26 \x1a in the text.\n\n--b\n", 1)
    at_the_end = limits_message([ENCODING], in_lines(b"data", 76))
    # The program stops at a name holding a right-to-left override, before the
    # ragged part after it too.
    ragged_part = limits_message([ENCODING], ragged)
    refused = (ragged_part.replace(b'"data.bin"', b'"invoice\xe2\x80\xaefdp.exe"')[:-len(b"--b--\n")]
               + ragged_part.split(b"\n\n", 1)[1])  # its parts, data.bin
    return [
        ("name refused for a direction override, and the part after it", "message.eml",
         refused, b"Can't open destination invoice\xe2\x80\xaefdp.exe\n",
         [re.escape(b"message.eml: invoice\xe2\x80\xaefdp.exe: not written: the name is refused "
                    b"here (by the program, before any create): "
                    b"\"Can't open destination invoice\xe2\x80\xaefdp.exe\" (line 5)"),
          re.escape(b"message.eml: data.bin: not written: the program stopped before this part, "
                    b"at line 5: \"Can't open destination invoice\xe2\x80\xaefdp.exe\" (line 5)")]),
        ("body running to the end", "message.eml", unfinished, b"Writing file data.bin -- ",
         [DIFFERS + b"5 lines of a length not a multiple of 4, from line 8; no padded line or "
          b"boundary ends its body before the message ends \\(line 5\\)"]),
        ("body cut by an over-long line", "message.eml", over_long,
         b"Writing file data.bin -- Too many characters per line in input\n",
         [DIFFERS + b"6 lines of a length not a multiple of 4, from line 8; the program stopped "
          b'at line 14: "Too many characters per line in input" \\(line 5\\)']),
        ("byte 26 before an attachment", "message.eml", with_ctrl_z, None,
         [re.escape(b"message.eml: line 3: a byte 26 (Ctrl-Z): " + CTRL_Z)]),
        ("byte 26 as the last byte", "message.eml", at_the_end + b"\x1a", None, []),
        ("byte 26 ending the last line", "message.eml", at_the_end + b"\x1a\n", None,
         [re.escape(b"message.eml: line 10: a byte 26 (Ctrl-Z): " + CTRL_Z)]),
        ("byte 26 as the last byte of an awkward name", "-it's a \"m\".eml",
         at_the_end + b"\x1a", None, []),
        ("byte 26 in a name that looks like an assignment", "x=1.eml", with_ctrl_z, None,
         [re.escape(b"x=1.eml: line 3: a byte 26 (Ctrl-Z): " + CTRL_Z)]),
    ]


def check_others(program, check):
    """Runs the cases of check_cases; returns the problems."""
    problems = []
    with support.scratch("check") as folder:
        for index, (label, name, message, console, wanted) in enumerate(check_cases()):
            path = os.path.join(folder, "%d.eml" % index)
            with open(path, "wb") as handle:
                handle.write(message)
            if console is not None:
                work = os.path.join(folder, "work-%d" % index)
                os.mkdir(work)
                run = support.run_program([*program, path], work, timeout=RUN_TIMEOUT_SECONDS)
                run.stdout = support.console_output(program, run.stdout)
                if run.stdout != console:
                    problems.append("check, %s: the program prints %r, expected %r"
                                    % (label, run.stdout, console))
            if check is None:
                continue
            printed = support.run_limits_check(check, [path], [name])
            if not re.fullmatch(b"".join(line + b"\n" for line in wanted), printed):
                problems.append("check, %s: b64extract-check prints %r, expected %r"
                                % (label, printed, wanted))
        # Without a message, or with one that cannot be read, it says so on
        # standard error and exits with 2, having checked the others.
        if check is None:
            return problems
        alone = subprocess.run([check, path], capture_output=True).stdout
        for arguments in ([], [path, os.path.join(folder, "missing.eml")], [folder]):
            run = subprocess.run([check, *arguments], capture_output=True)
            if run.returncode != 2 or run.stdout != (alone if path in arguments else b"") \
                    or not run.stderr:
                problems.append("check, arguments %r: status %d, output %r %r, expected status 2 "
                                "and a message on standard error"
                                % (arguments, run.returncode, run.stdout, run.stderr))
    return problems


def check_limits(program, check):
    """Runs each limit case through the program and b64extract-check, then the
    check on all of them at once; returns the problems."""
    problems = []
    with support.scratch("limits") as folder:
        paths = []
        wanted_all = b""
        for index, (label, headers, words, expected, notes) in enumerate(limit_cases()):
            path = os.path.join(folder, "%d.eml" % index)
            with open(path, "wb") as handle:
                handle.write(limits_message(headers, words))
            paths.append(path)
            work = os.path.join(folder, "work-%d" % index)
            os.mkdir(work)
            run = support.run_program([*program, path], work, timeout=RUN_TIMEOUT_SECONDS)
            run.stdout = support.console_output(program, run.stdout)
            if run.stdout != b"Writing file data.bin -- File complete\n" or run.returncode:
                problems.append("limits, %s: status %d, output %r" % (label, run.returncode, run.stdout))
                continue
            with open(os.path.join(work, "data.bin"), "rb") as handle:
                if handle.read() != expected:
                    problems.append("limits, %s: data.bin is not what the README says" % label)
            wanted = (DIFFERS + re.escape("; ".join(notes).encode()) + rb" \(line 5\)\n"
                      if notes else b"")
            if check is None:
                continue
            printed = support.run_limits_check(check, [path])
            if not re.fullmatch(wanted, printed):
                problems.append("limits, %s: the check prints %r, expected %r" % (label, printed, wanted))
            name = b"message.eml" if index == 0 else b"message-%d.eml" % index
            wanted_all += wanted.replace(rb"message\.eml", re.escape(name))
        # With many messages at once, the check starts afresh at each.
        printed = support.run_limits_check(check, paths) if check is not None else None
        if printed is not None and not re.fullmatch(wanted_all, printed):
            problems.append("limits, all messages at once: the check prints %r, expected %r"
                            % (printed, wanted_all))
    # The README's figures for lines of 75 characters.
    cases = {case[0]: case for case in limit_cases()}
    sent, written = cases["clean"][3], cases["75-character lines"][3]
    if not (len(written) == 764 and written[:56] == sent[:56] and written[56] != sent[56]):
        problems.append("limits: 768 bytes in lines of 75 characters do not give what the "
                        "README says")
    return problems


def main():
    if len(sys.argv) < 2:
        print("usage: round_trip.py " + support.PROGRAM_ARGUMENTS)
        return 2
    program = support.program_command(sys.argv[1], sys.argv[2:])
    cases = []
    for builder in (classic_message, nested_message, long_line_message):
        message, expected = builder()
        attachments = expected.in_order(message)
        for ending, linesep in (("LF", "\n"), ("CRLF", "\r\n")):
            cases.append(("%s %s" % (builder.__name__, ending), render(message, linesep),
                          attachments))
            if builder is classic_message and linesep == "\r\n":
                cases.append(("classic_message CRLF split across the first read",
                              with_cr_at_buffer_end(cases[-1][1]), attachments))

    problems = []
    runs = files = 0
    for label, raw, attachments in cases:
        problems += check_generated(label, raw, attachments, label.startswith("long_line"))
        for how in INPUTS:
            problems += run_once(program, "%s, %s" % (label, how), raw, attachments, how)
            runs += 1
            files += sum(1 for _, _, outcome in attachments if outcome == "complete")
    # Where the build has no b64extract-check (no GMime: Windows, cross builds),
    # the program's side of its cases still runs.
    check = support.limits_check(sys.argv[1])
    if check is None:
        print("b64extract-check not built here: its lines are not checked")
    problems += check_limits(program, check)
    problems += check_others(program, check)
    print("round trip: %d messages, %d runs, %d files expected; %d limit cases, %d other cases "
          "of b64extract-check" % (len(cases), runs, files, len(limit_cases()), len(check_cases())))
    if problems:
        for problem in problems:
            print("FAIL " + problem)
        return 1
    print("round trip passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
