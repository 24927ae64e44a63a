#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How the readers installed read Sun raster files, as black boxes: the
README's table of toolkits. Not a test: it prints what it finds.

  readers.py ROOT BUILD WORK

Two sets of files: every file of the project's corpora that rastool
decodes ("readable", read right when a reader gives rastool's pixels) or
refuses ("broken", refused right when a reader gives an error rather than
an image), and 200 files rastool encode writes (depths 1, 4, 8, 24 and 32,
types 1 and 2, widths 13, 14, 16 and 17, five images each), read exactly
when a reader gives their pixels. Each reader runs once per file, in a
process of its own (some crash), with a time limit; a reader that is not
installed is left out. The readers: gdk-pixbuf with the loaders installed
and with ours, Qt 5 with its plugins installed (KImageFormats' kimg_ras)
and with ours, Qt 6 with ours, libvips, OpenCV, FreeImage, DevIL,
GraphicsMagick, ImageMagick, FFmpeg and netpbm.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import readings  # noqa: E402

GI_PYTHON = "/usr/bin/python3"

GDK = r'''
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
pb = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
w, h, rs, n = pb.get_width(), pb.get_height(), pb.get_rowstride(), pb.get_n_channels()
px = pb.get_pixels()
rows = [px[y * rs:y * rs + n * w] for y in range(h)]
if n == 4:
    rows = [bytes(b for i, b in enumerate(r) if i % 4 != 3) for r in rows]
open(sys.argv[2], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + b"".join(rows))
'''

OPENCV = r'''
import sys, cv2
im = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
sys.exit(1 if im is None or not cv2.imwrite(sys.argv[2], im) else 0)
'''

FREEIMAGE = r'''
import ctypes, sys
fi = ctypes.CDLL("libfreeimage.so.3")
fi.FreeImage_Load.restype = ctypes.c_void_p
fi.FreeImage_ConvertTo24Bits.restype = ctypes.c_void_p
fi.FreeImage_GetBits.restype = ctypes.c_void_p
for f in ("FreeImage_ConvertTo24Bits", "FreeImage_GetWidth", "FreeImage_GetHeight", "FreeImage_GetPitch",
          "FreeImage_GetBits", "FreeImage_Unload"):
    getattr(fi, f).argtypes = [ctypes.c_void_p]
fif = fi.FreeImage_GetFileType(sys.argv[1].encode(), 0)
if fif < 0:
    sys.exit(1)
dib = fi.FreeImage_Load(fif, sys.argv[1].encode(), 0)
if not dib:
    sys.exit(1)
rgb = fi.FreeImage_ConvertTo24Bits(dib)
w, h, pitch = fi.FreeImage_GetWidth(rgb), fi.FreeImage_GetHeight(rgb), fi.FreeImage_GetPitch(rgb)
data = ctypes.string_at(fi.FreeImage_GetBits(rgb), pitch * h)
rows = []
for y in range(h - 1, -1, -1):  # bottom-up, blue-green-red
    r = data[y * pitch:y * pitch + 3 * w]
    rows.append(bytes(r[i + 2 - 2 * (i % 3)] for i in range(3 * w)))
open(sys.argv[2], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + b"".join(rows))
'''

DEVIL = r'''
import ctypes, sys
il = ctypes.CDLL("libIL.so.1")
il.ilGetData.restype = ctypes.c_void_p
il.ilInit()
il.ilEnable(0x0600)           # IL_ORIGIN_SET
il.ilOriginFunc(0x0602)       # IL_ORIGIN_UPPER_LEFT
image = ctypes.c_uint()
il.ilGenImages(1, ctypes.byref(image))
il.ilBindImage(image)
if not il.ilLoadImage(sys.argv[1].encode()):
    sys.exit(1)
if not il.ilConvertImage(0x1907, 0x1401):  # IL_RGB, IL_UNSIGNED_BYTE
    sys.exit(1)
w, h = il.ilGetInteger(0x0DE4), il.ilGetInteger(0x0DE5)  # IL_IMAGE_WIDTH, IL_IMAGE_HEIGHT
data = ctypes.string_at(il.ilGetData(), 3 * w * h)
open(sys.argv[2], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + data)
'''


def read_pnm(path):
    """A P4, P5 or P6 file (maxval 255) as (width, height, rgb)."""
    data = open(path, "rb").read()
    kind = data[:2]
    fields, at = [], 0
    wanted = 3 if kind == b"P4" else 4
    while len(fields) < wanted:
        while data[at:at + 1].isspace() or data[at:at + 1] == b"#":
            if data[at:at + 1] == b"#":  # a comment, to the end of its line
                at = data.index(b"\n", at)
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    w, h = int(fields[1]), int(fields[2])
    body = data[at:]
    if kind == b"P6":
        return w, h, body[:3 * w * h]
    if kind == b"P5":
        return w, h, bytes(v for g in body[:w * h] for v in (g, g, g))
    if kind == b"P4":
        stride = (w + 7) // 8
        out = bytearray()
        for y in range(h):
            for x in range(w):
                bit = body[y * stride + x // 8] >> (7 - x % 8) & 1
                out += b"\0\0\0" if bit else b"\xff\xff\xff"
        return w, h, bytes(out)
    raise ValueError("not PNM")


def readers(build, work):
    """Each reader: (name, argv(FILE, OUT), environment), where installed."""
    query = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_query_loaders", "gdk-pixbuf-2.0"],
                           capture_output=True, text=True).stdout.strip()
    cache = os.path.join(work, "loaders.cache")
    loader = os.path.join(build, "plugins", "gdk-pixbuf", "libpixbufloader-rasflt.so")
    if query and os.path.exists(loader):
        with open(cache, "w") as out:
            subprocess.run([query, loader], stdout=out, check=True)
    scripts = {}
    for name, text in (("gdk", GDK), ("opencv", OPENCV), ("freeimage", FREEIMAGE), ("devil", DEVIL)):
        scripts[name] = os.path.join(work, name + ".py")
        with open(scripts[name], "w") as f:
            f.write(text)
    base = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    base.pop("GDK_PIXBUF_MODULE_FILE", None)
    base.pop("QT_PLUGIN_PATH", None)
    py = lambda s: lambda f, o: [GI_PYTHON, scripts[s], f, o]
    out = [
        ("rastool", lambda f, o: [os.path.join(build, "bin", "rastool"), "decode", "-q", "-f", "ppm", f, o], base),
        ("gdk-pixbuf (installed loaders)", py("gdk"), base),
        ("gdk-pixbuf with our loader", py("gdk"), dict(base, GDK_PIXBUF_MODULE_FILE=cache)),
    ]
    for major in (5, 6):
        reader = os.path.join(build, "bin", "qt%d_read" % major)
        if not os.path.exists(reader):
            continue
        argv = lambda f, o, r=reader: [r, "file", f, o]
        if major == 5:
            out.append(("Qt 5 (installed plugins: KImageFormats)", argv, base))
        out.append(("Qt %d with our plugin" % major, argv,
                    dict(base, QT_PLUGIN_PATH=os.path.join(build, "plugins", "qt%d" % major))))
    if shutil.which("vips"):
        out.append(("libvips", lambda f, o: ["vips", "copy", f, o], base))
    out.append(("OpenCV", py("opencv"), base))
    out.append(("FreeImage", py("freeimage"), base))
    out.append(("DevIL", py("devil"), base))
    if shutil.which("gm"):
        out.append(("GraphicsMagick", lambda f, o: ["gm", "convert", f, "ppm:" + o], base))
    if shutil.which("convert"):
        out.append(("ImageMagick", lambda f, o: ["convert", f, "ppm:" + o], base))
    if shutil.which("ffmpeg"):
        out.append(("FFmpeg", lambda f, o: ["ffmpeg", "-v", "quiet", "-y", "-i", f, "-frames:v", "1",
                                             "-pix_fmt", "rgb24", "-c:v", "ppm", "-f", "image2", o], base))
    if shutil.which("rasttopnm"):
        out.append(("netpbm", lambda f, o: ["sh", "-c", 'exec rasttopnm "$0" >"$1" 2>/dev/null', f, o], base))
    return out


def reading(argv, env, out):
    """The reader's pixels, or None for an error, a crash or a hang."""
    if os.path.exists(out):
        os.remove(out)
    try:
        r = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    except subprocess.TimeoutExpired:
        return None, "hang"
    if r.returncode < 0:
        return None, "crash"
    if r.returncode != 0 or not os.path.exists(out) or os.path.getsize(out) == 0:
        return None, "error"
    try:
        return read_pnm(out), "image"
    except (ValueError, IndexError):
        return None, "error"


def ours(work, rastool):
    """200 files rastool encode writes."""
    files = []
    for width in readings.WIDTHS:
        for depth in (1, 4, 8, 24, 32):
            for i in range(5):
                if depth == 1:
                    colours = ([readings.BLACK, readings.WHITE], readings.palette(1), readings.palette(2),
                               [readings.BLACK, readings.WHITE], readings.palette(2))[i]
                elif depth == 4:
                    colours = readings.palette((1, 2, 16, 7, 16)[i])
                elif depth == 8:
                    colours = readings.palette((1, 2, 16, 256, 100)[i])
                else:
                    colours = readings.palette((2, 16, 256, 90, 256)[i])
                src = os.path.join(work, "ours-%d-%d-%d.ppm" % (width, depth, i))
                readings.ppm(src, width, readings.HEIGHT, readings.image(width, colours))
                for rle in (False, True):
                    out = src[:-4] + ("-rle" if rle else "") + ".ras"
                    subprocess.run([rastool, "encode", "-q", "-d", str(depth)] + (["--rle"] if rle else [])
                                   + [src, out], check=True)
                    files.append(out)
    return files


def main():
    root, build, work = (os.path.realpath(a) for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rastool = os.path.join(build, "bin", "rastool")
    # Every file under a name ending in .ras, as a user's file is named.
    corpus = []
    for i, f in enumerate(readings.corpus_files(root, work)):
        named = os.path.join(work, "corpus-%03d.ras" % i)
        shutil.copyfile(f, named)
        corpus.append(named)
    encoded = ours(work, rastool)
    want = {}
    out = os.path.join(work, "want.ppm")
    for f in corpus + encoded:
        got, _ = reading([rastool, "decode", "-q", "-f", "ppm", f, out], os.environ, out)
        want[f] = got
    readable = [f for f in corpus if want[f] is not None]
    broken = [f for f in corpus if want[f] is None]
    print("| reader | corpus files read right (of %d) | broken files refused (of %d) | "
          "rastool encode's files read exactly (of %d) | crashes or hangs |" % (len(readable), len(broken),
                                                                               len(encoded)))
    print("|---|---|---|---|---|")
    have_out = os.path.join(work, "have.ppm")
    for name, argv, env in readers(build, work):
        right = refused = exact = bad = 0
        for f in corpus + encoded:
            got, how = reading(argv(f, have_out), env, have_out)
            bad += how in ("crash", "hang")
            if f in broken:
                refused += got is None
            elif f in readable:
                right += got is not None and got == want[f]
            else:
                exact += got is not None and got == want[f]
        print("| %s | %d | %d | %d | %d |" % (name, right, refused, exact, bad), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
