#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool encode: what it writes and what it refuses.
#
#   encode_plan.sh RASTOOL WORKDIR
#
# 1. Small images of every input kind (PPM, PGM, PBM binary and plain, 16
#    bits, maxval 15, PAM, PNG), and one of some MiB, at every depth and
#    both types, from a file and from a pipe, give the same bytes as before the encode was rebuilt
#    around one reading of its input (checksums below; quantised files are
#    left out, as they follow the quantiser the build has). The own colours'
#    palette order changed once since (like next to like): each file then
#    decoded to the same pixels as before.
# 2. A PNM header that claims more data than the file holds is refused
#    before anything of its claimed size is allocated (under ulimit -v).
# 3. A sample above its maxval is refused, as netpbm refuses it.
# 4. A 1-bit file of one colour other than black or white is read as that
#    colour by netpbm, ImageMagick, GraphicsMagick and FFmpeg, where
#    installed. (Pillow reads no 1-bit file with a colour map.)
set -uo pipefail
rastool=$(realpath "$1")
work=$2
here=$(dirname "$(realpath "$0")")
command -v python3 >/dev/null || { echo "encode_plan: SKIP: python3 is needed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
source "$here/../checks.sh"

python3 - <<'PY'
# Writes the encode fixtures into the current folder: small images whose
# files rastool must encode to the same bytes every time.
import struct, zlib
state = 2463534242
def rnd():
    global state
    state ^= (state << 13) & 0xFFFFFFFF; state ^= state >> 17; state ^= (state << 5) & 0xFFFFFFFF
    return state
def w(name, data): open(name, 'wb').write(data)
W, H = 13, 7
n = W * H
photo = [(rnd() % 256, rnd() % 256, rnd() % 256) for _ in range(n)]
few = [[(255, 0, 0), (0, 128, 255), (10, 200, 30), (250, 250, 5), (7, 7, 7)][rnd() % 5] for _ in range(n)]
bw = [rnd() % 2 for _ in range(n)]
grey = [[0, 90, 180, 255][rnd() % 4] for _ in range(n)]
def rgb(px): return bytes(v for p in px for v in p)
w('photo.ppm', b'P6\n%d %d\n255\n' % (W, H) + rgb(photo))
w('photo.P3.ppm', b'P3\n%d %d\n255\n' % (W, H) + ' '.join('%d %d %d' % p for p in photo).encode() + b'\n')
w('photo16.ppm', b'P6\n%d %d\n65535\n' % (W, H) + b''.join(struct.pack('>H', v * 257 + (rnd() % 200 if v < 255 else 0)) for p in photo for v in p))
w('few.ppm', b'P6\n%d %d\n255\n' % (W, H) + rgb(few))
w('few15.ppm', b'P6\n%d %d\n15\n' % (W, H) + bytes(v % 16 for p in few for v in p))
w('few.pam', b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (W, H) + bytes(v for p in few for v in p + (128,)))
rows = b''
for y in range(H):
    for i in range(0, W, 8):
        rows += bytes([sum(v << (7 - k) for k, v in enumerate(bw[y * W + i:y * W + i + 8]))])
w('bw.pbm', b'P4\n%d %d\n' % (W, H) + rows)
w('bw.P1.pbm', b'P1\n%d %d\n' % (W, H) + ' '.join(map(str, bw)).encode() + b'\n')
w('grey.pgm', b'P5\n%d %d\n255\n' % (W, H) + bytes(grey))
w('grey.P2.pgm', b'P2\n%d %d\n255\n' % (W, H) + ' '.join(map(str, grey)).encode() + b'\n')
# Odd width (a fill byte behind each 24-bit row) and rows enough that the
# 24-bit rows of a byte-encoded file are made in bands of several rows.
TW, TH = 13, 300
tall = [(rnd() % 256, rnd() % 256, rnd() % 256) for _ in range(TW * TH)]
w('tall.ppm', b'P6\n%d %d\n255\n' % (TW, TH) + rgb(tall))
w('tall.P3.ppm', b'P3\n%d %d\n255\n' % (TW, TH) + ' '.join('%d %d %d' % p for p in tall).encode() + b'\n')
w('red.ppm', b'P6\n%d %d\n255\n' % (W, H) + rgb([(200, 16, 32)] * n))
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
raw = b''.join(b'\0' + rgb(few[y * W:(y + 1) * W]) for y in range(H))
w('few.png', b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)) +
  chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
# Larger than the steps in which a mapped input's pages are given back.
LW, LH = 1280, 1200
band = b''.join(bytes(c) * 64 for c in [(255, 0, 0), (0, 128, 255), (10, 200, 30), (250, 250, 5), (7, 7, 7)] * 4)
w('large.ppm', b'P6\n%d %d\n255\n' % (LW, LH) + b''.join(band[(y % 5) * 3:] + band[:(y % 5) * 3] for y in range(LH)))
# Runs of one colour of every length from 1 to 40, across rows and across
# the 16-pixel steps in which a run is read; the P3 twin takes the path that
# reads pixels one at a time.
RW, RH = 53, 12
palette7 = [(255, 0, 0), (0, 128, 255), (10, 200, 30), (250, 250, 5), (7, 7, 7), (0, 0, 0), (255, 255, 254)]
runs = []
while len(runs) < RW * RH:
    runs += [palette7[rnd() % 7]] * (1 + rnd() % 40)
runs = runs[:RW * RH]
w('runs.ppm', b'P6\n%d %d\n255\n' % (RW, RH) + rgb(runs))
w('runs.P3.ppm', b'P3\n%d %d\n255\n' % (RW, RH) + ' '.join('%d %d %d' % p for p in runs).encode() + b'\n')
# More than 256 colours: 24 bits chosen, dithered at 1 bit.
w('many.ppm', b'P6\n40 20\n255\n' + bytes(v for i in range(800) for v in (i % 256, i // 4 % 256, (i * 7) % 256)))
PY

# 1. Input, depth (0: chosen), type, the first 16 hex digits of the file's
# SHA-256 ("-": quantised, not compared).
while read -r input depth type want rest; do
  args=(-q)
  [ "$depth" != 0 ] && args+=(-d "$depth")
  [ "$type" = 2 ] && args+=(--rle)
  [ "$want" = - ] && continue
  if [ "$input" = few.png ] && ! "$rastool" --version | grep -q PNG; then
    echo "encode_plan: SKIP $input -d $depth type $type (no PNG in this build)"; continue
  fi
  "$rastool" encode "${args[@]}" "$input" file.ras 2>err.txt
  have=$(sha256sum < file.ras | cut -c1-16)
  [ "$have" = "$want" ] && ok || bad "$input -d $depth type $type: have $have, want $want $(cat err.txt)"
  cat "$input" | "$rastool" encode "${args[@]}" - pipe.ras 2>err.txt
  cmp -s file.ras pipe.ras && ok || bad "$input -d $depth type $type: from a pipe differs $(cat err.txt)"
done <<'TABLE'
photo.ppm     0   1  0e962dadd4792779
photo.ppm     0   2  ebc54dfbe09d7716
photo.ppm     1   1  f3e5d126d40a2656
photo.ppm     1   2  05d855b8c313c58c
photo.ppm     4   1  -
photo.ppm     4   2  -
photo.ppm     8   1  0e962dadd4792779
photo.ppm     8   2  ebc54dfbe09d7716
photo.ppm     24  1  e1cd85acd1024cba
photo.ppm     24  2  ba982dafb9242146
photo.ppm     32  1  9a56866a5399d1a2
photo.ppm     32  2  10d7088435ec78f4
photo.P3.ppm  0   1  0e962dadd4792779
photo.P3.ppm  0   2  ebc54dfbe09d7716
photo.P3.ppm  1   1  f3e5d126d40a2656
photo.P3.ppm  1   2  05d855b8c313c58c
photo.P3.ppm  4   1  -
photo.P3.ppm  4   2  -
photo.P3.ppm  8   1  0e962dadd4792779
photo.P3.ppm  8   2  ebc54dfbe09d7716
photo.P3.ppm  24  1  e1cd85acd1024cba
photo.P3.ppm  24  2  ba982dafb9242146
photo.P3.ppm  32  1  9a56866a5399d1a2
photo.P3.ppm  32  2  10d7088435ec78f4
photo16.ppm   0   1  7c0cec30d1983607
photo16.ppm   0   2  aa009038b0915877
photo16.ppm   1   1  f3e5d126d40a2656
photo16.ppm   1   2  05d855b8c313c58c
photo16.ppm   4   1  -
photo16.ppm   4   2  -
photo16.ppm   8   1  7c0cec30d1983607
photo16.ppm   8   2  aa009038b0915877
photo16.ppm   24  1  e1d417cf49a29885
photo16.ppm   24  2  7e36a1406ff581fb
photo16.ppm   32  1  f7e7b5fcce576396
photo16.ppm   32  2  32939d4dd28e5c4b
tall.ppm      24  2  e0b527907fd9433e
runs.ppm      0   1  47f4c7c03b660d63
runs.ppm      0   2  ef96f4af2ca6b1b9
runs.ppm      8   1  47f4c7c03b660d63
runs.ppm      8   2  ef96f4af2ca6b1b9
runs.ppm      4   1  07a0cc9e9ffa7ab3
runs.ppm      4   2  d0a53605bc9d64c5
runs.P3.ppm   0   1  47f4c7c03b660d63
runs.P3.ppm   0   2  ef96f4af2ca6b1b9
runs.P3.ppm   8   1  47f4c7c03b660d63
runs.P3.ppm   8   2  ef96f4af2ca6b1b9
runs.P3.ppm   4   1  07a0cc9e9ffa7ab3
runs.P3.ppm   4   2  d0a53605bc9d64c5
tall.P3.ppm   24  2  e0b527907fd9433e
few.ppm       0   1  c3c8fea7c8bae68b
few.ppm       0   2  028708216e6f0694
few.ppm       1   1  c567276188d59b75
few.ppm       1   2  42a86fb6d41a1d8b
few.ppm       4   1  fc6113ec3680419d
few.ppm       4   2  952665e193273fd9
few.ppm       8   1  c3c8fea7c8bae68b
few.ppm       8   2  028708216e6f0694
few.ppm       24  1  72ead22ec79464b2
few.ppm       24  2  d352bfa8ab774c0a
few.ppm       32  1  e29e45a45ffe49f9
few.ppm       32  2  da2423347f79e787
few15.ppm     0   1  4d6e5fbe8bb8be5c
few15.ppm     0   2  2f53f72560b339da
few15.ppm     1   1  76da6dd1226a1407
few15.ppm     1   2  0e0029d1a4125852
few15.ppm     4   1  8dd1df1c2f53eeaa
few15.ppm     4   2  a4d798f89a745d53
few15.ppm     8   1  4d6e5fbe8bb8be5c
few15.ppm     8   2  2f53f72560b339da
few15.ppm     24  1  9f3d5a4bc70b9225
few15.ppm     24  2  4d88fefde0ebe03a
few15.ppm     32  1  85cc438d53835bbb
few15.ppm     32  2  aaa022e989168f6a
few.pam       0   1  c3c8fea7c8bae68b
few.pam       0   2  028708216e6f0694
few.pam       1   1  c567276188d59b75
few.pam       1   2  42a86fb6d41a1d8b
few.pam       4   1  fc6113ec3680419d
few.pam       4   2  952665e193273fd9
few.pam       8   1  c3c8fea7c8bae68b
few.pam       8   2  028708216e6f0694
few.pam       24  1  72ead22ec79464b2
few.pam       24  2  d352bfa8ab774c0a
few.pam       32  1  e29e45a45ffe49f9
few.pam       32  2  da2423347f79e787
bw.pbm        0   1  2947ff26910bda22
bw.pbm        0   2  e7979660b93e56bb
bw.pbm        1   1  2947ff26910bda22
bw.pbm        1   2  e7979660b93e56bb
bw.pbm        4   1  0819b9060e5d1a78
bw.pbm        4   2  d32f8d0d134a605d
bw.pbm        8   1  e21d622f2cef38ab
bw.pbm        8   2  a7201f2cb18fcbe0
bw.pbm        24  1  651d693ecf8801f0
bw.pbm        24  2  483f521beb1e0cf3
bw.pbm        32  1  c8b93211b02b4c1e
bw.pbm        32  2  5fc3579977db5b9f
bw.P1.pbm     0   1  2947ff26910bda22
bw.P1.pbm     0   2  e7979660b93e56bb
bw.P1.pbm     1   1  2947ff26910bda22
bw.P1.pbm     1   2  e7979660b93e56bb
bw.P1.pbm     4   1  0819b9060e5d1a78
bw.P1.pbm     4   2  d32f8d0d134a605d
bw.P1.pbm     8   1  e21d622f2cef38ab
bw.P1.pbm     8   2  a7201f2cb18fcbe0
bw.P1.pbm     24  1  651d693ecf8801f0
bw.P1.pbm     24  2  483f521beb1e0cf3
bw.P1.pbm     32  1  c8b93211b02b4c1e
bw.P1.pbm     32  2  5fc3579977db5b9f
grey.pgm      0   1  bcdda24aaf85713a
grey.pgm      0   2  ed6927d942ecf64d
grey.pgm      1   1  b340d26ac1d9f27f
grey.pgm      1   2  7f317add36e66eda
grey.pgm      4   1  bd0de49fcf7f4e2d
grey.pgm      4   2  9c32c52b83c2eab4
grey.pgm      8   1  bcdda24aaf85713a
grey.pgm      8   2  ed6927d942ecf64d
grey.pgm      24  1  104aee6b88c256e6
grey.pgm      24  2  81dbd08b4ad94b08
grey.pgm      32  1  bc27dd991fabddaa
grey.pgm      32  2  dc84c4228e48cb39
grey.P2.pgm   0   1  bcdda24aaf85713a
grey.P2.pgm   0   2  ed6927d942ecf64d
grey.P2.pgm   1   1  b340d26ac1d9f27f
grey.P2.pgm   1   2  7f317add36e66eda
grey.P2.pgm   4   1  bd0de49fcf7f4e2d
grey.P2.pgm   4   2  9c32c52b83c2eab4
grey.P2.pgm   8   1  bcdda24aaf85713a
grey.P2.pgm   8   2  ed6927d942ecf64d
grey.P2.pgm   24  1  104aee6b88c256e6
grey.P2.pgm   24  2  81dbd08b4ad94b08
grey.P2.pgm   32  1  bc27dd991fabddaa
grey.P2.pgm   32  2  dc84c4228e48cb39
red.ppm       0   1  1e08eb98ab191635
red.ppm       0   2  a788dc19e25a5c51
red.ppm       1   1  62c461103662d5b6  # changed: the colour twice in the map
red.ppm       1   2  4a64ddeb69ac1de9  # changed: the colour twice in the map
red.ppm       4   1  0f463627dc89606f
red.ppm       4   2  26bdbd71d1005a33
red.ppm       8   1  1e08eb98ab191635
red.ppm       8   2  a788dc19e25a5c51
red.ppm       24  1  8752d625d8d2c8de
red.ppm       24  2  a0f50cced32d3f58
red.ppm       32  1  76c128aa7e6c5b37
red.ppm       32  2  481940142fab6cb8
few.png       0   1  c3c8fea7c8bae68b
few.png       0   2  028708216e6f0694
few.png       1   1  c567276188d59b75
few.png       1   2  42a86fb6d41a1d8b
few.png       4   1  fc6113ec3680419d
few.png       4   2  952665e193273fd9
few.png       8   1  c3c8fea7c8bae68b
few.png       8   2  028708216e6f0694
few.png       24  1  72ead22ec79464b2
few.png       24  2  d352bfa8ab774c0a
few.png       32  1  e29e45a45ffe49f9
few.png       32  2  da2423347f79e787
large.ppm     0   1  73e171f279f32a2d
large.ppm     0   2  f427163057fda093
large.ppm     1   1  027aed279afbd90f
large.ppm     1   2  09ed48b4785480d8
large.ppm     24  1  f11991c1104c72f1
large.ppm     24  2  71edeb3d869fdacc
large.ppm     32  1  57aa8121dfd77bed
large.ppm     32  2  e88a926fd17736c8
many.ppm      0   1  f319cd4a8b6f75a0
many.ppm      0   2  3fcd2e6c28795c3f
many.ppm      1   1  cc7ec89a5c239d84
many.ppm      1   2  8bd33d4deb5ec6fa
many.ppm      24  1  f319cd4a8b6f75a0
many.ppm      24  2  3fcd2e6c28795c3f
many.ppm      32  1  e3a06e4168d1bcfe
many.ppm      32  2  c53d8a5ad027d15f
TABLE

# 2. Tiny files whose headers claim 800 MB of data or more, from a file and
# from a pipe: refused without taking the memory (a 400 MB address-space
# limit, far below what the claim would take). A sanitizer build cannot
# start under such a limit: it then runs without.
limit=400000
if ! (ulimit -v $limit; "$rastool" encode -q few.ppm out.ras) 2>/dev/null; then
  echo "encode_plan: SKIP the memory limit (the tool does not start under ulimit -v $limit)"
  limit=unlimited
fi
while read -r name header; do
  printf "$header" > "$name"
  head -c 7 /dev/zero >> "$name"
  for how in file pipe; do
    if [ $how = file ]; then
      (ulimit -v $limit; "$rastool" encode "$name" out.ras) 2>err.txt
    else
      (ulimit -v $limit; cat "$name" | "$rastool" encode - out.ras) 2>err.txt
    fi
    status=$?
    [ $status = 1 ] && grep -q "image data end early" err.txt && ok \
      || bad "$name from a $how: have exit $status, '$(cat err.txt)'; want exit 1, image data end early"
  done
done <<'TABLE'
liar.ppm P6\n16384 16384\n255\n
liar16.pgm P5\n16384 16384\n65535\n
liar.pbm P4\n16384 16384\n
liar.pam P7\nWIDTH 16384\nHEIGHT 16384\nDEPTH 3\nMAXVAL 255\nENDHDR\n
liar.P3.ppm P3\n16384 16384\n255\n
TABLE

# 3. A sample above its maxval, in each kind of sample.
while read -r name sample maxval header; do
  printf "$header" > "$name"
  "$rastool" encode "$name" out.ras 2>err.txt
  status=$?
  want="sample $sample is above the maxval $maxval"
  [ $status = 1 ] && grep -q "$want" err.txt && ok \
    || bad "$name: have exit $status, '$(cat err.txt)'; want exit 1, $want"
done <<'TABLE'
over.P3.ppm 300 255 P3\n2 1\n255\n0 0 0 0 300 0\n
over.P2.pgm 101 100 P2\n2 1\n100\n0 101\n
over.pgm 200 100 P5\n2 1\n100\n\000\310
over16.ppm 2000 1000 P6\n1 1\n1000\n\000\000\007\320\000\000
over.pam 2 1 P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nENDHDR\n\002
TABLE

# 4. red.ppm is one colour, 200 16 32: its plan, said once, and its file.
"$rastool" encode -q -v -d 1 red.ppm red.ras 2>err.txt || bad "red.ppm -d 1 failed"
want="rastool: red.ppm: 1 bit per pixel (asked for), 2 colours (the image's own), plain (type 1)"
[ "$(cat err.txt)" = "$want" ] && ok || bad "red.ppm -d 1 -v: have '$(cat err.txt)', want '$want'"
maplength=$(od -An -tu1 -j 30 -N 2 red.ras | awk '{print $1 * 256 + $2}')
[ "$maplength" = 6 ] && ok || bad "red.ppm -d 1: have a map of $maplength bytes, want 6"
readers=(
  "netpbm rasttopnm red.ras | tail -c 3"
  "ImageMagick $im red.ras -depth 8 rgb:- | head -c 3"
  "GraphicsMagick gm convert red.ras -depth 8 rgb:- | head -c 3"
  "FFmpeg ffmpeg -v error -i red.ras -f rawvideo -pix_fmt rgb24 - | head -c 3"
)
for reader in "${readers[@]}"; do
  read -r name program rest <<< "$reader"
  if [ "$program" = red.ras ] || ! command -v "$program" >/dev/null; then
    echo "encode_plan: SKIP $name reading red.ras (not installed)"; continue
  fi
  have=$(eval "$program $rest" 2>/dev/null | od -An -tu1 | xargs)
  [ "$have" = "200 16 32" ] && ok || bad "$name reads red.ras as '$have', want 200 16 32"
done

# A mapped input cut short by another process while it is read: a bus
# error, said in words, and no temporary file left beside the output.
python3 -c 'import sys; w = h = 2048; sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(range(256)) * (w * h * 3 // 256))' >long.ppm
mkdir -p cut && cut_seen=0
for delay in 0.005 0.01 0.02 0.04; do
  cp long.ppm cut/in.ppm
  "$rastool" encode -q cut/in.ppm cut/out.ras 2>err.txt &
  job=$!
  sleep $delay
  truncate -s 100 cut/in.ppm
  wait $job
  status=$?
  if [ $status -gt 128 ]; then
    cut_seen=1
    grep -q "changed while it was read" err.txt && ok || bad "cut input: no words ($(cat err.txt))"
  fi
  [ -z "$(ls -A cut | grep -v '^in.ppm$\|^out.ras$')" ] && ok || bad "cut input: left $(ls -A cut)"
  rm -f cut/out.ras
done
[ $cut_seen = 1 ] || echo "encode_plan: note: no run was cut while reading (the machine was quick)"

summary encode_plan
