#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory of rastool's conversions against the bounds it keeps: a
# single conversion at most twice the image plus the module's buffers for
# it, and a batch at most what its concurrent files take alone, whatever
# blocks the kernel keeps for reuse, lends or makes at once. Peaks are the
# system's (wait4) for each run, less that of a run that converts nothing.
#   memory_bounds.sh RASTOOL PEAK_RSS WORK
# (PEAK_RSS: peak_rss.c beside it, which runs a program and prints its peak)
set -euo pipefail
rastool=$1 peak_rss=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
python3 - "$rastool" "$peak_rss" "$work" <<'PY'
import os, random, subprocess, sys

rastool, peak_rss, work = sys.argv[1], sys.argv[2], sys.argv[3]
MiB = 1 << 20
failures = []


def peak(argv):
    """Peak resident bytes of one run of ARGV (which must succeed)."""
    done = subprocess.run([peak_rss] + argv, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"memory_bounds: {' '.join(argv)} failed ({done.returncode})")
    return int(done.stdout) * 1024


def photo(path, size, seed):
    """A size x size 24-bit image of noisy gradients: a byte-run stream about
    as long as the image."""
    rng = random.Random(seed)
    row = bytes(rng.randrange(256) for _ in range(3 * size))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (size, size))
        for y in range(size):
            f.write(row[y % 7:] + row[:y % 7])


def bound(name, have, want):
    words = f"{name}: have {have / MiB:.1f} MiB above the idle run, want at most {want / MiB:.1f} MiB"
    print(("" if have <= want else "FAIL ") + words)
    if have > want:
        failures.append(words)


base = peak([rastool, "--version"])
sizes = [1024, 2048, 1536, 2048, 1024, 1792, 1280]
files = []
for i, size in enumerate(sizes):
    ppm = os.path.join(work, f"p{i}.ppm")
    photo(ppm, size, i)
    ras = os.path.join(work, f"p{i}.ras")
    subprocess.run([rastool, "encode", "-q", "--rle", ppm, ras], check=True)
    files.append((size, ppm, ras))
slack = 4 * MiB  # the tool's own buffers beside the image's

# Alone: twice the image for the host (an encode's input and its source
# bitmap), and the module's buffers: for a decode the decoded image, for an
# encode the copy of the image and twice it for the stream.
module = {"decode": 1, "encode": 3}
def limit(command, size):
    image = 3 * size * size
    return 2 * image + module[command] * image + slack
for size, ppm, ras in files[:3]:
    have = peak([rastool, "decode", "-q", ras, os.path.join(work, "out.ppm")]) - base
    bound(f"decode {size}² type 2", have, limit("decode", size))
    have = peak([rastool, "encode", "-q", "--rle", ppm, os.path.join(work, "out.ras")]) - base
    bound(f"encode {size}² type 2", have, limit("encode", size))

# A batch of files of growing and shrinking sizes, whose blocks the kernel
# keeps for the next: one file at a time at most the largest file's bound,
# two at a time the two largest files' together.
out = os.path.join(work, "batch")
os.makedirs(out)
for command, inputs, extra in (("decode", [r for _, _, r in files], ["-f", "ppm"]),
                               ("encode", [p for _, p, _ in files], ["--rle"])):
    largest = sorted((limit(command, size) for size, _, _ in files), reverse=True)
    for jobs in (1, 2):
        have = peak([rastool, command, "-q", "-o", out, "-j", str(jobs)] + extra + inputs) - base
        bound(f"{command} batch of {len(inputs)} at -j {jobs}", have, sum(largest[:jobs]))
sys.exit(1 if failures else 0)
PY
