#!/usr/bin/env python3
"""Writes a mailbox shaped like a Google Takeout export, and checks what was extracted from it.

The messages are planned from a fixed seed, so the same SIZE and COUNT give the
same messages, as an mbox or as a Maildir, and the check plans them again rather
than reading a list. Most are small text messages; a share (set so that the
mailbox comes to about SIZE bytes) carries one to three attachments of 10 KB to
5 MB (log-uniform); one in a hundred is an HTML message with 30 inline images of
2 KB to 40 KB; the message in the middle carries one attachment of 110 MB (less
when that would take more than a fifth of SIZE). A third of the messages have CR
LF line ends. Attachments are slices of one block of random bytes, encoded in
76-character lines, and their names differ within a message.

Usage: make_mailbox.py mbox PATH SIZE COUNT          an mbox: "From " lines as
                                                      Takeout writes them, a blank
                                                      line after each message
       make_mailbox.py maildir FOLDER SIZE COUNT     a Maildir of the same messages:
                                                      nine in ten in cur, the rest in new
       make_mailbox.py check mbox|maildir FOLDER SIZE COUNT
           FOLDER is the ~/attachments that the README's command of that kind
           made; checks that each message's folder (msgN, or cur/NAME and new/NAME)
           holds exactly its attachments, byte for byte, prints the folders, files
           and bytes found, and exits 1 naming the first differences if any.
       make_mailbox.py plan SIZE COUNT               prints what would be written
SIZE is in bytes (suffixes k, M, G: powers of 1000).
"""

from __future__ import annotations

import base64
import math
import os
import random
import sys
from dataclasses import dataclass, field

SEED = 20270104
POOL_BYTES = 128 * 1024 * 1024
BIG_BYTES = 110_000_000
ENCODED = 77 / 57  # LF base64 characters per decoded byte, 76-character lines
INLINE_SHARE = 0.01
INLINE_IMAGES = 30
WORDS = ("the meeting notes are attached please find below our next steps for "
         "review and approval of budget schedule project team update thanks regards "
         "invoice order shipping delivery account report quarterly draft").split()
KINDS = (("application/pdf", "scan", ".pdf"), ("image/jpeg", "IMG_", ".jpg"),
         ("application/zip", "archive", ".zip"),
         ("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "sheet", ".xlsx"),
         ("application/octet-stream", "data", ".bin"))


@dataclass
class Attachment:
    name: str
    content_type: str
    offset: int  # into the pool
    size: int
    inline: bool = False


@dataclass
class Message:
    index: int
    crlf: bool
    text_bytes: int
    attachments: list[Attachment] = field(default_factory=list)


def parse_size(text: str) -> int:
    units = {"k": 10**3, "K": 10**3, "M": 10**6, "G": 10**9}
    if text[-1:] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def plan(size: int, count: int) -> list[Message]:
    """The messages of a mailbox of about size bytes."""
    rng = random.Random(SEED)
    big = min(BIG_BYTES, int(size * 0.2 / ENCODED))
    # Expected bytes of each kind of message in the mailbox, to choose the share
    # with attachments; the attachment sizes are then scaled to land on size.
    header = 700
    text_mean = 4500 + header
    inline_mean = INLINE_IMAGES * 21_000 * ENCODED + 8000 + header
    low, high = 10_000, 5_000_000
    attachment_mean = (high - low) / math.log(high / low)
    attach_mean = 2 * attachment_mean * ENCODED + 2000 + header
    rest = size - big * ENCODED - count * (INLINE_SHARE * inline_mean + text_mean)
    share = min(0.9, max(0.0, rest / (count * (attach_mean - text_mean))))
    messages = []
    for index in range(count):
        crlf = rng.random() < 1 / 3
        kind = rng.random()
        message = Message(index, crlf, rng.randrange(800, 8200))
        if index == count // 2 and big > 0:
            message.attachments.append(Attachment("backup-2026.tar.gz", "application/gzip",
                                                  0, big))
        elif kind < INLINE_SHARE:
            message.text_bytes = rng.randrange(4000, 12000)
            for k in range(INLINE_IMAGES):
                image = rng.randrange(2000, 40000)
                message.attachments.append(Attachment(
                    f"image{k + 1:03d}.png", "image/png",
                    rng.randrange(POOL_BYTES - image), image, inline=True))
        elif kind < INLINE_SHARE + share:
            message.text_bytes = rng.randrange(200, 3000)
            for k in range(rng.randrange(1, 4)):
                content_type, stem, suffix = rng.choice(KINDS)
                attachment = int(low * (high / low) ** rng.random())
                message.attachments.append(Attachment(
                    f"{stem}{index}-{k + 1}{suffix}", content_type, 0, attachment))
        messages.append(message)
    # Scale the sized attachments so that the mailbox comes to about size bytes.
    scaled = [a for m in messages for a in m.attachments
              if not a.inline and not (m.index == count // 2 and big > 0)]
    fixed = sum(approximate_bytes(m) for m in messages) - sum(a.size * ENCODED for a in scaled)
    if scaled:
        factor = max(0.0, (size - fixed) / (sum(a.size for a in scaled) * ENCODED))
        for a in scaled:
            a.size = max(1, min(POOL_BYTES - 1, int(a.size * factor)))
            a.offset = rng.randrange(POOL_BYTES - a.size)
    return messages


def approximate_bytes(message: Message) -> float:
    return (900 + message.text_bytes
            + sum(a.size * ENCODED + 250 for a in message.attachments))


def pool() -> bytes:
    return random.Random(SEED + 1).randbytes(POOL_BYTES)


def words(rng: random.Random, size: int) -> list[str]:
    """Lines of text of about size bytes; none begins with "From "."""
    lines, line, total = [], [], 0
    while total < size:
        word = rng.choice(WORDS)
        line.append(word)
        total += len(word) + 1
        if sum(len(w) + 1 for w in line) > 66:
            lines.append(" ".join(line))
            line = []
    lines.append(" ".join(line))
    return lines


def render(message: Message, data: bytes) -> bytes:
    """The message as it is stored, with its own line ends."""
    rng = random.Random(SEED * 7 + message.index)
    newline = b"\r\n" if message.crlf else b"\n"
    boundary = f"000000000000{message.index:08x}boundary"
    head = [
        f"X-GM-THRID: {1700000000000000000 + message.index}",
        "X-Gmail-Labels: Inbox,Category Updates,Opened",
        "Delivered-To: owner@example.invalid",
        f"Received: by 2002:a05:6000:{message.index % 65536:x} with SMTP id x{message.index};",
        "        Mon, 4 Jan 2027 05:00:00 -0800 (PST)",
        f"Message-ID: <{message.index}.takeout@example.invalid>",
        f"Date: Mon, 4 Jan 2027 05:{message.index % 60:02d}:00 +0000",
        f"From: Sender {message.index % 977} <sender{message.index % 977}@example.invalid>",
        "To: Owner <owner@example.invalid>",
        f"Subject: message {message.index} " + " ".join(rng.choice(WORDS) for _ in range(5)),
        "MIME-Version: 1.0",
    ]
    out = []
    text = words(rng, message.text_bytes)
    if not message.attachments:
        out += head + ['Content-Type: text/plain; charset="UTF-8"', ""] + text
        return b"".join(line.encode() + newline for line in out)
    inline = message.attachments[0].inline
    out += head + [f'Content-Type: multipart/{"related" if inline else "mixed"}; '
                   f'boundary="{boundary}"', "", f"--{boundary}"]
    if inline:
        out += ['Content-Type: text/html; charset="UTF-8"', "", "<div>"]
        out += text + [f'<img src="cid:ii_{k}">' for k in range(len(message.attachments))]
        out += ["</div>", ""]
    else:
        out += ['Content-Type: text/plain; charset="UTF-8"', ""] + text + [""]
    chunks = [b"".join(line.encode() + newline for line in out)]
    for k, a in enumerate(message.attachments):
        part = [f"--{boundary}", f'Content-Type: {a.content_type}; name="{a.name}"']
        if a.inline:
            part += [f'Content-Disposition: inline; filename="{a.name}"',
                     f"Content-ID: <ii_{k}>"]
        else:
            part += [f'Content-Disposition: attachment; filename="{a.name}"']
        part += ["Content-Transfer-Encoding: base64", ""]
        chunks.append(b"".join(line.encode() + newline for line in part))
        encoded = base64.encodebytes(data[a.offset:a.offset + a.size])
        chunks.append(encoded if not message.crlf else encoded.replace(b"\n", b"\r\n"))
        chunks.append(newline)
    chunks.append(f"--{boundary}--".encode() + newline)
    return b"".join(chunks)


def postmark(message: Message) -> bytes:
    return (f"From {1700000000000000000 + message.index}@xxx "
            f"Mon Jan 04 05:{message.index % 60:02d}:00 +0000 2027\n").encode()


def maildir_name(message: Message) -> str:
    """cur/NAME or new/NAME: a message in new has no flags yet."""
    name = f"{1767500000 + message.index}.M{message.index}P4242.takeout"
    return f"new/{name}" if message.index % 10 == 9 else f"cur/{name}:2,S"


def folder_of(kind: str, message: Message) -> str:
    return f"msg{message.index:03d}" if kind == "mbox" else maildir_name(message)


def check(kind: str, root: str, messages: list[Message], data: bytes) -> int:
    problems: list[str] = []
    folders = files = right = total = 0
    for message in messages:
        folder = os.path.join(root, folder_of(kind, message))
        try:
            found = set(os.listdir(folder))
        except OSError as error:
            problems.append(f"{folder}: {error.strerror}")
            continue
        folders += 1
        wanted = {a.name: a for a in message.attachments}
        if found != set(wanted):
            problems.append(f"{folder}: holds {sorted(found - set(wanted))[:3]}, "
                            f"lacks {sorted(set(wanted) - found)[:3]}")
        for name in found & set(wanted):
            a = wanted[name]
            with open(os.path.join(folder, name), "rb") as f:
                content = f.read()
            files += 1
            total += len(content)
            if content == data[a.offset:a.offset + a.size]:
                right += 1
            else:
                problems.append(f"{folder}/{name}: not the attachment sent "
                                f"({len(content)} bytes, sent {a.size})")
    expected = sum(len(m.attachments) for m in messages)
    print(f"checked {folders} folders of {len(messages)}: {files} files of {expected} "
          f"found, {right} of them right, {total} bytes")
    for problem in problems[:10]:
        print(f"  {problem}", file=sys.stderr)
    if len(problems) > 10:
        print(f"  ... and {len(problems) - 10} more", file=sys.stderr)
    return 1 if problems or right != expected else 0


def main(argv: list[str]) -> int:
    if len(argv) == 4 and argv[0] in ("mbox", "maildir"):
        kind, path, size, count = argv[0], argv[1], parse_size(argv[2]), int(argv[3])
        messages, data = plan(size, count), pool()
        if kind == "mbox":
            with open(path, "wb") as out:
                for message in messages:
                    out.write(postmark(message) + render(message, data) + b"\n")
        else:
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(path, sub), exist_ok=True)
            for message in messages:
                with open(os.path.join(path, maildir_name(message)), "wb") as out:
                    out.write(render(message, data))
        return 0
    if len(argv) == 5 and argv[0] == "check" and argv[1] in ("mbox", "maildir"):
        return check(argv[1], argv[2], plan(parse_size(argv[3]), int(argv[4])), pool())
    if len(argv) == 3 and argv[0] == "plan":
        messages = plan(parse_size(argv[1]), int(argv[2]))
        attachments = [a for m in messages for a in m.attachments]
        with_files = sum(1 for m in messages if m.attachments)
        print(f"messages {len(messages)}, with attachments {with_files}, "
              f"attachments {len(attachments)}, decoded bytes {sum(a.size for a in attachments)}, "
              f"largest {max((a.size for a in attachments), default=0)}, "
              f"about {sum(approximate_bytes(m) for m in messages):.0f} bytes")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
