#!/usr/bin/env python3
"""Draws the program's emblem (a gold ring with a compass star on a dark tile) and writes every
icon file. Standard library only; run again after changing the drawing."""

import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
TILE, EDGE, GOLD, CREAM, DARK = (0x1F, 0x19, 0x12), (0x3A, 0x2F, 0x20), (0xC9, 0xA2, 0x4A), (0xEA, 0xDF, 0xC8), (0x15, 0x11, 0x0C)


def in_rounded_square(x, y, inset, radius):
    lo, hi = inset, 1 - inset
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_diamond(x, y, half_w, half_h):
    return abs(x - 0.5) / half_w + abs(y - 0.5) / half_h <= 1


def colour_at(x, y):
    """The emblem's colour at a point of the unit square, or None where it is clear."""
    r = ((x - 0.5) ** 2 + (y - 0.5) ** 2) ** 0.5
    if r <= 0.035:
        return DARK
    if in_diamond(x, y, 0.07, 0.27):
        return GOLD
    if in_diamond(x, y, 0.27, 0.065):
        return CREAM
    if 0.285 <= r <= 0.34:
        return GOLD
    if in_rounded_square(x, y, 0.03, 0.19):
        return TILE
    if in_rounded_square(x, y, 0.015, 0.2):
        return EDGE
    return None


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        hits += 1
                        acc = [a + b for a, b in zip(acc, c)]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (samples * samples)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + entries + blobs


def main():
    cache = {}
    for size in (16, 24, 32, 48, 64, 128, 256, 512):
        cache[size] = png(render(size))
    (HERE / "32x32.png").write_bytes(cache[32])
    (HERE / "128x128.png").write_bytes(cache[128])
    (HERE / "128x128@2x.png").write_bytes(cache[256])
    (HERE / "icon.png").write_bytes(cache[512])
    (HERE / "icon.ico").write_bytes(ico([(s, cache[s]) for s in (16, 24, 32, 48, 64, 256)]))


if __name__ == "__main__":
    main()
