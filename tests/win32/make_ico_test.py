#!/usr/bin/env python3
"""The icon packer (packaging/windows/make_ico.py) on small pictures of known
pixels: every PNG row filter is undone, rows end up bottom-up in BGRA order,
RGB gains an opaque alpha, 256 pixels stay PNG, and pictures it cannot pack
are refused with a message.

    make_ico_test.py path/to/make_ico.py"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def encode_png(width, height, rows, channels, filters, interlace=0):
    """rows: lists of bytes per row; filters: the filter type of each row."""
    raw = bytearray()
    previous = bytes(width * channels)
    for row, kind in zip(rows, filters):
        out = bytearray()
        for i, value in enumerate(row):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            predicted = [0, left, up, (left + up) // 2, paeth(left, up, corner)][kind]
            out.append((value - predicted) & 0xFF)
        raw += bytes([kind]) + out
        previous = row
    colour = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw))) +
            chunk(b"IEND", b""))


def picture(side, channels, seed):
    return [bytes((seed + 37 * y + 11 * i) % 256 for i in range(side * channels)) for y in range(side)]


def read_ico(path):
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack("<HHH", data[:6])
    entries = []
    for n in range(count):
        w, h, colours, _, planes, bits, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * n:22 + 16 * n])
        entries.append((w, h, bits, data[offset:offset + size]))
    return kind, entries


def run(packer, out, pictures):
    return subprocess.run([sys.executable, packer, out] + pictures, capture_output=True, text=True)


def main(packer):
    with tempfile.TemporaryDirectory() as tmp:
        def write(name, data):
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        # Five rows, one of each filter type, in both colour types.
        rgba = picture(5, 4, 3)
        rgb = picture(5, 3, 200)
        big = encode_png(256, 256, picture(256, 4, 9), 4, [4] * 256)
        paths = [write("rgba.png", encode_png(5, 5, rgba, 4, [0, 1, 2, 3, 4])),
                 write("big.png", big)]
        out = os.path.join(tmp, "out.ico")
        result = run(packer, out, paths)
        check(result.returncode == 0, f"packing failed: {result.stderr}")
        kind, entries = read_ico(out)
        check(kind == 1 and len(entries) == 2, "an icon file of two entries")
        w, h, bits, image = entries[0]
        check((w, h, bits) == (5, 5, 32), f"the small entry is 5x5 at 32 bits, not {(w, h, bits)}")
        size, width, height, planes, bpp = struct.unpack("<IiiHH", image[:16])
        check((size, width, height, bpp) == (40, 5, 10, 32), "a bitmap header counting the mask's rows")
        expected = bytearray()
        for row in reversed(rgba):
            for i in range(0, len(row), 4):
                r, g, b, a = row[i:i + 4]
                expected += bytes((b, g, r, a))
        check(image[40:40 + len(expected)] == bytes(expected), "the pixels bottom-up in BGRA order")
        check(image[40 + len(expected):] == bytes(4 * 5), "an all-clear mask of 4-byte rows")
        w, h, bits, image = entries[1]
        check((w, h, bits) == (0, 0, 32) and image == big, "the 256 entry is the PNG itself, its size written as 0")

        # RGB gains an opaque alpha.
        result = run(packer, out, [write("rgb.png", encode_png(5, 5, rgb, 3, [4, 3, 2, 1, 0]))])
        check(result.returncode == 0, f"packing RGB failed: {result.stderr}")
        _, entries = read_ico(out)
        pixels = entries[0][3][40:40 + 100]
        first = rgb[-1][:3]
        check(pixels[:4] == bytes((first[2], first[1], first[0], 255)), "an RGB pixel becomes opaque BGRA")

        # Refusals: exit status 1 and a line that names the file.
        refused = [
            ("wide.png", encode_png(6, 5, [bytes(24)] * 5, 4, [0] * 5), "square"),
            ("interlaced.png", encode_png(5, 5, rgba, 4, [0] * 5, interlace=1), "interlac"),
            ("text.png", b"not a picture", "not a PNG"),
        ]
        for name, data, words in refused:
            before = os.path.getmtime(out)
            result = run(packer, out, [write(name, data)])
            check(result.returncode == 1 and name in result.stderr and words in result.stderr,
                  f"{name}: refused with a message ({result.returncode}, {result.stderr!r})")
            check(os.path.getmtime(out) == before, f"{name}: the earlier icon file is left as it was")
        result = run(packer, out, [paths[0], paths[0]])
        check(result.returncode == 1 and "same size" in result.stderr, "two pictures of one size are refused")

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
