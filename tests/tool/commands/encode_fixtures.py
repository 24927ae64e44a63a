#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fixtures of rastool_cli.sh's encoding cases, each with the pixels rastool
should give worked out here, independently of rastool:

  encode_fixtures.py write
      raw-*.pnm      raw P4, P5 and P6 files of odd widths (P4 pages with
                     either colour first, the bits behind each row's last
                     pixel set); raw.txt: FILE|DEPTHS, the depths at which
                     the pixels go into the file unchanged
      noisy.ppm      a 700 x 400 image, noise over gradients, for a PNG of
                     several bands and every filter
      ramp.pgm       a grey ramp; ramp.want.pgm its Floyd-Steinberg dither
                     to black and white
  encode_fixtures.py png FILE.png WANT.ppm
      reads the PNG (chunk CRCs, zlib's check, the five filters) and
      compares its pixels with WANT's; exit 1 with the reason if they differ

Each FILE.pnm has its pixels in FILE.want.ppm.
"""
import random
import struct
import sys
import zlib

rng = random.Random(20)


def ppm(name, width, height, rgb):
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def read_ppm(name):
    data = open(name, "rb").read()
    fields = data.split(None, 4)
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), fields[4]


def write_raw():
    table = []
    for width in (1, 7, 8, 9, 17):
        height = 3
        # P4: a set bit is black. One page starts black, one white.
        for first in (1, 0):
            stride = (width + 7) // 8
            bits = [[rng.randrange(2) for _ in range(width)] for _ in range(height)]
            bits[0][0] = first
            body = bytearray()
            rgb = bytearray()
            for row in bits:
                packed = bytearray(stride)
                for x, b in enumerate(row):
                    packed[x // 8] |= b << (7 - x % 8)
                    rgb += b"\0\0\0" if b else b"\xff\xff\xff"
                # Bits behind the last pixel are no pixels: set them all.
                if width % 8:
                    packed[-1] |= 0xFF >> (width % 8)
                body += packed
            name = "raw-p4-%d-%s" % (width, "black" if first else "white")
            with open(name + ".pnm", "wb") as f:
                f.write(b"P4\n%d %d\n" % (width, height) + bytes(body))
            ppm(name + ".want.ppm", width, height, rgb)
            table.append((name, "0 1 4 8 24 32"))
        # P5 of black and white (black first), and of two greys darker
        # first: the 1-bit layouts, white or the lighter grey index 0.
        for kind, levels in (("p5bw", (0, 255)), ("p5two", (40, 200))):
            values = [rng.choice(levels) for _ in range(width * height)]
            values[0] = levels[0]
            name = "raw-%s-%d" % (kind, width)
            with open(name + ".pnm", "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (width, height) + bytes(values))
            ppm(name + ".want.ppm", width, height, bytes(v for v in values for _ in range(3)))
            table.append((name, "0 1 4 8 24" if kind == "p5bw" else "1 4 8"))
        # P5 of 16 grey levels, P6 of 16 colours: exact at 4 bits and up.
        greys = rng.sample(range(256), 16)
        colours = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(16)]
        for kind in ("p5", "p6"):
            rgb = bytearray()
            body = bytearray()
            for _ in range(width * height):
                if kind == "p5":
                    v = rng.choice(greys)
                    body.append(v)
                    rgb += bytes([v, v, v])
                else:
                    c = rng.choice(colours)
                    body += bytes(c)
                    rgb += bytes(c)
            name = "raw-%s-%d" % (kind, width)
            with open(name + ".pnm", "wb") as f:
                f.write(b"P%s\n%d %d\n255\n" % (kind[1:].encode(), width, height) + bytes(body))
            ppm(name + ".want.ppm", width, height, rgb)
            table.append((name, "0 4 8 24 32"))
    with open("raw.txt", "w") as f:
        for name, depths in table:
            f.write("%s|%s\n" % (name, depths))


def write_noisy():
    width, height = 700, 400
    rgb = bytearray()
    for y in range(height):
        band = y // 50
        for x in range(width):
            if band % 4 == 0:  # noise: no filter helps
                rgb += bytes(rng.randrange(256) for _ in range(3))
            elif band % 4 == 1:  # a slope across: Sub
                rgb += bytes([(x + rng.randrange(3)) & 255, (2 * x) & 255, y & 255])
            elif band % 4 == 2:  # a slope down: Up, Average
                rgb += bytes([(3 * y + x // 50) & 255, (x * y // 97) & 255, rng.randrange(4)])
            else:  # both ways: Paeth, Average
                rgb += bytes([(x + y) & 255, (x * 3 + y * 2) & 255, (x ^ y) & 255])
    ppm("noisy.ppm", width, height, rgb)


def write_ramp():
    width, height = 37, 6
    greys = [[(x * 255 // (width - 1) + 11 * y) % 256 for x in range(width)] for y in range(height)]
    with open("ramp.pgm", "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + bytes(v for row in greys for v in row))
    # Floyd-Steinberg, left to right on every row, errors kept in
    # sixteenths and divided (towards zero) where they are used; a level
    # below 128 is black.
    current = [0] * (width + 2)
    out = bytearray()
    for y in range(height):
        below = [0] * (width + 2)
        for x in range(width):
            e = current[x + 1]
            want = greys[y][x] + (abs(e) // 16) * (1 if e >= 0 else -1)
            got = 0 if want < 128 else 255
            out.append(got)
            error = want - got
            current[x + 2] += 7 * error
            below[x] += 3 * error
            below[x + 1] += 5 * error
            below[x + 2] += error
        current = below
    with open("ramp.want.pgm", "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + bytes(out))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def check_png(name, want_name):
    data = open(name, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "no PNG signature"
    at = 8
    idat = bytearray()
    header = None
    filters = set()
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            return "chunk %r: CRC wrong" % kind
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, bits, colour = header[:4]
    if (bits, colour) != (8, 2):
        return "not an 8-bit RGB PNG: depth %d, colour type %d" % (bits, colour)
    try:
        raw = zlib.decompress(bytes(idat))  # zlib's check: the Adler-32 of it all
    except zlib.error as e:
        return "zlib: %s" % e
    stride = 3 * width
    if len(raw) != height * (stride + 1):
        return "%d bytes of rows, want %d" % (len(raw), height * (stride + 1))
    pixels = bytearray()
    up = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        filters.add(kind)
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = up[i]
            c = up[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                row[i] = (row[i] + paeth(a, b, c)) & 255
            elif kind != 0:
                return "row %d: filter %d" % (y, kind)
        pixels += row
        up = row
    w, h, want = read_ppm(want_name)
    if (w, h) != (width, height):
        return "%d x %d, want %d x %d" % (width, height, w, h)
    if pixels != want:
        first = next(i for i in range(len(want)) if pixels[i] != want[i])
        return "pixel %d of row %d differs" % (first // 3 % width, first // stride)
    if not {1, 2, 3, 4} <= filters:
        return "filters used: %s; the image should need all four" % sorted(filters)
    return None


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write_raw()
        write_noisy()
        write_ramp()
    else:
        problem = check_png(sys.argv[2], sys.argv[3])
        if problem:
            print(problem)
            sys.exit(1)
