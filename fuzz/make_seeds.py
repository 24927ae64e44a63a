#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of info_fuzz, save_fuzz, image_fuzz and rastool_fuzz.

Each seed is a small input that reaches one path of its target; the fuzzers
start from them and CTest replays them. Run from anywhere:
    fuzz/make_seeds.py
The files are committed; running the script again gives the same bytes.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def header(width, height, depth, length=0, type_=1, maptype=0, maplength=0, magic=0x59A66A95):
    return struct.pack(">8I", magic, width, height, depth, length, type_, maptype, maplength)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def info_seeds():
    # Two parameter bytes (read and seek behaviour), then the file.
    plain = header(640, 480, 8, 307200, 1, 1, 768)
    write("info_fuzz", "plain-8", b"\0\0" + plain)
    write("info_fuzz", "rle-24", b"\0\0" + header(3, 2, 24, 12, 2))
    write("info_fuzz", "tiff-32", b"\0\0" + header(2, 2, 32, 0, 4))
    write("info_fuzz", "high-halves", b"\0\0" + header(0x10010, 0x20002, 0x10001, 0, 0x10005))
    write("info_fuzz", "largest", b"\0\0" + header(65535, 65535, 32))
    write("info_fuzz", "exactly-30", b"\0\0" + header(5, 5, 1)[:30])
    write("info_fuzz", "29-bytes", b"\0\0" + header(5, 5, 1)[:29])
    write("info_fuzz", "reversed-magic", b"\0\0" + header(1, 1, 1, magic=0x956AA659))
    write("info_fuzz", "read-fails", b"\x01\0" + plain)
    write("info_fuzz", "read-short", b"\x02\0" + plain)
    write("info_fuzz", "read-says-30", b"\x03\x1e" + plain[:12])
    write("info_fuzz", "seek-fails", b"\x04\0" + plain)
    write("info_fuzz", "seek-says-failed", b"\x08\0" + plain)


def save_seed(depth_index, flags, width, height, colours, slots=0, prepare=0, convert=0,
              convert_at=0, fault=0, fault_at=0, value=0, fill=b"\x01\x80\x80\x80\x02\x03"):
    b0 = depth_index | flags
    return bytes([b0, width & 0xFF, (width >> 8) & 3 | slots, height | prepare << 6,
                  colours & 0xFF, (colours >> 8) & 0x3F | convert << 6, convert_at,
                  fault, fault_at, value & 0xFF]) + fill


def save_seeds():
    # Depth table: 1, 4, 8, 24, 32, 16, 0, 8. Flags: 8 type 2, 16 format 0,
    # 32 bottom-up, 64 converted narrower, 128 converted shorter.
    for i, (name, colours) in enumerate([("1", 2), ("4", 16), ("8", 256), ("24", 0), ("32", 0)]):
        write("save_fuzz", "plain-" + name, save_seed(i, 0, 13, 5, colours))
        write("save_fuzz", "rle-" + name, save_seed(i, 8 | 32, 13, 5, colours))
    write("save_fuzz", "depth-16", save_seed(5, 0, 4, 2, 0))
    write("save_fuzz", "no-rows", save_seed(2, 0, 4, 0, 3))
    write("save_fuzz", "no-rows-rle", save_seed(2, 8, 4, 0, 3))
    write("save_fuzz", "most-colours", save_seed(2, 0, 4, 2, 10912))
    write("save_fuzz", "too-many-colours", save_seed(2, 0, 4, 2, 10913))
    write("save_fuzz", "one-colour-no-palette", save_seed(2, 0, 4, 2, 1, slots=64))
    write("save_fuzz", "no-converted", save_seed(3, 8, 4, 2, 0, slots=16))
    write("save_fuzz", "no-row-data", save_seed(2, 0, 4, 2, 0, slots=32))
    write("save_fuzz", "narrower-shorter", save_seed(3, 64 | 128, 9, 3, 0))
    write("save_fuzz", "prepare-0", save_seed(2, 0, 4, 2, 2, prepare=2))
    write("save_fuzz", "prepare-2", save_seed(2, 0, 4, 2, 2, prepare=1))
    write("save_fuzz", "convert-stops", save_seed(3, 0, 40, 9, 0, convert=1, convert_at=3))
    write("save_fuzz", "streamed", save_seed(3, 0, 1000, 30, 0))
    # Faults: op table open, write, alloc, copyRow, close, free, write, alloc;
    # kinds fail, short, value (bits 3, 4); from then on (bit 5).
    write("save_fuzz", "open-fails", save_seed(2, 0, 4, 2, 2, fault=0, fault_at=1))
    write("save_fuzz", "write-short", save_seed(3, 0, 1000, 30, 0, fault=1 | 8, fault_at=2))
    write("save_fuzz", "write-more", save_seed(2, 8, 9, 4, 0, fault=1 | 16, fault_at=1, value=5))
    write("save_fuzz", "alloc-fails-rle", save_seed(2, 8, 9, 4, 0, fault=2, fault_at=3))
    write("save_fuzz", "copy-short", save_seed(4, 8, 9, 4, 0, fault=3 | 8, fault_at=2))
    write("save_fuzz", "close-free-fail", save_seed(2, 8, 9, 4, 0, fault=5 | 32, fault_at=1))


def png(width, height, colour_type, depth, raw_rows, palette=None, interlace=0):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                      interlace))
    if palette is not None:
        out += chunk(b"PLTE", palette)
    out += chunk(b"IDAT", zlib.compress(raw_rows, 9))
    return out + chunk(b"IEND", b"")


def image_seeds():
    write("image_fuzz", "p1", b"P1\n# a comment\n3 2\n1 0 1\n0 1 0\n")
    write("image_fuzz", "p2", b"P2\n2 2\n255\n0 64\n128 255\n")
    write("image_fuzz", "p3-16bit", b"P3 1 1 65535 65535 0 32768\n")
    write("image_fuzz", "p4", b"P4\n9 2\n" + bytes([0xA5, 0x80, 0x5A, 0x00]))
    write("image_fuzz", "p5", b"P5\n3 1\n255\n" + bytes([0, 127, 255]))
    write("image_fuzz", "p6", b"P6\n2 1\n255\n" + bytes([255, 0, 0, 0, 0, 255]))
    write("image_fuzz", "p6-short", b"P6\n2 2\n255\n" + bytes(5))
    write("image_fuzz", "p7-rgb-alpha",
          b"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
          bytes([1, 2, 3, 255, 4, 5, 6, 0]))
    write("image_fuzz", "p7-bw",
          b"P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
          bytes([0, 1, 0]))
    write("image_fuzz", "png-grey", png(3, 2, 0, 8, b"\0\x00\x80\xff" + b"\x01\x10\x10\x10"))
    write("image_fuzz", "png-rgb16", png(1, 1, 2, 16, b"\0" + bytes(range(6))))
    write("image_fuzz", "png-palette", png(4, 1, 3, 2, b"\0\x1b",
                                           palette=bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                                                          255])))
    write("image_fuzz", "png-interlaced", png(3, 3, 4, 8, b"".join(b"\0" + bytes([i, 255] * 3)
                                                                    for i in range(3)),
                                              interlace=1))
    write("image_fuzz", "raster", header(1, 1, 8) + b"\0\0")


def raster(width, height, depth, stored, type_=1, maptype=0, colour_map=b"", length=None):
    """A file of the given pixel data: rows, or for type 2 a byte-run stream."""
    return header(width, height, depth, len(stored) if length is None else length, type_,
                  maptype, len(colour_map)) + colour_map + stored


def rastool_seeds():
    # Whole files of every depth, then the ways a file can be damaged or odd.
    grey = bytes(range(0, 256, 64)) * 3
    pattern = bytes((i * 37 + 11) & 0xFF for i in range(64))
    write("rastool_fuzz", "plain-1", raster(9, 3, 1, pattern[:12]))
    write("rastool_fuzz", "plain-4-map", raster(5, 2, 4, pattern[:6], maptype=1,
                                                colour_map=bytes(range(48))))
    write("rastool_fuzz", "plain-8-grey", raster(3, 2, 8, bytes([0, 1, 2, 0, 3, 2, 1, 0]),
                                                 maptype=1, colour_map=grey))
    write("rastool_fuzz", "plain-24", raster(3, 2, 24, pattern[:20]))
    write("rastool_fuzz", "rgb-32", raster(2, 2, 32, pattern[:16], type_=3))
    write("rastool_fuzz", "pad-last-32", raster(3, 1, 32, bytes([9, 8, 7, 0, 6, 5, 4, 0,
                                                                 3, 2, 1, 0])))
    # Byte runs: 80 n v is n + 1 copies of v, 80 00 one 0x80.
    row = bytes(range(1, 41))
    write("rastool_fuzz", "rle-8", raster(40, 3, 8, b"\x80\x27\x00\x80\x27\x80\x80\x00" + row,
                                          type_=2))
    write("rastool_fuzz", "rle-32", raster(4, 2, 32, bytes([0, 1, 2, 3]) * 8, type_=2))
    write("rastool_fuzz", "rle-cut", raster(40, 3, 8, b"\x80\x4f\x00" + row, type_=2)[:-5])
    write("rastool_fuzz", "plain-cut", raster(5, 4, 24, pattern[:64])[:-9])
    write("rastool_fuzz", "unpadded", raster(3, 3, 8, pattern[:9]))
    write("rastool_fuzz", "map-cut", raster(2, 2, 8, bytes(4), maptype=1, colour_map=grey)[:40])
    write("rastool_fuzz", "index-beyond", raster(2, 1, 8, bytes([0, 7]), maptype=1,
                                                 colour_map=bytes(6)))
    write("rastool_fuzz", "wide-row", raster(65535, 1, 1, bytes(8192)))
    write("rastool_fuzz", "huge-rle", header(65535, 65535, 32, 3, 2) + b"\x80\xff\x00")


if __name__ == "__main__":
    info_seeds()
    save_seeds()
    image_seeds()
    rastool_seeds()
