#!/usr/bin/env python3
"""Packs square RGBA PNG pictures into one Windows icon file:

    make_ico.py OUT.ico 16.png 24.png ... 256.png

Pictures below 256 pixels become 32-bit bitmaps (BGRA rows bottom-up, the
alpha channel in use, an all-clear AND mask), which every icon reader takes;
the 256 one stays PNG, as the system expects of that size. The PNGs are those
rsvg-convert writes: 8 bits per channel, RGB or RGBA, not interlaced."""

import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_png(path):
    """Gives (width, height, data, rgba rows) of a PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError(f"{path}: not a PNG file")
    pos = len(PNG_SIGNATURE)
    header = None
    compressed = bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise ValueError(f"{path}: truncated {kind!r} chunk")
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(f"{path}: no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read "
                         f"(depth {depth}, colour type {colour}, interlace {interlace})")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(compressed))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError(f"{path}: the picture data has {len(raw)} bytes, not {height * (stride + 1)}")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(kind, line, previous, channels, path)
        rows.append(bytes(line) if channels == 4 else add_alpha(line))
        previous = line
    return width, height, data, rows


def unfilter(kind, line, previous, bpp, path):
    if kind == 0:
        return
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        if kind == 1:
            add = left
        elif kind == 2:
            add = up
        elif kind == 3:
            add = (left + up) // 2
        elif kind == 4:
            corner = previous[i - bpp] if i >= bpp else 0
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            add = left if pa <= pb and pa <= pc else up if pb <= pc else corner
        else:
            raise ValueError(f"{path}: unknown row filter {kind}")
        line[i] = (line[i] + add) & 0xFF


def add_alpha(rgb):
    out = bytearray()
    for i in range(0, len(rgb), 3):
        out += rgb[i:i + 3] + b"\xff"
    return bytes(out)


def bitmap_entry(width, height, rows):
    """A BITMAPINFOHEADER, the BGRA rows bottom-up and the AND mask."""
    # The header's height counts the colour rows and the mask's.
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_stride * height)


def write_ico(out_path, pictures):
    entries = []
    for path in pictures:
        width, height, data, rows = read_png(path)
        if width != height or not 1 <= width <= 256:
            raise ValueError(f"{path}: an icon picture is square and at most 256 pixels ({width}x{height})")
        image = data if width == 256 else bitmap_entry(width, height, rows)
        entries.append((width, image))
    entries.sort(key=lambda e: e[0])
    if len({w for w, _ in entries}) != len(entries):
        raise ValueError("two pictures have the same size")
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for width, image in entries:
        side = width % 256  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for _, image in entries:
        out += image
    with open(out_path, "wb") as f:
        f.write(out)


def main(argv):
    if len(argv) < 3:
        print("usage: make_ico.py OUT.ico PICTURE.png...", file=sys.stderr)
        return 2
    try:
        write_ico(argv[1], argv[2:])
    except (OSError, ValueError, zlib.error) as e:
        print(f"make_ico.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
