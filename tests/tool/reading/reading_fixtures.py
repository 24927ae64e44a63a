#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the fixtures of rastool_readings.sh into the current folder, each
with the pixels rastool should give (a binary PPM) and a table of the cases.

  pad-*.ras      32-bit files with the pad byte first or last, and what
                 --pad auto reads them as (pads.txt: FILE|PLACE)
  cut-*.ras      files cut inside their pixel data, every depth, plain and
                 byte-encoded, and plain with rows without fill bytes as
                 ras_length counts them; want-*.ras the same image as a plain
                 file holding the bytes that are left and zeros for the rest
                 (cuts.txt: CUT|WANT|ROW|HEIGHT)
  variant-*.ras  files that break the format in ways rastool still reads
                 (variants.txt: FILE)

Each FILE.ras has its pixels in FILE.want.ppm.
"""
import random
import struct

rng = random.Random(15)


def header(width, height, depth, length, kind, map_type, map_length):
    return struct.pack(">8I", 0x59A66A95, width, height, depth, length, kind,
                       map_type, map_length)


def row_bytes(depth, width):
    return (depth * width + 7) // 8


def stride(depth, width):
    n = row_bytes(depth, width)
    return n + (n & 1)


def encode(data):
    """The byte-run encoding: runs of 3 or more, 0x80 escaped."""
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 256 and data[j] == data[i]:
            j += 1
        n = j - i
        if n >= 3 or data[i] == 0x80:
            if n == 1:
                out += b"\x80\x00"
            else:
                out += bytes([0x80, n - 1, data[i]])
            i = j
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def decode(stream, need):
    """Decodes as the loader does: items start while stream bytes are left,
    bytes past the end read as 0."""
    def at(k):
        return stream[k] if k < len(stream) else 0
    out = bytearray()
    i = 0
    while i < len(stream) and len(out) < need:
        if stream[i] != 0x80:
            out.append(stream[i])
            i += 1
        elif at(i + 1) == 0:
            out.append(0x80)
            i += 2
        else:
            out += bytes([at(i + 2)]) * (at(i + 1) + 1)
            i += 3
    return bytes(out[:need])


def colours(depth, width, height, data, palette, order="bgr", pad_last=False):
    """The RGB pixels of rows `data` (stride apart)."""
    out = bytearray()
    step = stride(depth, width)
    for y in range(height):
        row = data[y * step:(y + 1) * step]
        for x in range(width):
            if depth in (24, 32):
                size = depth // 8
                p = row[x * size:(x + 1) * size]
                if depth == 32:
                    p = p[:3] if pad_last else p[1:]
                out += bytes(p) if order == "rgb" else bytes(reversed(p))
                continue
            if depth == 1:
                index = row[x // 8] >> (7 - x % 8) & 1
            elif depth == 4:
                index = row[x // 2] >> 4 if x % 2 == 0 else row[x // 2] & 15
            else:
                index = row[x]
            out += bytes(palette[index] if index < len(palette) else (0, 0, 0))
    return out


def ppm(name, width, height, rgb):
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def planes(palette):
    return bytes([c[0] for c in palette] + [c[1] for c in palette] +
                 [c[2] for c in palette])


# ---- Where the pad byte is -------------------------------------------------
W, H = 7, 5
pixels = [(rng.randrange(256), rng.randrange(256), rng.randrange(1, 256))
          for _ in range(W * H)]
no_red = [(0, g, b) for _, g, b in pixels]
pad_cases = [
    # name, type, order, pixels, pad byte (None: last), read as
    ("pad-first", 1, "bgr", pixels, 0, "first"),
    ("pad-last", 1, "bgr", pixels, None, "last"),
    ("pad-last-rgb", 3, "rgb", pixels, None, "last"),
    ("pad-last-rle", 2, "bgr", pixels, None, "last"),
    ("pad-ff-no-red", 1, "bgr", no_red, 0xFF, "first"),
    ("pad-zero-no-red", 1, "bgr", no_red, 0, "first"),
]
with open("pads.txt", "w") as table:
    for name, kind, order, image, pad, place in pad_cases:
        data = bytearray()
        for r, g, b in image:
            c = [r, g, b] if order == "rgb" else [b, g, r]
            data += bytes(c + [0] if pad is None else [pad] + c)
        stored = encode(bytes(data)) if kind == 2 else bytes(data)
        write(name + ".ras", header(W, H, 32, len(stored), kind, 0, 0) + stored)
        ppm(name + ".want.ppm", W, H, b"".join(bytes(c) for c in image))
        table.write("%s|%s\n" % (name, place))
    # Files whose first 1,100 pixels could be read either way (first and last
    # bytes 0): what tells the place comes after the scan's first block.
    LW, LH = 40, 30
    late = random.Random(16)
    for name, kind, place in (("pad-late-last", 1, "last"), ("pad-late-last-rle", 2, "last"),
                              ("pad-late-first", 1, "first")):
        data = bytearray()
        rgb = bytearray()
        for i in range(LW * LH):
            after = i >= 1100
            p = [0, late.randrange(256), late.randrange(256), 0]
            if after and place == "last":
                p[0] = late.randrange(1, 256)
            if after and place == "first":
                p[3] = late.randrange(1, 256)
            data += bytes(p)
            rgb += bytes([p[2], p[1], p[0]] if place == "last" else [p[3], p[2], p[1]])
        stored = encode(bytes(data)) if kind == 2 else bytes(data)
        write(name + ".ras", header(LW, LH, 32, len(stored), kind, 0, 0) + stored)
        ppm(name + ".want.ppm", LW, LH, rgb)
        table.write("%s|%s\n" % (name, place))
    # The other reading of the pad-last file, as --pad first gives it.
    data = b"".join(bytes([b, g, r, 0]) for r, g, b in pixels)
    ppm("pad-last-as-first.want.ppm", W, H,
        colours(32, W, H, data, [], "bgr", pad_last=False))

# ---- Cut files ---------------------------------------------------------------
with open("cuts.txt", "w") as table:
    for depth in (1, 4, 8, 24, 32):
        width, height = 37, 6  # odd: rows with a fill byte at 1, 4 and 8 bits
        palette = []
        if depth in (4, 8):
            palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                       for _ in range(16)]
        step = stride(depth, width)
        used = row_bytes(depth, width)
        data = bytearray()
        for _ in range(height):
            row = bytearray(rng.randrange(16 if depth == 8 else 256) for _ in range(used))
            # Runs, so that the byte-encoded stream has items of each kind.
            row[1:4] = bytes([row[1]]) * 3
            if depth == 32:
                row[0::4] = bytes(width)  # the pad byte 0, as the format has it
            data += row + bytes(step - used)
        data = bytes(data)
        map_bytes = planes(palette)
        map_type = 1 if palette else 0
        for kind in (1, 2):
            stored = encode(data) if kind == 2 else data
            whole = header(width, height, depth, len(stored), kind, map_type,
                           len(map_bytes)) + map_bytes + stored
            # A byte into the data, inside a middle row, one byte short and,
            # byte-encoded, just behind an escape byte.
            cuts = [1, len(stored) // 2 + 1, len(stored) - 1]
            if kind == 2 and 0x80 in stored:
                cuts.append(stored.index(0x80) + 1)
            for cut in cuts:
                name = "cut-%d-%d-%d" % (depth, kind, cut)
                left = stored[:cut]
                present = decode(left, len(data)) if kind == 2 else left
                if len(present) == len(data):
                    continue  # the zeros past the end complete the image
                write(name + ".ras", whole[:32 + len(map_bytes) + cut])
                want = present + bytes(len(data) - len(present))
                write(name + ".want.ras",
                      header(width, height, depth, len(want), 1, map_type,
                             len(map_bytes)) + map_bytes + want)
                table.write("%s|%d|%d\n" % (name, len(present) // step + 1, height))
        if used % 2 == 0:
            continue
        # Rows without their fill bytes, as ras_length counts them, cut short
        # inside a middle row: the rows lie `used` bytes apart.
        unpadded = b"".join(data[y * step:y * step + used] for y in range(height))
        cut = len(unpadded) // 2 + 1
        name = "cut-%d-unpadded-%d" % (depth, cut)
        write(name + ".ras", header(width, height, depth, len(unpadded), 1, map_type,
                                    len(map_bytes)) + map_bytes + unpadded[:cut])
        left = unpadded[:cut]
        want = b"".join(left[y * used:(y + 1) * used].ljust(step, b"\0") for y in range(height))
        write(name + ".want.ras", header(width, height, depth, len(want), 1, map_type,
                                         len(map_bytes)) + map_bytes + want)
        table.write("%s|%d|%d\n" % (name, cut // used + 1, height))

# ---- Variants rastool reads ---------------------------------------------------
W, H = 6, 2
indices = bytes(rng.randrange(3) for _ in range(W * H))
palette = [(200, 10, 30), (0, 90, 250), (255, 255, 0)]
variants = []
# Type-2 files whose ras_length holds the unencoded length: above the
# stream's length, and below it (data that grow when encoded).
runs = bytes([7] * 8 + [9] * 4)
stream = encode(runs)
variants.append(("variant-rle-length-above",
                 header(W, H, 8, len(runs), 2, 1, 9) + planes(palette) + stream,
                 colours(8, W, H, runs, palette)))
escapes = bytes([0x80, 1] * 6)
stream = encode(escapes)
colours256 = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
variants.append(("variant-rle-length-below",
                 header(W, H, 8, len(escapes), 2, 1, 768) + planes(colours256) + stream,
                 colours(8, W, H, escapes, colours256)))
# A map of 10 bytes: 3 colours, the tenth byte passed over.
variants.append(("variant-map-10",
                 header(W, H, 8, W * H, 1, 1, 10) + planes(palette) + b"\x55" + indices,
                 colours(8, W, H, indices, palette)))
# Old (0), TIFF (4) and IFF (5) types: plain rows.
for kind in (0, 4, 5):
    variants.append(("variant-type-%d" % kind,
                     header(W, H, 8, 0 if kind == 0 else W * H, kind, 1, 9) +
                     planes(palette) + indices,
                     colours(8, W, H, indices, palette)))
# Map type 2 (raw) at 8 bits: the map's bytes passed over, 16 greys.
grey_indices = bytes(rng.randrange(16) for _ in range(W * H))
grey16 = [(17 * k,) * 3 for k in range(16)]
variants.append(("variant-map-raw",
                 header(W, H, 8, W * H, 1, 2, 9) + planes(palette) + grey_indices,
                 colours(8, W, H, grey_indices, grey16)))
with open("variants.txt", "w") as table:
    for name, data, rgb in variants:
        write(name + ".ras", data)
        ppm(name + ".want.ppm", W, H, rgb)
        table.write(name + "\n")
