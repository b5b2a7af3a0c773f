#!/usr/bin/env python3
"""Turns an X window dump (xwd, true-colour ZPixmap) into a PNG.

Usage: xwd_to_png.py dump.xwd picture.png
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_file import write_png  # noqa: E402

HEADER_FIELDS = 25
ZPIXMAP = 2
COLOR_ENTRY_SIZE = 12


def channel(pixel, mask):
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((pixel & mask) >> shift) * 255 // top


def convert(source, target):
    with open(source, "rb") as f:
        data = f.read()
    fields = struct.unpack(">%dI" % HEADER_FIELDS, data[: HEADER_FIELDS * 4])
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _colormap_entries, ncolors) = fields[:20]
    if pixmap_format != ZPIXMAP or bits_per_pixel not in (24, 32):
        sys.exit("xwd_to_png: only true-colour dumps of 24 or 32 bits a pixel are read")
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"
    start = header_size + ncolors * COLOR_ENTRY_SIZE
    if len(data) < start + bytes_per_line * height:
        sys.exit("xwd_to_png: the dump is cut short")
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + (y + 1) * bytes_per_line]
        row = []
        for x in range(width):
            pixel = int.from_bytes(line[x * step: x * step + step], endian)
            row.append((channel(pixel, red_mask), channel(pixel, green_mask), channel(pixel, blue_mask), 255))
        rows.append(row)
    write_png(target, width, height, rows)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    convert(sys.argv[1], sys.argv[2])
