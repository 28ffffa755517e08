#!/usr/bin/env bash
# Seed inputs for fuzz_video_decoders: small real streams of every decoder,
# cut into packets in the fuzzer's input format.
set -euo pipefail
out=${1:?usage: make_seeds.sh <dir>}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src="-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 6"
ffmpeg -v error $src -c:v libx264 -bf 0 -f h264 "$tmp/0.raw"
ffmpeg -v error $src -c:v libx265 -x265-params log-level=error -f hevc "$tmp/1.raw"
ffmpeg -v error $src -c:v mpeg4 -f m4v "$tmp/2.raw"
ffmpeg -v error $src -c:v mjpeg -f mjpeg "$tmp/3.raw"
cp "$tmp/3.raw" "$tmp/4.raw"
python3 - "$tmp" "$out" <<'PY'
import re, struct, sys, os
tmp, out = sys.argv[1], sys.argv[2]
def split(data, kind):
    if kind in (3, 4):   # JPEG images: SOI to EOI
        return [m.group(0) for m in re.finditer(rb'\xff\xd8.*?\xff\xd9', data, re.S)]
    if kind == 2:        # MPEG-4 Part 2: cut before each VOP start code
        cuts = [m.start() for m in re.finditer(rb'\x00\x00\x01\xb6', data)]
    else:                # Annex B: one NAL unit per packet
        cuts = [m.start() for m in re.finditer(rb'\x00\x00\x01', data)]
    cuts = [0] + cuts[1:] + [len(data)]
    return [data[a:b] for a, b in zip(cuts, cuts[1:]) if b > a]
for kind in range(5):
    data = open(os.path.join(tmp, f'{kind}.raw'), 'rb').read()
    for flags in (0, 1, 2):
        blob = bytes([kind, flags]) + b''.join(struct.pack('<H', len(p)) + p for p in split(data, kind) if len(p) < 65536)
        open(os.path.join(out, f'seed_{kind}_{flags}'), 'wb').write(blob)
PY
