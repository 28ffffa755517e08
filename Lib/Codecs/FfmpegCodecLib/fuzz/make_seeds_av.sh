#!/usr/bin/env bash
# Seed inputs for fuzz_audio_decoders and fuzz_demuxers: small real streams
# made by ffmpeg, in each fuzzer's input format.
set -euo pipefail
out=${1:?usage: make_seeds_av.sh <dir>}
mkdir -p "$out/audio" "$out/demux"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sine="-f lavfi -i sine=frequency=440:duration=0.3"
ffmpeg -v error $sine -ar 44100 -ac 2 -c:a aac "$tmp/3.aac"
ffmpeg -v error $sine -ar 44100 -ac 2 -c:a libmp3lame -write_xing 0 "$tmp/4.mp3"
ffmpeg -v error $sine -ar 8000 -c:a g726 -b:a 32k -f g726 "$tmp/7.g726"
ffmpeg -v error $sine -ar 8000 -c:a pcm_mulaw -f mulaw "$tmp/100.raw"
ffmpeg -v error $sine -ar 8000 -c:a pcm_alaw -f alaw "$tmp/101.raw"
ffmpeg -v error $sine -ar 8000 -c:a adpcm_ima_wav "$tmp/104.wav"
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25 $sine -frames:v 5 -ar 44100 -c:v libx264 -c:a aac "$tmp/av.mp4"
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v libx264 "$tmp/v.ts"
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v libx264 "$tmp/v.flv"
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v libx264 "$tmp/v.mkv"
ffmpeg -v error $sine -ar 8000 -c:a pcm_s16le "$tmp/a.wav"
ffmpeg -v error $sine -ar 44100 -c:a libmp3lame -f asf "$tmp/a.asf"
python3 - "$tmp" "$out" <<'PY'
import struct, sys, os
tmp, out = sys.argv[1], sys.argv[2]
types = [0, 1, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103, 104, 501]
def packets(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]
def adts(data):
    res, i = [], 0
    while i + 7 <= len(data):
        n = ((data[i + 3] & 3) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        if n < 7: break
        res.append(data[i:i + n]); i += n
    return res
def blob(t, flags, pk):
    return bytes([types.index(t), flags, 0]) + b''.join(struct.pack('<H', len(p)) + p for p in pk if len(p) < 65536)
seeds = {
    'aac': blob(3, 2 | (6 << 4), adts(open(f'{tmp}/3.aac', 'rb').read())),
    'mp3': blob(4, 2 | (6 << 4), packets(open(f'{tmp}/4.mp3', 'rb').read(), 418)),
    'g726': blob(7, 1, packets(open(f'{tmp}/7.g726', 'rb').read(), 160)),
    'mulaw': blob(100, 1, packets(open(f'{tmp}/100.raw', 'rb').read(), 160)),
    'alaw': blob(101, 1, packets(open(f'{tmp}/101.raw', 'rb').read(), 160)),
    'ima': blob(104, 1, packets(open(f'{tmp}/104.wav', 'rb').read()[60:], 1024)),
}
for name, b in seeds.items():
    open(f'{out}/audio/{name}', 'wb').write(b)
for name, which in (('av.mp4', 0), ('v.ts', 0), ('v.flv', 0), ('v.mkv', 0), ('a.wav', 0), ('a.wav', 1), ('a.asf', 2)):
    open(f'{out}/demux/{which}_{name}', 'wb').write(bytes([which]) + open(f'{tmp}/{name}', 'rb').read())
PY
