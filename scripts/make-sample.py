#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes samples/rings.ras: a 128 x 96, 8-bit Sun raster image (type 1) with a
256-colour map, concentric rings over a diagonal gradient."""
import math
import os
import struct

W, H = 128, 96
reds, greens, blues = [], [], []
for i in range(256):
    t = i / 255.0
    reds.append(int(255 * (0.5 + 0.5 * math.sin(6.283 * t))))
    greens.append(int(255 * (0.5 + 0.5 * math.sin(6.283 * t + 2.094))))
    blues.append(int(255 * (0.5 + 0.5 * math.sin(6.283 * t + 4.189))))
rows = bytearray()
for y in range(H):
    for x in range(W):
        r = math.hypot(x - W / 2, y - H / 2)
        rows.append((int(r * 6) + x + y) & 0xFF)
header = struct.pack(">8I", 0x59A66A95, W, H, 8, W * H, 1, 1, 768)
out = os.path.join(os.path.dirname(__file__), "..", "samples", "rings.ras")
with open(out, "wb") as f:
    f.write(header + bytes(reds) + bytes(greens) + bytes(blues) + rows)
