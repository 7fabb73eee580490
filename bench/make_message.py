#!/usr/bin/env python3
"""Writes a large MIME message for timing the whole program.

The message has a short text part and several base64 attachments of random bytes
(fixed seed, so the same arguments give the same file), encoded in 76-character
lines. Every attachment but the last is a whole number of lines and ends at the
next boundary; the last ends with padding. With --base64-out, the attachments'
base64 lines alone are written too, LF ended, as a yardstick input for a plain
base64 decoder: the only padding there is at the very end. With --stats-out, what
the message carries is written as JSON: the attachments, their decoded bytes in all
(payload_bytes) and their base64 lines (body_lines), for the floors and the counts
per line of bench/run and bench/instructions.

Usage: make_message.py PATH SIZE_MIB [--crlf] [--attachments N] [--base64-out PATH]
                       [--stats-out PATH]
"""

import argparse
import base64
import json
import random
import sys

BYTES_PER_LINE = 57  # 76 characters of base64
CHUNK_LINES = 16384  # encode about 1 MB of bytes at a time
BOUNDARY = "=_bench_boundary_0001"


def attachment_sizes(total_bytes, count):
    """Splits total_bytes of decoded data into count sizes; all but the last are
    whole lines, the last is one byte short of a whole group, so it is padded."""
    lines = max(count, total_bytes // BYTES_PER_LINE)
    per = lines // count
    sizes = [per * BYTES_PER_LINE] * count
    sizes[-1] = (lines - per * (count - 1)) * BYTES_PER_LINE - 1
    return sizes


def write_attachment(out, raw_out, rng, size, newline):
    left = size
    while left > 0:
        take = min(left, CHUNK_LINES * BYTES_PER_LINE)
        lines = base64.encodebytes(rng.randbytes(take))  # 76 characters and b"\n"
        if raw_out is not None:
            raw_out.write(lines)
        out.write(lines if newline == b"\n" else lines.replace(b"\n", newline))
        left -= take


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("path")
    parser.add_argument("size_mib", type=float, help="approximate size of the LF message")
    parser.add_argument("--crlf", action="store_true", help="end lines with CR LF")
    parser.add_argument("--attachments", type=int, default=4)
    parser.add_argument("--base64-out", help="also write the bare base64 lines here")
    parser.add_argument("--stats-out", help="write the attachments' sizes and lines here as JSON")
    parser.add_argument("--seed", type=int, default=20240101)
    args = parser.parse_args()
    if args.attachments < 1 or args.size_mib <= 0:
        parser.error("need a positive size and at least one attachment")

    newline = b"\r\n" if args.crlf else b"\n"
    # Sized by the LF form (77 characters per 57 bytes), so that the LF and the CR LF
    # message of one size carry the same attachments; the CR LF one is 1.3% longer.
    total_bytes = int(args.size_mib * 1024 * 1024 / 77 * BYTES_PER_LINE)
    rng = random.Random(args.seed)

    def lines(*texts):
        return b"".join(t.encode("ascii") + newline for t in texts)

    raw_out = open(args.base64_out, "wb") if args.base64_out else None
    with open(args.path, "wb") as out:
        out.write(lines(
            "From: bench@example.invalid",
            "To: bench@example.invalid",
            "Subject: generated attachments",
            "MIME-Version: 1.0",
            f'Content-Type: multipart/mixed; boundary="{BOUNDARY}"',
            "",
            "This is a multi-part message in MIME format.",
            "",
            f"--{BOUNDARY}",
            "Content-Type: text/plain; charset=us-ascii",
            "Content-Transfer-Encoding: 7bit",
            "",
            "Random data follow as attachments.",
            "",
        ))
        sizes = attachment_sizes(total_bytes, args.attachments)
        for index, size in enumerate(sizes, 1):
            out.write(lines(
                f"--{BOUNDARY}",
                f'Content-Type: application/octet-stream; name="part{index}.bin"',
                "Content-Transfer-Encoding: base64",
                f'Content-Disposition: attachment; filename="part{index}.bin"',
                "",
            ))
            write_attachment(out, raw_out, rng, size, newline)
            out.write(newline)
        out.write(lines(f"--{BOUNDARY}--"))
    if raw_out is not None:
        raw_out.close()
    if args.stats_out:
        stats = {
            "attachments": len(sizes),
            "payload_bytes": sum(sizes),
            "body_lines": sum(-(-size // BYTES_PER_LINE) for size in sizes),
        }
        with open(args.stats_out, "w") as out:
            json.dump(stats, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
