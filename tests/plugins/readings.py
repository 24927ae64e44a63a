#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads raster files through a real toolkit with our plugin and compares
every reading with rastool decode's, then writes images through the
toolkit and checks the files with rastool.

  readings.py gdk ROOT RASTOOL WORK LOADER QUERY_LOADERS
      GdkPixbuf through python3-gi, with a loader cache that holds our
      LOADER alone (made by gdk-pixbuf's QUERY_LOADERS): Pixbuf.new_from_file, and a
      PixbufLoader fed in pieces of 1 to 97 bytes, whose size-prepared
      signal must come first and whose area-updated signals must cover
      every row; saving with and without "rle", to a file and to a
      callback.
  readings.py qt ROOT RASTOOL WORK QT_READ
      QImageReader on the file and on a sequential device, through the
      qt_read program (QT_PLUGIN_PATH names our plugin's folder); writing
      through QImageWriter, plain, with the sub-type "rle" and with a
      compression ratio.

The files: every file of the project's test corpora (samples/, the raster
corpora of fuzz/, the fixtures of tests/tool/reading/reading_fixtures.py) and, for
every depth and type rastool encode writes, images of widths 13, 14, 16 and
17 whose maps hold 1, 2, 16 and 256 colours. A file rastool decodes must
read to exactly its pixels; a file it refuses must give an error.
"""
import json
import os
import random
import subprocess
import sys

rng = random.Random(27)
WIDTHS = (13, 14, 16, 17)
HEIGHT = 7
BLACK, WHITE = (0, 0, 0), (255, 255, 255)


def ppm(path, width, height, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(c for p in pixels for c in p))


def read_ppm(path):
    data = open(path, "rb").read()
    fields = data.split(None, 3)[:3]
    assert fields[0] == b"P6", path
    # Four fields, then exactly one white-space byte: the pixels may begin
    # with a byte that reads as white space.
    at = 0
    for _ in range(4):
        while data[at:at + 1].isspace():
            at += 1
        while not data[at:at + 1].isspace():
            at += 1
    maxval = int(data[:at].split()[3])
    assert maxval == 255, path
    return int(fields[1]), int(fields[2]), data[at + 1:]


def palette(n):
    """n colours, none of them black or white."""
    out = []
    while len(out) < n:
        c = (rng.randrange(1, 255), rng.randrange(256), rng.randrange(256))
        if c not in out:
            out.append(c)
    return out


def image(width, colours):
    pixels = [colours[i % len(colours)] for i in range(len(colours))]
    pixels += [rng.choice(colours) for _ in range(width * HEIGHT - len(pixels))]
    pixels = pixels[:width * HEIGHT]
    rng.shuffle(pixels)
    return pixels


def encoded_files(rastool, work):
    """Every depth and type rastool encode writes; returns the files."""
    kinds = {
        1: [("bw", [BLACK, WHITE]), ("map1", palette(1)), ("map2", palette(2))],
        4: [("map1", palette(1)), ("map2", palette(2)), ("map16", palette(16))],
        8: [("map1", palette(1)), ("map2", palette(2)), ("map16", palette(16)),
            ("map256", palette(256))],
        24: [("c256", palette(256)), ("many", None)],
        32: [("c256", palette(256)), ("many", None)],
    }
    files = []
    for width in WIDTHS:
        for depth, sets in kinds.items():
            for name, colours in sets:
                if colours is None:
                    pixels = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                              for _ in range(width * HEIGHT)]
                else:
                    pixels = image(width, colours)
                src = os.path.join(work, "src-%d-%d-%s.ppm" % (width, depth, name))
                ppm(src, width, HEIGHT, pixels)
                for rle in (False, True):
                    out = os.path.join(work, "enc-%d-%d-%s%s.ras" %
                                       (width, depth, name, "-rle" if rle else ""))
                    cmd = [rastool, "encode", "-q", "-d", str(depth)] + (["--rle"] if rle else [])
                    subprocess.run(cmd + [src, out], check=True)
                    files.append(out)
    return files


def corpus_files(root, work):
    files = [os.path.join(root, "samples", f) for f in sorted(os.listdir(os.path.join(root, "samples")))
             if f.endswith(".ras")]
    for corpus in ("rastool_fuzz", "load_fuzz", "info_fuzz"):
        folder = os.path.join(root, "fuzz", "corpus", corpus)
        files += [os.path.join(folder, f) for f in sorted(os.listdir(folder))]
    fixtures = os.path.join(work, "fixtures")
    os.makedirs(fixtures, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(root, "tests", "tool", "reading", "reading_fixtures.py")],
                   cwd=fixtures, check=True, stdout=subprocess.DEVNULL)
    files += [os.path.join(fixtures, f) for f in sorted(os.listdir(fixtures)) if f.endswith(".ras")]
    return files


def oracle(rastool, files, work):
    """rastool decode's pixels of each file, or None where it refuses it."""
    want = {}
    for i, f in enumerate(files):
        out = os.path.join(work, "want-%d.ppm" % i)
        r = subprocess.run([rastool, "decode", "-q", "-f", "ppm", f, out],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        want[f] = read_ppm(out) if r.returncode == 0 else None
    return want


class Failures:
    def __init__(self):
        self.lines = []

    def add(self, what, have, want):
        self.lines.append("%s: have %s, want %s" % (what, have, want))

    def done(self, checked, want):
        for line in self.lines:
            print(line)
        refused = sum(1 for w in want.values() if w is None)
        print("%d files (%d of them refused by rastool), %d readings and writings checked, "
              "%d failed" % (len(want), refused, checked, len(self.lines)))
        return 1 if self.lines else 0


def compare(failures, what, have, want):
    """have and want: None (refused) or (width, height, rgb)."""
    if want is None or have is None:
        if (want is None) != (have is None):
            failures.add(what, "an error" if have is None else "an image",
                         "an error" if want is None else "rastool's image")
        return
    if have[:2] != want[:2]:
        failures.add(what, "%dx%d" % have[:2], "%dx%d" % want[:2])
        return
    if have[2] != want[2]:
        first = next(i for i in range(len(want[2])) if have[2][i] != want[2][i]) // 3
        failures.add(what, "pixel %d = %s" % (first, tuple(have[2][3 * first:3 * first + 3])),
                     str(tuple(want[2][3 * first:3 * first + 3])))


def check_written(failures, rastool, path, want, what, type_wanted, depth_wanted):
    """A file a toolkit wrote: sound, of the type and depth, and decoding to `want`."""
    r = subprocess.run([rastool, "check", path], capture_output=True, text=True)
    if r.returncode != 0:
        failures.add(what + " check", r.stdout.strip() + r.stderr.strip(), "sound")
        return
    info = json.loads(subprocess.run([rastool, "info", "--json", path], capture_output=True,
                                     text=True, check=True).stdout)[0]
    have = (info["type"], info["bitsPerPixel"])
    if have != (type_wanted, depth_wanted):
        failures.add(what + " type and depth", have, (type_wanted, depth_wanted))
    out = path + ".ppm"
    subprocess.run([rastool, "decode", "-q", "-f", "ppm", path, out], check=True)
    compare(failures, what + " decoded", read_ppm(out), want)


def depth_for(pixels):
    colours = set(pixels)
    if colours <= {BLACK, WHITE}:
        return 1
    return 8 if len(colours) <= 256 else 24


def write_sources(work):
    """Images to write: black and white, 2, 16 and 256 colours, many."""
    out = []
    for name, colours in (("bw", [BLACK, WHITE]), ("c2", palette(2)), ("c16", palette(16)),
                          ("c256", palette(256)), ("many", None)):
        width = 17 if name != "many" else 41
        if colours is None:
            pixels = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                      for _ in range(width * HEIGHT)]
        else:
            pixels = image(width, colours)
        path = os.path.join(work, "write-%s.ppm" % name)
        ppm(path, width, HEIGHT, pixels)
        out.append((path, width, pixels))
    return out


def run_gdk(root, rastool, work, loader_path, query_loaders):
    cache = os.path.join(work, "loaders.cache")
    with open(cache, "w") as out:
        subprocess.run([query_loaders, loader_path], stdout=out, check=True)
    os.environ["GDK_PIXBUF_MODULE_FILE"] = cache
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib

    def rgb_of(pixbuf):
        w, h, rs = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
        px = pixbuf.get_pixels()
        n = pixbuf.get_n_channels()
        rows = [px[y * rs:y * rs + n * w] for y in range(h)]
        if n == 4:
            rows = [bytes(b for i, b in enumerate(r) if i % 4 != 3) for r in rows]
        return (w, h, b"".join(rows))

    failures = Failures()
    files = corpus_files(root, work) + encoded_files(rastool, work)
    want = oracle(rastool, files, work)
    checked = 0
    for f in files:
        try:
            have = rgb_of(GdkPixbuf.Pixbuf.new_from_file(f))
        except GLib.Error:
            have = None
        compare(failures, f + " (new_from_file)", have, want[f])
        loader = GdkPixbuf.PixbufLoader()
        events = []
        loader.connect("size-prepared", lambda l, w, h: events.append(("size", w, h)))
        loader.connect("area-updated", lambda l, x, y, w, h: events.append(("rows", y, h)))
        data = open(f, "rb").read()
        have = None
        try:
            at = 0
            while at < len(data):
                n = rng.randrange(1, 98)
                loader.write(data[at:at + n])
                at += n
            loader.close()
            have = rgb_of(loader.get_pixbuf())
        except GLib.Error:
            pass
        compare(failures, f + " (PixbufLoader)", have, want[f])
        if have is not None:
            rows = set()
            for e in events[1:]:
                rows.update(range(e[1], e[1] + e[2]))
            if not events or events[0] != ("size", have[0], have[1]):
                failures.add(f + " size-prepared", events[:1], "first, %dx%d" % have[:2])
            elif rows != set(range(have[1])) or any(e[0] != "rows" for e in events[1:]):
                failures.add(f + " area-updated", "rows %s" % sorted(rows), "every row once")
        checked += 2

    for path, width, pixels in write_sources(work):
        rgb = bytes(c for p in pixels for c in p)
        for alpha in (False, True):
            if alpha:
                data = bytes(b for i in range(0, len(rgb), 3) for b in rgb[i:i + 3] + b"\x80")
                pb = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(data), GdkPixbuf.Colorspace.RGB,
                                                     True, 8, width, HEIGHT, 4 * width)
            else:
                pb = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rgb), GdkPixbuf.Colorspace.RGB,
                                                     False, 8, width, HEIGHT, 3 * width)
            for rle in (False, True):
                name = "%s%s%s" % (path[:-4], "-alpha" if alpha else "", "-rle" if rle else "")
                pb.savev(name + ".ras", "ras", ["rle"], ["1" if rle else "0"])
                check_written(failures, rastool, name + ".ras", (width, HEIGHT, rgb),
                              name + ".ras (savev)", 2 if rle else 1, depth_for(pixels))
                ok, buffer = pb.save_to_bufferv("ras", ["rle"] if rle else [], ["yes"] if rle else [])
                with open(name + "-cb.ras", "wb") as out:
                    out.write(buffer)
                check_written(failures, rastool, name + "-cb.ras", (width, HEIGHT, rgb),
                              name + " (save_to_bufferv)", 2 if rle else 1, depth_for(pixels))
                checked += 2
    try:
        pb.savev(os.path.join(work, "bad.ras"), "ras", ["depth"], ["4"])
        failures.add("savev with an unknown option", "saved", "an error")
    except GLib.Error:
        pass
    return failures.done(checked, want)


def run_qt(root, rastool, work, qt_read):
    failures = Failures()
    files = corpus_files(root, work) + encoded_files(rastool, work)
    want = oracle(rastool, files, work)
    out = os.path.join(work, "qt")
    os.makedirs(out, exist_ok=True)
    r = subprocess.run([qt_read, "read", out] + files, capture_output=True, text=True)
    said = dict(line.rsplit(" ", 1) for line in r.stdout.splitlines())
    if r.returncode != 0:
        failures.add("qt_read", r.stderr.strip(), "every file read alike both ways")
    for i, f in enumerate(files):
        have = read_ppm(os.path.join(out, "%d.ppm" % i)) if said.get(f) == "ok" else None
        if f not in said:
            failures.add(f, "no reading", "a reading")
            continue
        compare(failures, f + " (QImageReader)", have, want[f])
    checked = 2 * len(files)
    for path, width, pixels in write_sources(work):
        rgb = bytes(c for p in pixels for c in p)
        for how in ("", "rle", "ratio"):
            name = "%s-qt%s.ras" % (path[:-4], "-" + how if how else "")
            subprocess.run([qt_read, "write", path, name] + ([how] if how else []), check=True)
            check_written(failures, rastool, name, (width, HEIGHT, rgb), name,
                          2 if how else 1, depth_for(pixels))
            checked += 1
    return failures.done(checked, want)


def main():
    mode, root, rastool, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    if mode == "gdk":
        return run_gdk(root, rastool, work, sys.argv[5], sys.argv[6])
    return run_qt(root, rastool, work, sys.argv[5])


if __name__ == "__main__":
    sys.exit(main())
