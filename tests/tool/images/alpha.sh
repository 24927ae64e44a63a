#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Alpha in the pad byte of 32-bit pixels, and the image writers' reasons:
#   - decode --pad=alpha (pad byte first, where ImageMagick writes alpha)
#     and --pad=alpha-last write the pad byte as alpha: PAM RGB_ALPHA, read
#     back literally and by netpbm, and RGBA PNG, read back by Pillow and
#     ImageMagick (each skipped with a message where it is missing); the
#     default output stays RGB; PBM, PGM, PPM and PNM are refused (usage);
#   - info and check note pad bytes that are not all zero and vary, also
#     where they vary only far into the file, and say nothing of a constant
#     pad byte; decode warns of them where check does, but with --pad=alpha;
#   - a write that fails (/dev/full, a pipe closed early) gives the system's
#     reason.
#
#   alpha.sh RASTOOL WORKDIR
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
rastool=$(realpath "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Fixtures: name|pad place|whether the pad bytes vary, in cases.txt; for
# each NAME.ras the image as NAME.rgba (red, green, blue, pad byte of every
# pixel, top row first).
python3 - <<'PY' || exit 1
import struct
def header(width, height, depth, length, kind):
    return struct.pack(">8I", 0x59A66A95, width, height, depth, length, kind, 0, 0)
def byte_runs(data):
    # Literal bytes only: a 0x80 byte is written 80 00.
    return b"".join(b"\x80\x00" if b == 0x80 else bytes([b]) for b in data)
def pixel(x, y):
    return ((x * 37 + y * 11) % 256, (x * 5 + 128) % 256, (y * 53 + x) % 256)
W, H = 7, 5
cases = [
    # name, type, colour order, pad place, alpha of pixel i
    ("alpha-bgr", 1, "bgr", "first", lambda i: (i * 29 + 3) % 256),
    ("alpha-rgb", 3, "rgb", "first", lambda i: (i * 29 + 3) % 256),  # as ImageMagick writes
    ("alpha-rle", 2, "bgr", "first", lambda i: 0x80 if i % 3 == 0 else (i * 7) % 256),
    ("alpha-last", 1, "bgr", "last", lambda i: (255 - i * 5) % 256),
    ("opaque", 1, "bgr", "first", lambda i: 255),
    ("zero-pad", 1, "bgr", "first", lambda i: 0),
]
with open("cases.txt", "w") as table:
    for name, kind, order, place, alpha in cases:
        data, rgba = bytearray(), bytearray()
        for i in range(W * H):
            r, g, b = pixel(i % W, i // W)
            a = alpha(i)
            colour = [r, g, b] if order == "rgb" else [b, g, r]
            data += bytes([a] + colour if place == "first" else colour + [a])
            rgba += bytes([r, g, b, a])
        stored = byte_runs(bytes(data)) if kind == 2 else bytes(data)
        open(name + ".ras", "wb").write(header(W, H, 32, len(stored), kind) + stored)
        open(name + ".rgba", "wb").write(rgba)
        varies = len(set(rgba[3::4])) > 1
        table.write("%s|%s|%s\n" % (name, place, "varies" if varies else "constant"))
# Pad bytes 0 for the first 290,000 pixels (past the reading's first
# megabyte), then not: only a look at every pixel sees them vary.
LW, LH = 600, 500
data = bytearray(LW * LH * 4)
for i in range(LW * LH):
    data[4 * i + 1:4 * i + 4] = bytes([i % 251, i % 241, 1 + i % 239])
    if i >= 290000:
        data[4 * i] = i % 256
open("late.ras", "wb").write(header(LW, LH, 32, len(data), 1) + bytes(data))
# 24 bits: no pad byte to take alpha from.
open("rgb24.ras", "wb").write(header(2, 1, 24, 6, 1) + bytes([1, 2, 3, 4, 5, 6]))
PY
echo "late|first|varies" >>cases.txt
w=7 h=5

# A PAM of NAME.rgba, DEPTH 4 (RGB_ALPHA) or 3 (RGB).
want_pam() {  # NAME DEPTH
  python3 - "$1" "$2" <<'PY'
import sys
name, depth = sys.argv[1], int(sys.argv[2])
rgba = open(name + ".rgba", "rb").read()
tuple_type = "RGB_ALPHA" if depth == 4 else "RGB"
body = rgba if depth == 4 else b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
sys.stdout.buffer.write(b"P7\nWIDTH 7\nHEIGHT 5\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n"
                        % (depth, tuple_type.encode()) + body)
PY
}
pil=$(command -v /usr/bin/python3 || true)
[ -n "$pil" ] && ! "$pil" -c 'import PIL' 2>/dev/null && pil=
[ -n "$pil" ] || echo "alpha: Pillow (python3-pil) missing: PNG not read back by it"
[ -n "$im" ] || echo "alpha: ImageMagick missing: PNG not read back by it"
netpbm=$(command -v pamfile >/dev/null && command -v pamtopnm >/dev/null \
  && command -v pamchannel >/dev/null && echo yes)
[ -n "$netpbm" ] || echo "alpha: netpbm missing: PAM not read back by it"

# ---- Alpha out of the pad byte ----------------------------------------------
while IFS='|' read -r name place varies; do
  [ "$name" = late ] && continue
  option=--pad=alpha
  [ "$place" = last ] && option=--pad=alpha-last
  if ! "$rastool" decode "$option" "$name.ras" "$name.pam" 2>err.txt; then
    bad "$name $option to PAM: $(cat err.txt)"
  else
    check "$name $option: PAM as written" cmp -s "$name.pam" <(want_pam "$name" 4)
    if [ -n "$netpbm" ]; then
      # netpbm: its header, its colours and its alpha plane.
      check "$name: pamfile" grep -q "PAM, $w by $h by 4 maxval 255" <(pamfile "$name.pam")
      check "$name: pamfile's tuple type" grep -q "Tuple type: RGB_ALPHA" <(pamfile "$name.pam")
      check "$name: pamtopnm's colours" cmp -s <(pamtopnm "$name.pam" | tail -c $((3 * w * h))) \
        <(want_pam "$name" 3 | tail -c $((3 * w * h)))
      check "$name: pamchannel's alpha" cmp -s \
        <(pamchannel -infile "$name.pam" 3 | tail -c $((w * h))) \
        <(python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read()[3::4])' \
          "$name.rgba")
    fi
  fi
  if ! "$rastool" decode "$option" "$name.ras" "$name.png" 2>err.txt; then
    bad "$name $option to PNG: $(cat err.txt)"
  else
    if [ -n "$pil" ]; then
      check "$name: Pillow reads RGBA" "$pil" -c '
import sys
from PIL import Image
image = Image.open(sys.argv[1])
have = image.mode, image.tobytes()
want = "RGBA", open(sys.argv[2], "rb").read()
if have != want:
    sys.exit("have %s %s, want %s %s" % (have[0], have[1][:16].hex(), want[0], want[1][:16].hex()))
' "$name.png" "$name.rgba"
    fi
    [ -n "$im" ] && check "$name: ImageMagick reads RGBA" cmp -s <("$im" "$name.png" rgba:-) "$name.rgba"
    # The IHDR's colour type: 6, RGBA.
    check "$name: PNG colour type 6" test "$(od -An -tu1 -j25 -N1 "$name.png" | tr -d ' ')" = 6
  fi
done <cases.txt

# The default output is as before: RGB, the pad byte dropped.
"$rastool" decode alpha-bgr.ras default.pam && cmp -s default.pam <(want_pam alpha-bgr 3) && ok \
  || bad "decode without --pad: not RGB"
"$rastool" decode alpha-bgr.ras default.png \
  && [ "$(od -An -tu1 -j25 -N1 default.png | tr -d ' ')" = 2 ] && ok || bad "default PNG not RGB"
# Without a pad byte there is no alpha: a 24-bit file is written RGB.
"$rastool" decode --pad=alpha rgb24.ras rgb24.pam && grep -aq "TUPLTYPE RGB$" rgb24.pam && ok \
  || bad "--pad=alpha of a 24-bit file"
# Formats without a place for alpha: a usage error, nothing written.
for format in pbm pgm ppm pnm; do
  rm -f "out.$format"
  "$rastool" decode --pad=alpha "alpha-bgr.ras" "out.$format" 2>err.txt
  status=$?
  [ "$status" = 2 ] && [ ! -e "out.$format" ] \
    && grep -qx "rastool: --pad=alpha writes alpha into PNG or PAM only (PBM, PGM and PPM have no place for it)" err.txt \
    && ok || bad "--pad=alpha to $format: exit $status, $(head -1 err.txt)"
done
"$rastool" decode -f ppm --pad=alpha-last alpha-last.ras - >/dev/null 2>err.txt
[ $? = 2 ] && grep -q "^rastool: --pad=alpha-last writes alpha into PNG or PAM only" err.txt && ok \
  || bad "--pad=alpha-last to PPM: $(head -1 err.txt)"

# ---- info and check ---------------------------------------------------------
note="32-bit pixels have pad bytes that are not all zero and vary, as where a writer stored alpha in them (decode --pad=alpha writes them as alpha)"
while IFS='|' read -r name place varies; do
  "$rastool" check "$name.ras" >out.txt
  status=$?
  if [ "$place" = last ]; then
    # Read with the pad byte first, its colours' last bytes vary.
    want="$name.ras: $note"
  elif [ "$varies" = varies ]; then
    want="$name.ras: $note"
  else
    want="$name.ras: sound"
  fi
  [ "$(cat out.txt)" = "$want" ] && [ "$status" = "$([ "$want" = "$name.ras: sound" ] && echo 0 || echo 1)" ] \
    && ok || bad "check $name: exit $status, '$(cat out.txt)', want '$want'"
  # decode warns where check notes them, and not where they are written.
  warning=
  [ "$want" != "$name.ras: sound" ] && warning="rastool: $name.ras: warning: $note"
  "$rastool" decode "$name.ras" "$name.default.png" 2>err.txt && [ "$(cat err.txt)" = "$warning" ] \
    && ok || bad "decode $name: '$(cat err.txt)', want '$warning'"
  option=--pad=alpha
  [ "$place" = last ] && option=--pad=alpha-last
  "$rastool" decode "$option" "$name.ras" "$name.alpha.png" 2>err.txt && [ ! -s err.txt ] \
    && ok || bad "decode $option $name: '$(cat err.txt)', want no warning"
  "$rastool" info "$name.ras" >out.txt
  json=$("$rastool" info --json "$name.ras" | grep -o '"padVaries": [a-z]*')
  if [ "$want" = "$name.ras: sound" ]; then
    ! grep -q "note:" out.txt && [ "$json" = '"padVaries": false' ] && ok \
      || bad "info $name: a note or $json for pad bytes that do not vary"
  else
    grep -qxF "  note: $note" out.txt && [ "$json" = '"padVaries": true' ] && ok \
      || bad "info $name: no note ($json): $(cat out.txt)"
  fi
done <cases.txt
[ "$("$rastool" info --json rgb24.ras | grep -o '"padVaries": [a-z]*')" = '"padVaries": null' ] \
  && ok || bad "info --json padVaries of a 24-bit file"

# ---- Why a write failed (after the warning for late.ras's pad bytes) ---------
for format in pam ppm png; do
  if [ -w /dev/full ]; then
    "$rastool" decode -f "$format" late.ras /dev/full 2>err.txt
    status=$?
    [ "$status" = 1 ] \
      && [ "$(tail -n 1 err.txt)" = "rastool: /dev/full: cannot write the output: No space left on device" ] \
      && ok || bad "$format to /dev/full: exit $status, '$(cat err.txt)'"
  fi
  # The reader goes at once: the output, far beyond what the pipe holds
  # (level 0 for the PNG), meets EPIPE (SIGPIPE stays blocked in rastool).
  "$rastool" decode -f "$format" --png-level 0 late.ras - 2>err.txt | true
  status=${PIPESTATUS[0]}
  [ "$status" = 1 ] && [ "$(tail -n 1 err.txt)" = "rastool: standard output: cannot write the output: Broken pipe" ] \
    && ok || bad "$format to a closed pipe: exit $status, '$(cat err.txt)'"
done
[ -w /dev/full ] || echo "alpha: no /dev/full here: the full-device cases skipped"

summary alpha
