#!/usr/bin/env python3
"""Writes the PNG fixtures of png_fixtures_test.cpp into this folder and prints
the test's table: each picture with the FNV-1a hash of the 8-bit RGBA pixels
a decoder must give (16-bit samples cut to their high byte, low bit depths
scaled to 0..255, a tRNS colour made transparent)."""
import os
import struct
import zlib

W, H = 7, 5
HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def sample(x, y, c, depth):
    return (x * 37 + y * 91 + c * 53 + x * y * 7) % (1 << depth) if depth < 16 else (x * 9001 + y * 4099 + c * 17041) % 65536


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def pack_row(values, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def write(name, color, depth, channels, pixel, interlaced=False, palette=None, trns=None):
    raw = bytearray()
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, W, dx))
        if not xs:
            continue
        for y in range(y0, H, dy):
            raw.append(0)
            raw += pack_row([v for x in xs for v in pixel(x, y)], depth)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, depth, color, 0, 0, 1 if interlaced else 0))
    if palette:
        png += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        png += chunk(b"tRNS", trns)
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def scale(v, depth):
    return v >> 8 if depth == 16 else v * 255 // ((1 << depth) - 1)


def fnv(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


cases = []


def case(name, color, depth, interlaced=False, trns_key=None, palette_size=0):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    palette = None
    trns = None
    if color == 3:
        palette = [((i * 67) % 256, (i * 141) % 256, (i * 29 + 5) % 256) for i in range(palette_size)]
        alphas = [(i * 97) % 256 for i in range(palette_size)]
        trns = bytes(alphas[: max(1, palette_size // 2)])
    pixel = lambda x, y: [sample(x, y, c, depth) if color != 3 else sample(x, y, c, depth) % palette_size for c in range(channels)]
    if trns_key is not None:
        key = pixel(*trns_key)
        trns = b"".join(struct.pack(">H", v) for v in key)
    write(name, color, depth, channels, pixel, interlaced, palette, trns)
    rgba = bytearray()
    for y in range(H):
        for x in range(W):
            p = pixel(x, y)
            if color == 3:
                i = p[0]
                r, g, b = palette[i]
                a = trns[i] if i < len(trns) else 255
            elif color in (0, 4):
                r = g = b = scale(p[0], depth)
                a = scale(p[1], depth) if color == 4 else 255
            else:
                r, g, b = (scale(v, depth) for v in p[:3])
                a = scale(p[3], depth) if color == 6 else 255
            if trns_key is not None and p == pixel(*trns_key):
                a = 0
            rgba += bytes((r, g, b, a))
    cases.append((name, fnv(rgba)))


for depth in (1, 2, 4, 8, 16):
    case(f"grey{depth}.png", 0, depth)
case("grey8_trns.png", 0, 8, trns_key=(2, 1))
case("grey_alpha8.png", 4, 8)
case("grey_alpha16.png", 4, 16)
case("rgb8.png", 2, 8)
case("rgb8_trns.png", 2, 8, trns_key=(3, 2))
case("rgb16.png", 2, 16)
case("rgba8.png", 6, 8)
case("rgba16.png", 6, 16)
for depth in (1, 2, 4, 8):
    case(f"palette{depth}.png", 3, depth, palette_size=min(1 << depth, 200))
case("rgba8_interlaced.png", 6, 8, interlaced=True)
case("palette4_interlaced.png", 3, 4, interlaced=True, palette_size=16)
case("grey16_interlaced.png", 0, 16, interlaced=True)

for name, h in cases:
    print(f'      {{"{name}", 0x{h:016X}ull}},')
