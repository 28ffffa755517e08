#!/usr/bin/env bash
# Seeds for the FLV fuzzers, made by ffmpeg: make_seeds.sh <dir>
set -euo pipefail
out=${1:?seed directory}
mkdir -p "$out"/{h264_sps,hevc_record,hevc_size,h264_frame,mpeg4_frame,jpeg_frame,flv_writer}
src=(-f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 2)
ff() { ffmpeg -y -hide_banner -loglevel error "$@"; }
ff "${src[@]}" -c:v libx264 -f h264 "$out/h264_frame/base.h264"
ff "${src[@]}" -c:v libx264 -x264-params interlaced=1:nal-hrd=vbr:vbv-maxrate=500:vbv-bufsize=500 -f h264 "$out/h264_frame/hrd.h264"
ff "${src[@]}" -pix_fmt yuv444p -c:v libx264 -f h264 "$out/h264_frame/444.h264"
ff "${src[@]}" -c:v libx265 -x265-params log-level=none -f hevc "$out/hevc_size/main.h265"
ff "${src[@]}" -c:v mpeg4 -f m4v "$out/mpeg4_frame/cif.m4v"
ff "${src[@]}" -c:v h263 -s 176x144 -f h263 "$out/mpeg4_frame/short.h263"
ff "${src[@]}" -frames:v 1 -c:v mjpeg -f mjpeg "$out/jpeg_frame/frame.jpg"
# Single units: the SPS (with its header byte) of each H.264 seed; the HEVC
# parameter sets joined behind a split byte.
python3 - "$out" <<'PY'
import sys, os, glob
out = sys.argv[1]
def units(b):
    parts = b.split(b'\x00\x00\x01')[1:]
    return [p.rstrip(b'\x00') for p in parts]
for f in glob.glob(out + '/h264_frame/*'):
    for u in units(open(f, 'rb').read()):
        if u and u[0] & 0x1F == 7:
            open(out + '/h264_sps/' + os.path.basename(f) + '.sps', 'wb').write(u)
            break
h = units(open(out + '/hevc_size/main.h265', 'rb').read())
ps = [u for u in h if u and (u[0] >> 1) & 0x3F in (32, 33, 34)][:3]
total = sum(len(u) for u in ps)
a, b = len(ps[0]), len(ps[0]) + len(ps[1])
split = (min(15, a * 16 // total)) | (min(15, (b - a) * 16 // max(1, total - a)) << 4)
open(out + '/hevc_record/sets', 'wb').write(bytes([split]) + b''.join(ps))
# Writer: one key frame record per stream.
for name, f, codec in (('h264', out + '/h264_frame/base.h264', 0), ('h265', out + '/hevc_size/main.h265', 1)):
    data = open(f, 'rb').read()[:60000]
    rec = bytes([2, 40, 0xFF, 0xFF, len(data) >> 8, len(data) & 0xFF]) + data
    open(out + '/flv_writer/' + name, 'wb').write(bytes([codec]) + rec + bytes([1, 23, 0x10, 0, 0, 4, 0xFF, 0xF1, 0x50, 0x80]))
PY
